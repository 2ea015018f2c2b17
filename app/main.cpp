#include "ErrorBox.h"
#include "StoreError.h"
#include "Unit1.h"
#include "Unit3.h"
#include "WindowCommandLine.h"

#include <QApplication>

namespace {

// The application object: every error that leaves a handler ends in the error box, and the
// program goes on with the next event.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const korvan::StoreError &e) {
            korvan::ErrorBox::show(e.message());
        } catch (const std::exception &e) {
            korvan::ErrorBox::show(QString::fromLocal8Bit(e.what()));
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVAN_VERSION));
    const korvan::WindowCommandLine commandLine = korvan::WindowCommandLine::parse(argc, argv);
    if (commandLine.exitCode >= 0)
        return commandLine.exitCode;
    korvan::givenDataFolder = commandLine.dataFolder;

    Application app(argc, argv);
    TForm3 form;
    Tdm module;
    form.show();
    return app.exec();
}
