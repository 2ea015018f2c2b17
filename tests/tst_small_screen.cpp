// On a screen smaller than the window, the window starts inside the work area with its layout
// scaled down, and never grows beyond it.

#include "DBGrid.h"
#include "Unit3.h"
#include "UpperEdit.h"
#include "WindowFixture.h"

#include <QScreen>
#include <QtTest>

using namespace korvan::test;

class TestSmallScreen : public QObject {
    Q_OBJECT

private slots:
    void windowFitsTheWorkArea()
    {
        WindowFixture w({{"DL1ABC", "DL5XX", "", ""}});
        TForm3 *f = w.form();
        const QRect area = f->screen()->availableGeometry();
        QCOMPARE(area.width(), 800);
        QVERIFY(f->frameGeometry().width() <= area.width());
        QVERIFY(f->frameGeometry().height() <= area.height());
        QVERIFY(f->frameGeometry().left() >= area.left() && f->frameGeometry().top() >= area.top());
        const double sx = f->width() / 1038.0;
        QCOMPARE(f->XDBGrid1->width(), int(std::lround(584 * sx)));
        QCOMPARE(f->Edit1->x(), int(std::lround(200 * sx)));
        f->resize(2000, 1000);
        QCoreApplication::processEvents();
        QVERIFY(f->width() <= area.width());
    }
};

int main(int argc, char **argv)
{
    useOffscreenScreen(800, 600);
    QApplication app(argc, argv);
    TestSmallScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_small_screen.moc"
