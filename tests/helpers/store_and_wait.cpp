// The real window on DIR: appends a record (F9, manager, Enter) or saves an edit (Ctrl+F9, note,
// Enter) through key events, prints "stored" and then waits to be killed.

#include "KeySender.h"
#include "Unit1.h"
#include "Unit3.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    korvan::test::useOffscreenScreen();
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    korvan::testDataFolderOverride = QString::fromLocal8Bit(argv[1]);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    TForm3 form;
    Tdm module;
    form.show();
    QApplication::setActiveWindow(&form);
    if (!QTest::qWaitForWindowActive(&form))
        return 3;
    using korvan::test::press;
    using korvan::test::type;
    if (mode == u"append") {
        type("KILL1");
        press(Qt::Key_Return);
        press(Qt::Key_F9);
        type("KILLMGR");
        press(Qt::Key_Return);
    } else {
        press(Qt::Key_F9, Qt::ControlModifier);
        press(Qt::Key_Tab);
        type("SAVED NOTE");
        press(Qt::Key_Return);
    }
    std::printf("stored\n");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}
