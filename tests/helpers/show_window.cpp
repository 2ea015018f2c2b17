// Starts the window as the program does, command line included, under the offscreen platform;
// prints the data folder its connections use, what Label1 shows once the window is up, and every
// error box, then ends. Copied into a PREFIX/bin, it stands for an installed program.

#include "ErrorBox.h"
#include "Unit1.h"
#include "Unit3.h"
#include "WindowCommandLine.h"

#include <QApplication>
#include <QLabel>
#include <QTextStream>

int main(int argc, char **argv)
{
    const korvan::WindowCommandLine commandLine = korvan::WindowCommandLine::parse(argc, argv);
    if (commandLine.exitCode >= 0)
        return commandLine.exitCode;
    korvan::givenDataFolder = commandLine.dataFolder;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    korvan::ErrorBox::setPresenter([&](const QString &, const QString &text) { out << "error: " << text << Qt::endl; });
    TForm3 form;
    Tdm module;
    form.show();
    out << "folder: " << module.mgr1c.connectPath() << '\n' << "label: " << form.Label1->text() << '\n';
    return 0;
}
