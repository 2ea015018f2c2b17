// The window's pictures: the kept pictures of controls and the grid cells' quick drawing give
// the very pixels the style and the standard item delegate draw.

#include "DBGrid.h"
#include "KeySender.h"
#include "PictureCacheStyle.h"
#include "Unit1.h"
#include "Unit3.h"
#include "UpperEdit.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace korvan;
using namespace korvan::test;

namespace {

// Where two pictures first differ, or an empty text when they are the same.
QString firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            if (x.pixel(column, row) != y.pixel(column, row))
                return QStringLiteral("at %1,%2: %3 and %4")
                    .arg(column)
                    .arg(row)
                    .arg(x.pixel(column, row), 8, 16)
                    .arg(y.pixel(column, row), 8, 16);
        }
    }
    return {};
}

} // namespace

class TestPainting : public QObject {
    Q_OBJECT

private slots:
    // In every look of the window, the kept pictures of the search field, the editors, the
    // labels, the buttons and the grid frames are what the style draws afresh.
    void controlsPaintAsTheStyleDraws()
    {
        PictureCacheStyle *style = PictureCacheStyle::instance();
        QVERIFY(style);
        WindowFixture w({{"DL1ABC", "DL5XX", "note", "01.01.2024"}, {"W1ABC", "K1MGR", "", ""}});
        TForm3 *f = w.form();
        for (QWidget *control : std::initializer_list<QWidget *>{f->Edit1, f->Label1, f->Button1, f->XDBGrid1, f->XDBGrid2})
            QCOMPARE(control->style(), static_cast<QStyle *>(style));
        const std::vector<std::pair<const char *, std::function<void()>>> looks{
            {"idle, the search field focused", [] {}},
            {"text typed and selected",
             [] {
                 type(QStringLiteral("dl1"));
                 press(Qt::Key_Home, Qt::ShiftModifier);
             }},
            {"the count changed", [f] { f->Label1->setText(QStringLiteral("1234567 records included")); }},
            {"the export button focused", [f] { f->Button1->setFocus(Qt::TabFocusReason); }},
            {"the editors open", [f] {
                 f->Edit1->setFocus();
                 press(Qt::Key_F9);
             }},
            {"a grid focused", [f] { f->XDBGrid1->setFocus(Qt::MouseFocusReason); }},
            {"disabled", [f] { f->setEnabled(false); }},
            {"the window inactive", [f] {
                 f->setEnabled(true);
                 QApplication::setActiveWindow(nullptr);
             }},
        };
        for (const auto &[name, change] : looks) {
            change();
            QCoreApplication::processEvents();
            const int copied = style->copied();
            const QImage first = f->grab().toImage();
            const QImage kept = f->grab().toImage();
            QVERIFY2(style->copied() > copied, name);
            style->setKeeping(false);
            const QImage drawn = f->grab().toImage();
            style->setKeeping(true);
            QVERIFY2(firstDifference(first, drawn).isEmpty(), qPrintable(QString::fromLatin1(name) + ": " + firstDifference(first, drawn)));
            QVERIFY2(firstDifference(kept, drawn).isEmpty(), qPrintable(QString::fromLatin1(name) + ": " + firstDifference(kept, drawn)));
        }
    }
};

int main(int argc, char **argv)
{
    useOffscreenScreen();
    QApplication app(argc, argv);
    TestPainting test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_painting.moc"
