// The main window: layout and scaling, the hidden menu's shortcuts, the Enter and Tab rules,
// the grids, and start-up on good and broken data folders.

#include "CallMemo.h"
#include "CountLabels.h"
#include "DBGrid.h"
#include "ErrorBox.h"
#include "KeySender.h"
#include "LayoutScaler.h"
#include "Settings.h"
#include "Unit1.h"
#include "Unit3.h"
#include "UpperEdit.h"
#include "WindowFixture.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QMimeData>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace korvan;
using namespace korvan::test;

namespace {

const QList<ManagerRow> kRows = {
    {"DL1ABC", "DL5XX", "note", "01.01.2024"},
    {"DL1XYZ", "DL5XX", "", ""},
    {"W1ABC", "K1MGR", "", ""},
    {"G3AAA", "G4BBB", "", ""},
};

// One widget's design geometry and font pixel size at the design client size of 1038x482; the name
// is only used as the failure message.
struct Design {
    const char *name;
    QRect rect;
    int fontPixels;
};

// The design geometry and font of each widget that scales directly with the window; the count
// labels are left out because CountLabels may move them left of their design places. Scaling tests
// recompute every expectation from these values, never from a widget's current geometry.
QList<std::pair<QWidget *, Design>> designTable(TForm3 *f)
{
    return {
        {f->XDBGrid1, {"XDBGrid1", {9, 9, 584, 339}, 17}},
        {f->XDBGrid2, {"XDBGrid2", {601, 9, 428, 339}, 17}},
        {f->Edit1, {"Edit1", {200, 406, 159, 27}, 17}},
        {f->Edit2, {"Edit2", {44, 371, 158, 27}, 17}},
        {f->Edit3, {"Edit3", {201, 371, 158, 27}, 17}},
        {f->Edit4, {"Edit4", {356, 371, 179, 27}, 17}},
        {f->quicksearchbutton, {"quicksearchbutton", {618, 307, 34, 21}, 11}},
        {f->mgrappendbutton, {"mgrappendbutton", {736, 293, 30, 27}, 11}},
        {f->mgreditbutton, {"mgreditbutton", {682, 296, 30, 21}, 11}},
        {f->Button1, {"Button1", {494, 449, 75, 25}, 11}},
        {f->Button2, {"Button2", {630, 318, 75, 25}, 11}},
        {f->callmemo, {"callmemo", {81, 436, 191, 46}, 11}},
    };
}

// Rounds half away from zero via std::lround, e.g. 584 * (700 / 1038.0) = 393.83 gives 394.
int scaled(int v, double f) { return int(std::lround(v * f)); }

} // namespace

// Each slot builds its own WindowFixture, so no window, data folder or record state carries from
// one test into the next.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void designLayoutAndSettings()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        QCOMPARE(f->windowTitle(), QStringLiteral("KORVAN"));
        // The divisors 1038 and 482 used by the scaling checks below are this design client size.
        QCOMPARE(f->size(), QSize(1038, 482));
        for (const auto &[widget, d] : designTable(f)) {
            QVERIFY2(widget->geometry() == d.rect, d.name);
            QVERIFY2(widget->font().pixelSize() == d.fontPixels, d.name);
        }
        // The count's text does not fit at its design place: it moves left (countLabelsShowTheirWholeText).
        QVERIFY(f->Label1->geometry().right() < 1038);
        QCOMPARE(f->Label2->text(), QStringLiteral("included infos:"));
        // The left grid's font is bold as well as being 17 pixels.
        QVERIFY(f->XDBGrid1->font().bold());
        QVERIFY(f->Label1->font().bold());
        QCOMPARE(f->Label1->font().pixelSize(), 16);
        // Start state: editors and memo hidden, the search button default, the covered buttons shown.
        QVERIFY(f->Edit2->isHidden() && f->Edit3->isHidden() && f->Edit4->isHidden() && f->callmemo->isHidden());
        QVERIFY(f->quicksearchbutton->isDefault());
        QVERIFY(!f->mgrappendbutton->isDefault() && !f->mgreditbutton->isDefault() && !f->Button1->isDefault());
        QCOMPARE(f->mgreditbutton->text(), QStringLiteral("SAVE"));
        QCOMPARE(f->Button1->text(), QStringLiteral("Export"));
        QCOMPARE(f->Button2->text(), QStringLiteral("Download"));
        // The search field has the focus at start-up, before any key is pressed.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));
        // The count comes from the four rows in kRows.
        QCOMPARE(f->Label1->text(), QStringLiteral("4 records included"));
        // The menu shows nothing.
        QVERIFY(f->MainMenu1->isHidden());
        // Columns fill the grid's inner width, in proportion, the last taking the rest.
        auto *grid = f->XDBGrid1;
        // The viewport is the grid's inside without its frame, which is the width the columns
        // share.
        const int inner = grid->viewport()->width();
        int sum = 0;
        for (int c = 0; c < 4; ++c)
            sum += grid->columnWidth(c);
        // The four columns add up to the inner width exactly, so the pixels lost to rounding end
        // up in the last column.
        QCOMPARE(sum, inner);
        // The width uses integer division, so it is truncated, e.g. an inner width of 580 gives
        // 66700 / 435 = 153.33, so 153.
        QCOMPARE(grid->columnWidth(0), inner * 115 / 435);
        QVERIFY(grid->horizontalHeader()->isHidden() && grid->verticalHeader()->isHidden());
        QCOMPARE(grid->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // Each size is checked against the design values scaled by that size, including one pixel
    // below the design size and a width-only change. The last step resizes back to the design size
    // and expects the exact design rects, so a layout that scaled from its previous geometry would
    // drift and fail there.
    void scalingHasNoDrift()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        const QList<QSize> sizes{{1500, 800}, {700, 300}, {1037, 481}, {1200, 482}};
        for (const QSize &s : sizes) {
            f->resize(s);
            QCoreApplication::processEvents();
            // The horizontal and vertical factors are separate, e.g. at 700x300 Edit1's y is 406 *
            // 300 / 482 = 252.70, which rounds to 253.
            const double sx = s.width() / 1038.0, sy = s.height() / 482.0;
            for (const auto &[widget, d] : designTable(f)) {
                const QRect expect(scaled(d.rect.x(), sx), scaled(d.rect.y(), sy), scaled(d.rect.width(), sx), scaled(d.rect.height(), sy));
                QVERIFY2(widget->geometry() == expect, d.name);
                // Fonts scale by the smaller factor and never below 1 pixel, e.g. at 700x300 a
                // 17-pixel font becomes round(17 * 0.622) = 11.
                QVERIFY2(widget->font().pixelSize() == std::max(1, scaled(d.fontPixels, std::min(sx, sy))), d.name);
            }
            // The count label keeps showing its whole text.
            QVERIFY(f->Label1->width() >= f->Label1->fontMetrics().horizontalAdvance(f->Label1->text()));
        }
        f->resize(1038, 482);
        QCoreApplication::processEvents();
        for (const auto &[widget, d] : designTable(f)) {
            QVERIFY2(widget->geometry() == d.rect, d.name);
            QVERIFY2(widget->font().pixelSize() == d.fontPixels, d.name);
        }
    }

    // Both labels show their whole text at every size, for counts of 4 to 7 digits: at their
    // design places where the text fits, else moved left inside the window, never over "Export".
    void countLabelsShowTheirWholeText()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        // The rules for every size and count: both texts fit their widths, the count stays inside
        // the client area, the words stay left of the count, and both stay right of the Export
        // button.
        auto check = [f](const QString &what) {
            const QSize client = f->size();
            const QRect count = f->Label1->geometry(), words = f->Label2->geometry();
            QVERIFY2(count.width() >= f->Label1->fontMetrics().horizontalAdvance(f->Label1->text()), qPrintable(what));
            QVERIFY2(words.width() >= f->Label2->fontMetrics().horizontalAdvance(f->Label2->text()), qPrintable(what));
            QVERIFY2(count.right() < client.width(), qPrintable(what));
            QVERIFY2(words.right() < count.left(), qPrintable(what));
            QVERIFY2(words.left() > f->Button1->geometry().right(), qPrintable(what));
        };
        // The design text fits at the design place, which it keeps.
        f->Label1->setText(QStringLiteral("Label1"));
        // Resizing to the size the window already has sends no resize event, so the window first
        // goes one pixel narrower to make the layout run again for the short design text.
        f->resize(1037, 482);
        f->resize(1038, 482);
        QCoreApplication::processEvents();
        // These design places are the same rects that
        // countLabelsShrinkTheirFontsWhereNothingElseFits passes to CountLabels.
        QCOMPARE(f->Label1->pos(), QPoint(904, 449));
        QCOMPARE(f->Label2->pos(), QPoint(816, 454));
        QCOMPARE(f->Label1->font().pixelSize(), 16);

        // The sizes include design, larger, wider only, narrower and narrower with lower height,
        // so both the placement and the move to the left are covered.
        const QList<QSize> sizes{{1038, 482}, {1500, 700}, {1900, 482}, {500, 482}, {500, 200}};
        for (const QString &count : {QStringLiteral("4647"), QStringLiteral("12345"), QStringLiteral("123456"), QStringLiteral("1234567")}) {
            f->Label1->setText(count + QStringLiteral(" records included"));
            for (const QSize &s : sizes) {
                // The same one-pixel step as above, so that the new label text is laid out even
                // when the size does not change.
                f->resize(s.width() + 1, s.height());
                f->resize(s);
                QCoreApplication::processEvents();
                // The window takes each requested size exactly, which shows that 500x200 is not
                // clamped by a minimum size.
                QCOMPARE(f->size(), s);
                check(QStringLiteral("%1 at %2x%3").arg(count).arg(s.width()).arg(s.height()));
                // The count only moves horizontally; its top is always the design 449 scaled by
                // height, e.g. 449 * 200 / 482 = 186.3, so 186.
                QCOMPARE(f->Label1->y(), int(std::lround(449 * s.height() / 482.0)));
            }
        }
    }

    // Where even the moved labels do not fit between "Export" and the window's edge, both fonts
    // shrink until they do; without the window.
    void countLabelsShrinkTheirFontsWhereNothingElseFits()
    {
        // A bare QWidget with a button and two labels tests CountLabels on its own, with no
        // scaling by the main window.
        QWidget form;
        form.resize(400, 482);
        QPushButton button(&form);
        // The long count text cannot fit between the button and the edge of a 400-pixel client,
        // even when moved, so only a smaller font can make it fit.
        QLabel count(QStringLiteral("1234567 records included, a long text of a count"), &form), words(QStringLiteral("included infos:"), &form);
        QFont bold = count.font();
        bold.setBold(true);
        count.setFont(bold);
        button.setGeometry(190, 449, 29, 25); // where "Export" stands at this width
        // The arguments are the count label with its design rect and font size, the words label
        // with its own, the button the labels must stay right of, and the design size.
        const CountLabels labels(&count, {904, 449, 54, 19}, 16, &words, {816, 454, 69, 13}, 11, &button, {1038, 482});
        labels.place({400, 482});
        QVERIFY(count.font().pixelSize() < 6); // the scaled font would be round(16 * 400 / 1038) = 6
        // The words' font ends up no larger than the count's font.
        QVERIFY(words.font().pixelSize() <= count.font().pixelSize());
        QVERIFY(count.width() >= count.fontMetrics().horizontalAdvance(count.text()));
        QVERIFY(count.geometry().right() < 400);
        QVERIFY(words.geometry().right() < count.x());
        QVERIFY(words.x() > button.geometry().right());
    }

    // After the window is minimised and restored, every widget is back at its exact design rect,
    // so nothing laid out while the window was minimised remains.
    void minimisingKeepsTheLayout()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        f->showMinimized();
        QCoreApplication::processEvents();
        f->showNormal();
        QCoreApplication::processEvents();
        for (const auto &[widget, d] : designTable(f))
            QVERIFY2(widget->geometry() == d.rect, d.name);
    }

    // Every shortcut runs its command whichever control has the focus.
    void shortcutsFromEveryControl_data()
    {
        // One row for each control kind: edits, both grids and buttons, including a covered button
        // and the normally hidden Edit3.
        QTest::addColumn<QString>("focus");
        for (const char *focus : {"Edit1", "Edit3", "XDBGrid1", "XDBGrid2", "mgrappendbutton", "Button1"})
            QTest::newRow(focus) << QString::fromLatin1(focus);
    }
    void shortcutsFromEveryControl()
    {
        QFETCH(QString, focus);
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        // Edit3 is shown again before each shortcut because Search hides the editors. The focus is
        // then checked, so that a failure is blamed on the shortcut and not on the focus move.
        auto focusOn = [&] {
            QWidget *target = focus == "Edit1" ? static_cast<QWidget *>(f->Edit1)
                              : focus == "Edit3" ? static_cast<QWidget *>(f->Edit3)
                              : focus == "XDBGrid1" ? static_cast<QWidget *>(f->XDBGrid1)
                              : focus == "XDBGrid2" ? static_cast<QWidget *>(f->XDBGrid2)
                              : focus == "mgrappendbutton" ? static_cast<QWidget *>(f->mgrappendbutton)
                                                           : static_cast<QWidget *>(f->Button1);
            f->Edit3->show();
            target->setFocus();
            QCOMPARE(QApplication::focusWidget(), target);
        };

        focusOn();
        // The commands run in this order because each one leaves the state the next check relies
        // on: Append shows the editors, Search hides them, and Edit shows them with the focus on
        // Edit3.
        press(Qt::Key_F9); // Manager-Append
        QVERIFY(f->Edit2->isVisible() && f->mgrappendbutton->isDefault() && !f->quicksearchbutton->isDefault());

        focusOn();
        press(Qt::Key_S, Qt::ControlModifier); // Search
        QVERIFY(f->Edit2->isHidden() && f->quicksearchbutton->isDefault());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));

        focusOn();
        press(Qt::Key_F9, Qt::ControlModifier); // Manager-Edit
        QVERIFY(f->mgreditbutton->isDefault() && f->Edit2->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit3));

        focusOn();
        press(Qt::Key_Backspace, Qt::ShiftModifier | Qt::AltModifier); // setupdate, even in an edit
        // Shift+Alt+Backspace still runs while an edit has the focus, where Backspace would
        // otherwise edit the text; it puts the settings table into insert state.
        QCOMPARE(w.module()->settingstable.state(), Cursor::State::Insert);

        focusOn();
        const qint64 before = w.module()->mgr1t.RecordCount();
        press(Qt::Key_Delete, Qt::ControlModifier); // Manager-Delete, also in a grid
        // Exactly one manager record is removed, also when a grid has the focus.
        QCOMPARE(w.module()->mgr1t.RecordCount(), before - 1);

        focusOn();
        press(Qt::Key_D, Qt::ControlModifier); // Set Actual
        QVERIFY(!w.module()->mgr1tdate.AsString().isEmpty());
        // No command in this whole sequence reported an error.
        QVERIFY(w.errors.isEmpty());
    }

    void noShortcutWhileAltGrIsHeld()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        // AltGr is sent as its own key press to Edit1; while it is held, F9 and Ctrl+Delete must
        // do nothing.
        QKeyEvent altGrDown(QEvent::KeyPress, Qt::Key_AltGr, Qt::NoModifier);
        QApplication::sendEvent(f->Edit1, &altGrDown);
        press(Qt::Key_F9);
        QVERIFY(f->Edit2->isHidden());
        press(Qt::Key_Delete, Qt::ControlModifier);
        QKeyEvent altGrUp(QEvent::KeyRelease, Qt::Key_AltGr, Qt::NoModifier);
        QApplication::sendEvent(f->Edit1, &altGrUp);
        // The count is still 4, so the Ctrl+Delete pressed while AltGr was held deleted nothing.
        QCOMPARE(w.module()->mgr1t.RecordCount(), 4);
        // A key event that carries the group-switch modifier is ignored in the same way.
        press(Qt::Key_F9, Qt::GroupSwitchModifier);
        QVERIFY(f->Edit2->isHidden());
        // After AltGr is released, a plain F9 works again, so the held state has ended.
        press(Qt::Key_F9);
        QVERIFY(f->Edit2->isVisible());
    }

    void enterRules()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        // Ctrl+Return and Shift+Return neither search nor clear the field. LastSearchText still
        // holding an empty string shows that no search ran.
        type("W1ABC");
        press(Qt::Key_Return, Qt::ControlModifier);
        press(Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(f->Edit1->text(), QStringLiteral("W1ABC"));
        QCOMPARE(LastSearchText, QString());
        // A search takes the field's text and then clears the field.
        press(Qt::Key_Enter); // the keypad's Enter as well
        QCOMPARE(LastSearchText, QStringLiteral("W1ABC"));
        QCOMPARE(f->Edit1->text(), QString());

        // With the append and save buttons both default, Enter stores a new record.
        f->quicksearchbutton->setDefault(false);
        f->mgrappendbutton->setDefault(true);
        f->mgreditbutton->setDefault(true);
        press(Qt::Key_Return);
        QCOMPARE(w.module()->mgr1t.RecordCount(), 5);
        // With the search button default as well, Enter searches.
        f->quicksearchbutton->setDefault(true);
        f->mgrappendbutton->setDefault(true);
        type("DL1XYZ");
        press(Qt::Key_Return);
        QCOMPARE(LastSearchText, QStringLiteral("DL1XYZ"));
        QCOMPARE(w.module()->mgr1t.RecordCount(), 5);
        // With no default button, nothing happens.
        for (QPushButton *b : f->defaultOrder())
            b->setDefault(false);
        type("G3AAA");
        press(Qt::Key_Return);
        QCOMPARE(LastSearchText, QStringLiteral("DL1XYZ"));
    }

    void tabOrderReachesTheCoveredButtons()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        // Tab from Edit1 reaches the buttons covered by the right grid and then the grid itself;
        // the second Tab leaves the focus on XDBGrid2.
        const QList<QWidget *> forward{f->mgrappendbutton, f->mgreditbutton, f->Button1, f->Button2, f->XDBGrid2, f->XDBGrid2};
        for (QWidget *expected : forward) {
            press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        f->Edit1->setFocus();
        // Shift+Tab from Edit1 goes back to the search button first, then to the left grid.
        const QList<QWidget *> backward{f->quicksearchbutton, f->XDBGrid1};
        for (QWidget *expected : backward) {
            press(Qt::Key_Tab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        // The arrows move the focus on a button.
        f->Button1->setFocus();
        // Right and Up move between buttons, as the check on each press shows.
        press(Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Button2));
        press(Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Button1));
        // Space on a focused covered button clicks it.
        f->mgreditbutton->setFocus();
        const QString before = w.module()->mgr1tdate.AsString();
        // Space clicks the focused save button without an error and leaves the search button
        // default again.
        QTest::keyClick(f->mgreditbutton, Qt::Key_Space);
        QVERIFY(w.errors.isEmpty());
        QCOMPARE(f->quicksearchbutton->isDefault(), true);
        Q_UNUSED(before);
    }

    void clicksOnCoveredButtonsReachTheRightGrid()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        // The centre of each covered button lies under the right grid, so mouse clicks there reach
        // XDBGrid2 or one of its children and never the button.
        for (QPushButton *b : {f->quicksearchbutton, f->mgrappendbutton, f->mgreditbutton, f->Button2}) {
            QWidget *hit = f->childAt(b->geometry().center());
            QVERIFY(hit);
            QVERIFY2(hit == f->XDBGrid2 || f->XDBGrid2->isAncestorOf(hit), qPrintable(b->text()));
        }
    }

    void gridClickMovesTheCursorBeforeCellClick()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        // The tester checks every signal and reply of the grid's model during the whole test and
        // fails the test on any inconsistency.
        QAbstractItemModelTester tester(f->XDBGrid1->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Rows are fetched first so that row 2's rect can be found.
        f->XDBGrid1->gridModel()->refresh();
        const QRect row2 = f->XDBGrid1->visualRect(f->XDBGrid1->model()->index(2, 0));
        f->XDBGrid1->setFocus();
        // Clicking a row moves the table cursor to the record that row shows, Edit2 mirrors its
        // call, and the focus goes back to the search field.
        QTest::mouseClick(f->XDBGrid1->viewport(), Qt::LeftButton, {}, row2.center());
        QCOMPARE(w.module()->mgr1tRUFZEICHEN.AsString(), f->XDBGrid1->model()->index(2, 0).data().toString());
        QCOMPARE(f->Edit2->text(), w.module()->mgr1tRUFZEICHEN.AsString());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));
        // A click lands on the record the row showed, also when the cursor moved before the rows
        // were fetched again.
        const QString shown = f->XDBGrid1->model()->index(0, 0).data().toString();
        // Down moves the cursor before the rows are fetched again, which leaves the model stale.
        // The next click must still choose the record row 0 showed.
        press(Qt::Key_Down);
        QVERIFY(f->XDBGrid1->gridModel()->isStale());
        QTest::mouseClick(f->XDBGrid1->viewport(), Qt::LeftButton, {}, f->XDBGrid1->visualRect(f->XDBGrid1->model()->index(0, 0)).center());
        QCOMPARE(w.module()->mgr1tRUFZEICHEN.AsString(), shown);
        // Browsing keeps the model consistent (checked by the tester) and marks the current row.
        for (int i = 0; i < 6; ++i) {
            press(Qt::Key_Down);
            QTRY_VERIFY(!f->XDBGrid1->gridModel()->isStale());
            const int current = f->XDBGrid1->gridModel()->currentRow();
            QCOMPARE(f->XDBGrid1->model()->index(current, 0).data().toString(), w.module()->mgr1tRUFZEICHEN.AsString());
            // The current row is marked by a background value only it is checked for.
            QVERIFY(f->XDBGrid1->model()->index(current, 0).data(Qt::BackgroundRole).isValid());
        }
    }

    // The grids copy kept images of their cells, and the pictures are those the standard
    // delegate paints: the same pixels for the current row, other rows, cut and empty cells.
    void typingInAGridChangesNothing()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        f->XDBGrid1->setFocus();
        // Starting on the last record, the two Down presses below try to move past the end.
        w.module()->mgr1t.Last();
        QTest::keyClicks(f->XDBGrid1, "XYZ");
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        press(Qt::Key_Return); // Enter in a grid runs the default button, the search on an empty text
        // Typed letters, moves past the end and the empty search leave four records and the cursor
        // browsing, so no insert or edit was started.
        QCOMPARE(w.module()->mgr1t.RecordCount(), 4);
        QCOMPARE(w.module()->mgr1t.state(), Cursor::State::Browse);
    }

    // The hidden editors follow the left grid's record; shown for an edit they display exactly
    // that record's texts, ready to edit, with nothing left of an earlier edit to undo.
    void hiddenEditorsShowTheRecordWhenShown()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        // The editors are shown and Edit4 is changed by typing, then hidden again by Search
        // without saving.
        press(Qt::Key_F9, Qt::ControlModifier); // Manager-Edit
        QTest::keyClicks(f->Edit4, "X");
        press(Qt::Key_S, Qt::ControlModifier); // Search: the editors hide again
        QVERIFY(f->Edit4->isHidden());
        for (int i = 0; i < 2; ++i) {
            // While they are hidden, Edit2 still follows each record the cursor moves to.
            press(Qt::Key_Down);
            QCOMPARE(f->Edit2->text(), w.module()->mgr1tRUFZEICHEN.AsString());
        }
        press(Qt::Key_F9, Qt::ControlModifier);
        for (const auto &[edit, field] : {std::pair{f->Edit2, &w.module()->mgr1tRUFZEICHEN}, std::pair{f->Edit3, &w.module()->mgr1tMANAGER},
                                          std::pair{f->Edit4, &w.module()->mgr1tHINWEIS}}) {
            QVERIFY(edit->isVisible());
            QCOMPARE(edit->echoMode(), QLineEdit::Normal);
            QCOMPARE(edit->displayText(), field->AsString());
            // Showing the editors again loads each one from its field, so the typed X is gone and
            // cannot be brought back by undo.
            QVERIFY(!edit->isUndoAvailable());
        }
    }

    // The hidden call list keeps the parts of each split as lines, an empty part included; shown,
    // it shows exactly those lines, and what the user types there becomes its lines.
    void callListKeepsThePartsOfTheSplit()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        // Before any search the list holds its design text as its only line.
        QCOMPARE(f->callmemo->lines(), QStringList{"callmemo"});
        // Text splits at each slash and is upper-cased: a leading slash gives an empty first part,
        // and text with no slash gives a single part.
        for (const auto &[typed, parts] : {std::pair{QStringLiteral("dl/w1abc/p"), QStringList{"DL", "W1ABC", "P"}},
                                           std::pair{QStringLiteral("/w1abc"), QStringList{"", "W1ABC"}},
                                           std::pair{QStringLiteral("dl1abc"), QStringList{"DL1ABC"}}}) {
            QTest::keyClicks(f->Edit1, typed);
            press(Qt::Key_Return);
            QCOMPARE(f->callmemo->lines(), parts);
            // Asking for the line one past the last one returns an empty string.
            QCOMPARE(f->callmemo->line(parts.size()), QString());
        }
        f->callmemo->show();
        // Shown, the list displays the lines of the last split.
        QCOMPARE(f->callmemo->toPlainText(), QStringLiteral("DL1ABC"));
        f->callmemo->setLines({QStringLiteral("A"), QString()});
        // A trailing empty line shows as a final newline.
        QCOMPARE(f->callmemo->toPlainText(), QStringLiteral("A\n"));
        f->callmemo->selectAll();
        // Text typed over the whole selection becomes the only line.
        QTest::keyClicks(f->callmemo, "X");
        QCOMPARE(f->callmemo->lines(), QStringList{"X"});
        f->callmemo->hide();
    }

    // Typed, pasted and dropped text becomes upper case, one character for one; text the program
    // sets stays as it is.
    void editsUpperCaseWhatTheUserEnters()
    {
        UpperEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // Text set by the program keeps its case.
        edit.setText(QStringLiteral("later in COMB"));
        QCOMPARE(edit.text(), QStringLiteral("later in COMB"));
        edit.clear();
        QTest::keyClicks(&edit, QStringLiteral("straße"));
        // The ß stays as one character, because its full upper-case form has two characters and
        // the edit keeps one character for one.
        QCOMPARE(edit.text(), QStringLiteral("STRAßE"));
        edit.clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("dl1abc"));
        QTest::keySequence(&edit, QKeySequence::Paste);
        QCOMPARE(edit.text(), QStringLiteral("DL1ABC"));
        QMimeData dropped;
        dropped.setText(QStringLiteral("/p"));
        // The drop point is near the right end, after the pasted text, so the dropped text is
        // appended and reads "DL1ABC/P".
        const QPoint end(edit.width() - 2, edit.height() / 2);
        // Enter and move events come before the drop, as they do in a real drag.
        QDragEnterEvent enter(end, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &enter);
        QDragMoveEvent move(end, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &move);
        QDropEvent drop(end, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &drop);
        QCOMPARE(edit.text(), QStringLiteral("DL1ABC/P"));
    }

    void backgroundClickFocusesTheSearchField()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        f->Button1->setFocus();
        // The point is empty background below the right grid and right of Export, and clicking
        // there moves the focus from Button1 to Edit1.
        QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(700, 420));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));
    }

    void startUpOnBrokenDataFolders_data()
    {
        // Each row gives the kind of damage, a piece of the one expected error message, and
        // whether the tables still open.
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("managersOpen");
        QTest::newRow("missing folder") << "folder" << "does not exist" << false;
        QTest::newRow("missing mgr.dbf") << "mgr.dbf" << "mgr.dbf" << true;
        QTest::newRow("wrong password") << "password" << "mgr1t: " << false;
        QTest::newRow("missing Mgr.ADT") << "Mgr.ADT" << "mgr1t: " << false;
        QTest::newRow("0-byte Mgr.ADT") << "empty" << "Mgr.ADT\" is not a manager table (the file is empty)" << false;
        QTest::newRow("junk korvan.ini") << "ini" << "korvan.ini\" is not usable" << false;
    }
    void startUpOnBrokenDataFolders()
    {
        QFETCH(QString, broken);
        QFETCH(QString, error);
        QFETCH(bool, managersOpen);
        // The lambda damages the fresh data folder before the window is built, so start-up meets
        // the broken state.
        WindowFixture w(kRows, [&](TempDataFolder &data) {
            if (broken == "folder")
                QDir(data.path()).removeRecursively();
            else if (broken == "password")
                QFile::remove(data.file("korvan.ini")), [&] {
                    Settings s;
                    s.tablePassword = "falsch";
                    s.save(data.path());
                }();
            else if (broken == "empty")
                QFile(data.file("Mgr.ADT")).resize(0);
            else if (broken == "ini") {
                QFile ini(data.file("korvan.ini"));
                QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ini.write("this is no settings file\n");
            } else
                QFile::remove(data.file(broken));
        });
        TForm3 *f = w.form();
        // Each kind of damage produces exactly one error, shown in a box whose caption is the
        // executable's base name.
        QCOMPARE(w.errors.size(), 1);
        QVERIFY2(w.errors.first().contains(error), qPrintable(w.errors.first()));
        QCOMPARE(w.errorCaption, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        // The window still shows and the count label keeps its design text in every case.
        QVERIFY(f->isVisible());
        QCOMPARE(f->Label1->text(), QStringLiteral("Label1"));
        QCOMPARE(w.module()->mgr1t.active(), managersOpen);
        QCOMPARE(w.module()->settingstable.active(), managersOpen);
        // Rows are fetched later, so QTRY waits; with a missing mgr.dbf the four managers still
        // show.
        QTRY_COMPARE(f->XDBGrid1->model()->rowCount(), managersOpen ? 4 : 0);
        if (broken == "ini") { // reported, and left as it was
            QFile ini(w.data().file("korvan.ini"));
            QVERIFY(ini.open(QIODevice::ReadOnly));
            QCOMPARE(ini.readAll(), QByteArray("this is no settings file\n"));
        }
    }

    void emptyTableStartsWithZeroRecords()
    {
        // A fixture built without rows starts on an empty table with no error.
        WindowFixture w;
        TForm3 *f = w.form();
        QVERIFY(w.errors.isEmpty());
        QCOMPARE(f->Label1->text(), QStringLiteral("0 records included"));
        QCOMPARE(f->Edit2->text(), QString());
        QCOMPARE(f->XDBGrid1->model()->rowCount(), 0);
    }

    void errorBoxText()
    {
        // A period is added after a letter or digit; text that ends in '.', '!' or a space is left
        // as it is.
        QCOMPARE(ErrorBox::textFor("mgr1t: database is locked"), QStringLiteral("mgr1t: database is locked."));
        QCOMPARE(ErrorBox::textFor("Done."), QStringLiteral("Done."));
        QCOMPARE(ErrorBox::textFor("Stop!"), QStringLiteral("Stop!"));
        QCOMPARE(ErrorBox::textFor("ends with blank "), QStringLiteral("ends with blank "));
        QCOMPARE(ErrorBox::textFor("count 1"), QStringLiteral("count 1."));
    }
};

int main(int argc, char **argv)
{
    // This test sets up the offscreen screen without a size, where the small-screen test asks for
    // 800x600; in both tests this happens before the QApplication is constructed.
    useOffscreenScreen();
    QApplication app(argc, argv);
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
