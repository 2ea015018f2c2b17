// The export's progress window: what it shows while the copy runs, Cancel (button, Esc, close
// box), Pause and Continue, the empty table, the busy pointer, and events served during the copy.

#include "Connection.h"
#include "CopyAnimation.h"
#include "Cursor.h"
#include "DbfReadback.h"
#include "DbfTable.h"
#include "ExportCommand.h"
#include "ImportFromDataSet.h"
#include "ImportProgress.h"
#include "ImportProgressDialog.h"
#include "TestData.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace korvan;
using korvan::test::ManagerRow;
using korvan::test::TempDataFolder;

namespace {

QList<ManagerRow> numberedRows(int count)
{
    QList<ManagerRow> rows;
    for (int i = 0; i < count; ++i)
        rows.append({QStringLiteral("K%1").arg(i, 4, 10, QChar(u'0')), "MGR", "", "09.12.2024"});
    return rows;
}

// A data folder, the source cursor and the emptied, open export table, and the copier set up as
// the export button sets it up. onMove runs from the source's after-scroll handler.
struct Export {
    TempDataFolder data;
    // The connection and table names match the ones the export button uses. Members are
    // initialised in declaration order, so data exists before the constructor body reads its path.
    Connection mgr{QStringLiteral("mgr1c")};
    Connection exp{QStringLiteral("mgrexportconnection")};
    Cursor source;
    DbfTable target;
    ImportFromDataSet copier;
    ImportProgress *progress = new ImportProgress(&copier); // the window, as the export button has it
    std::function<void()> onMove;

    explicit Export(int records)
        : data(numberedRows(records)),
          source(QStringLiteral("mgr1t"), managerTableDef(), QStringLiteral("COMB"), &mgr),
          target(QStringLiteral("mgrexporttable"), exportTableDef(), &exp)
    {
        mgr.setConnectPath(data.path());
        exp.setConnectPath(data.path());
        // The export table is emptied and then opened. recordCount() afterwards therefore counts
        // only what this copy wrote.
        target.emptyTable();
        target.open();
        copier.setDataSet(&target);
        copier.setSourceDataset(&source);
        copier.setMappings(exportMappings());
        // Every scroll of the source calls onMove when it is set. Tests use it to act once the
        // added counter reaches a chosen value.
        source.afterScroll = [this](Cursor &) {
            if (onMove)
                onMove();
        };
    }
    ImportProgressDialog *dialog() const { return progress->dialog(); }
    qint64 added() const { return copier.counters().added; }
};

bool noProgressWindowLeft()
{
    // Any top-level ImportProgressDialog still present counts, even a hidden one, so the dialog
    // must be gone and not just closed.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<ImportProgressDialog *>(w))
            return false;
    return true;
}

} // namespace

class TstExportDialog : public QObject {
    Q_OBJECT

private slots:
    void showsTheWindowWhileCopying();
    void cancelStopsAfterTheRecordsWritten_data();
    void cancelStopsAfterTheRecordsWritten();
    void pauseHoldsTheCopyUntilContinue();
    void cancelWhilePaused();
    void emptyTable();
    void servesEventsDuringALongCopy();
};

void TstExportDialog::showsTheWindowWhileCopying()
{
    QMainWindow main;
    main.show();
    // An active main window is needed because the dialog is expected to take it as parent.
    QApplication::setActiveWindow(&main);
    QVERIFY(QTest::qWaitForWindowActive(&main, 5000));

    Export e(6);
    bool shownChecked = false;
    QObject::connect(e.progress, &ImportProgress::shown, [&](ImportProgressDialog *d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Importing..."));
        QCOMPARE(d->statusText(), QStringLiteral("Importing..."));
        QVERIFY(d->isVisible());
        QVERIFY(!d->isModal());
        QVERIFY(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(d->windowType(), Qt::Tool);
        QCOMPARE(d->parentWidget(), &main);
        for (const char *caption : {"Added:", "Updated:", "Deleted:", "Errors:", "Processed:", "Skipped:"})
            QCOMPARE(d->counterText(QString::fromLatin1(caption)), QStringLiteral("0"));
        QCOMPARE(d->cancelButton()->text(), QStringLiteral("&Cancel"));
        QCOMPARE(d->pauseButton()->text(), QStringLiteral("&Pause"));
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        shownChecked = true;
    });
    bool duringChecked = false;
    e.onMove = [&] {
        // onMove runs after each scroll. The checks run once, when three records have been added.
        if (e.added() != 3)
            return;
        ImportProgressDialog *d = e.dialog();
        QVERIFY(d);
        QVERIFY(d->progressBar()->isVisible());
        QCOMPARE(d->progressBar()->maximum(), 6);
        QCOMPARE(QApplication::activeModalWidget(), nullptr); // the main window stays usable
        QVERIFY(main.isEnabled());
        // A second start from an event the window serves does not copy again.
        QCOMPARE(e.copier.Execute().added, 3);
        QVERIFY(e.dialog());
        duringChecked = true;
    };
    const ImportCounters c = e.copier.Execute();
    QVERIFY(shownChecked);
    QVERIFY(duringChecked);
    QCOMPARE(c.added, 6);
    QCOMPARE(c.processed, 6);
    QVERIFY(!e.copier.wasCancelled());
    // After Execute returns, the dialog and the wait cursor are gone.
    QCOMPARE(e.dialog(), nullptr);
    QVERIFY(noProgressWindowLeft());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(e.target.recordCount(), 6);
}

void TstExportDialog::cancelStopsAfterTheRecordsWritten_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("button") << "button";
    QTest::newRow("escape") << "escape";
    QTest::newRow("close box") << "close";
}

void TstExportDialog::cancelStopsAfterTheRecordsWritten()
{
    QFETCH(QString, how);
    Export e(20);
    bool done = false;
    e.onMove = [&] {
        // The done flag keeps the cancel from being repeated on later scrolls. Cancelling at 4
        // added means 4 records are written and no more.
        if (done || e.added() != 4)
            return;
        done = true;
        ImportProgressDialog *d = e.dialog();
        QVERIFY(d);
        if (how == u"button")
            QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
        else if (how == u"escape")
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->close();
        // Button, Escape and close box must each mark the dialog cancelled straight away.
        QVERIFY(d->isCancelled());
    };
    const ImportCounters c = e.copier.Execute();
    QVERIFY(done);
    QVERIFY(e.copier.wasCancelled());
    QCOMPARE(c.added, 4);
    QCOMPARE(c.processed, 4);
    QCOMPARE(c.errors, 0);
    QCOMPARE(e.target.recordCount(), 4);
    QVERIFY(noProgressWindowLeft());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The table is closed before the readback, so the file is read as the table left it.
    e.target.close();
    const auto file = korvan::test::readDbf(e.data.file("mgr.dbf"));
    QVERIFY2(file.ok, qPrintable(file.error));
    QCOMPARE(file.rows.size(), 4);
    // The header count of 4 and a file size matching 4 rows show that no partial fifth record was
    // left behind.
    QCOMPARE(file.headerRecords, 4);
    QCOMPARE(file.fileSize, file.expectedSize());
    QCOMPARE(file.rows.last().value("RUFZEICHEN").toString(), QStringLiteral("K0003"));
}

void TstExportDialog::pauseHoldsTheCopyUntilContinue()
{
    Export e(10);
    bool paused = false;
    bool checkedWhilePaused = false;
    e.onMove = [&] {
        if (paused || e.added() != 3)
            return;
        paused = true;
        ImportProgressDialog *d = e.dialog();
        // Pausing at 3 records swaps the button caption to Continue.
        QTest::mouseClick(d->pauseButton(), Qt::LeftButton);
        QCOMPARE(d->pauseButton()->text(), QStringLiteral("C&ontinue"));
        // Served by the pause's own event loop: the copy is held at three records, and these are
        // in the file and counted there; the animation plays on.
        QTimer::singleShot(0, d, [&e, d, &checkedWhilePaused] {
            QCOMPARE(e.copier.counters().processed, 3);
            QCOMPARE(e.target.recordCount(), 3);
            QCOMPARE(d->counterText(QStringLiteral("Processed:")), QStringLiteral("3"));
            QCOMPARE(d->counterText(QStringLiteral("Added:")), QStringLiteral("3"));
            const test::DbfContents file = test::readDbf(e.data.file(QStringLiteral("mgr.dbf")));
            QCOMPARE(file.headerRecords, 3);
            QCOMPARE(file.rows.size(), 3);
            QVERIFY(d->animation()->isVisible());
            const int frame = d->animation()->frame();
            // The animation frame must advance within 5 s, showing that timers keep running during
            // the pause.
            QTRY_VERIFY_WITH_TIMEOUT(d->animation()->frame() > frame, 5000);
            checkedWhilePaused = true;
            // Clicking again resumes the copy, and it then finishes all 10 records.
            QTest::mouseClick(d->pauseButton(), Qt::LeftButton);
            QCOMPARE(d->pauseButton()->text(), QStringLiteral("&Pause"));
        });
    };
    const ImportCounters c = e.copier.Execute();
    QVERIFY(checkedWhilePaused);
    QCOMPARE(c.added, 10);
    QVERIFY(!e.copier.wasCancelled());
    QCOMPARE(e.target.recordCount(), 10);
}

void TstExportDialog::cancelWhilePaused()
{
    Export e(10);
    bool paused = false;
    e.onMove = [&] {
        if (paused || e.added() != 2)
            return;
        paused = true;
        ImportProgressDialog *d = e.dialog();
        QTest::mouseClick(d->pauseButton(), Qt::LeftButton);
        // The cancel is queued, so it reaches the dialog while the copy is held by the pause. The
        // copy stops at 2.
        QTimer::singleShot(0, d, [d] { QTest::mouseClick(d->cancelButton(), Qt::LeftButton); });
    };
    const ImportCounters c = e.copier.Execute();
    QVERIFY(e.copier.wasCancelled());
    QCOMPARE(c.added, 2);
    QCOMPARE(e.target.recordCount(), 2);
    QVERIFY(noProgressWindowLeft());
}

void TstExportDialog::emptyTable()
{
    Export e(0);
    const ImportCounters c = e.copier.Execute();
    QCOMPARE(c.added, 0);
    QCOMPARE(c.processed, 0);
    QCOMPARE(e.target.recordCount(), 0);
    QVERIFY(noProgressWindowLeft());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The bar of a window for no records stays hidden.
    ImportProgressDialog d(QStringLiteral("Importing..."));
    // A standalone dialog checks the bar directly. With a total of 0 the bar is hidden; a total of
    // 5 shows it.
    d.setTotal(0);
    d.show();
    QVERIFY(!d.progressBar()->isVisible());
    d.setTotal(5);
    QVERIFY(d.progressBar()->isVisible());
    // finish() ends the standalone dialog so none is left for later tests.
    d.finish();
}

void TstExportDialog::servesEventsDuringALongCopy()
{
    // Every record costs at least 2 ms here, so 300 records take at least 0.6 s: the window must
    // serve events (timers, clicks, repaints) many times on the way, not only at the end.
    Export e(300);
    e.onMove = [] {
        // A busy wait of at least 2 ms per record, with no event processing of its own.
        QElapsedTimer spin;
        spin.start();
        while (spin.elapsed() < 2) {
        }
    };
    int ticks = 0;
    QTimer ticker;
    // A 10 ms ticker. At least 4 ticks during a copy of 0.6 s or more shows that events were
    // served along the way.
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    const ImportCounters c = e.copier.Execute();
    ticker.stop();
    QCOMPARE(c.added, 300);
    QVERIFY2(ticks >= 4, qPrintable(QString::number(ticks)));

    // A Cancel that arrives through the event queue is seen while the copy runs.
    Export slow(300);
    // The same 2 ms cost per record, so the copy is still running 100 ms after the window appears.
    slow.onMove = e.onMove;
    QObject::connect(slow.progress, &ImportProgress::shown, [](ImportProgressDialog *d) {
        QTimer::singleShot(100, d, [d] { d->cancelButton()->click(); });
    });
    const ImportCounters cancelled = slow.copier.Execute();
    QVERIFY(slow.copier.wasCancelled());
    // Fewer than 300 processed shows the cancel stopped the copy early. The table holds exactly
    // the records counted as added.
    QVERIFY2(cancelled.processed < 300, qPrintable(QString::number(cancelled.processed)));
    QCOMPARE(slow.target.recordCount(), int(cancelled.added));
}

QTEST_MAIN(TstExportDialog)
#include "tst_export_dialog.moc"
