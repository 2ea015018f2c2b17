// The "Download" and "Export" buttons in the real window: the tables closed and reopened around
// the transfer, the fetched data shown, every failure in one error box, and the export leaving
// the cursors on the last record.

#include "DBGrid.h"
#include "FtpServer.h"
#include "ImportFromDataSet.h"
#include "ImportProgress.h"
#include "WebCopy.h"
#include "KeySender.h"
#include "Settings.h"
#include "Unit1.h"
#include "Unit3.h"
#include "UpperEdit.h"
#include "ChildProcess.h"
#include "WindowFixture.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace korvan;
using namespace korvan::test;

namespace {

// Three old rows under two managers, two new rows under one. The record counts 3 and 2 and the
// managers M2 and N1 show which table the window holds after a transfer.
const QList<ManagerRow> kOld = {{"OLD1", "M1", "", ""}, {"OLD2", "M1", "", ""}, {"OLD3", "M2", "", ""}};
const QList<ManagerRow> kNew = {{"NEW1", "N1", "", ""}, {"NEW2", "N1", "", ""}};

QByteArray fileContent(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array. A missing file therefore compares
    // equal to an empty expectation, which the companion-file check relies on.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void pointAt(const FtpServer &server, const QString &folder, const QString &password)
{
    // Loads the settings stored in the data folder and points the update source at this local
    // server's port and user. The rest is saved back unchanged.
    Settings s = Settings::load(folder);
    s.updateHost = QStringLiteral("127.0.0.1");
    s.updatePort = server.port();
    s.updateUser = server.options().user;
    s.updatePassword = password;
    s.save(folder);
}

// The user's way to "Download": Tab from the search field to the covered button, then Enter.
void clickDownload()
{
    // Works on the global Form3, so it needs a window fixture to exist and be active.
    QTRY_VERIFY(Form3->isActiveWindow());
    Form3->Edit1->setFocus();
    // Four Tab presses from Edit1 reach Button2 in the tab order. The QCOMPARE below fails at once
    // if that order changes.
    for (int i = 0; i < 4; ++i)
        press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form3->Button2));
    press(Qt::Key_Return);
}

int dbfRecords(const QString &path)
{
    QProcess python;
    // Counts records with Python's dbfread, independently of the program's own reader. Empty
    // output (a failed start or a missing package) converts to 0, which fails the count checks
    // rather than passing them.
    python.start(systemPython(), {"-c", "import sys, dbfread; print(len(list(dbfread.DBF(sys.argv[1]))))", path});
    python.waitForFinished(30000);
    return python.readAllStandardOutput().trimmed().toInt();
}


} // namespace

class TestExchange : public QObject {
    Q_OBJECT

private slots:
    void downloadReplacesTheManagerTable()
    {
        FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        TempDataFolder fresh(kNew, false);
        // The server hands out the fresh folder's table file, byte for byte, as
        // korvan2020data/Mgr.ADT.
        server.writeFile("korvan2020data/Mgr.ADT", fileContent(fresh.file("Mgr.ADT")));
        WindowFixture w(kOld, [&](TempDataFolder &d) { pointAt(server, d.path(), server.options().password); });
        TForm3 *f = w.form();
        QCOMPARE(f->Label1->text(), QStringLiteral("3 records included"));

        int started = 0;
        // While the transfer runs, the slot sends F9 to the search field and Space to the Download
        // button. The started count staying at 1 shows that neither started a second transfer.
        connect(f->WebCopy1, &WebCopy::itemStarted, this, [&] {
            ++started;
            QTest::keyClick(f->Edit1, Qt::Key_F9); // no input while the tables are closed
            QTest::keyClick(f->Button2, Qt::Key_Space);
        });
        clickDownload();
        QCOMPARE(started, 1);
        QVERIFY(f->Edit2->isHidden());
        QVERIFY2(w.errors.isEmpty(), qPrintable(w.errors.join(u'\n')));
        Tdm *m = w.module();
        QVERIFY(m->mgr1t.active() && m->mgr2t.active() && m->mgr3t.active() && m->settingstable.active());
        QCOMPARE(m->mgr1t.RecordCount(), 2);
        // Edit2 now shows the first call sign of the new table, and mgr3t sits on that record's
        // manager N1.
        QCOMPARE(f->Edit2->text(), QStringLiteral("NEW1")); // the chain ran as at start-up
        QCOMPARE(m->mgr3tMANAGER.AsString(), QStringLiteral("N1"));
        // Label1 keeps the old count of 3 although mgr1t now holds 2 records.
        QCOMPARE(f->Label1->text(), QStringLiteral("3 records included")); // not updated
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));
        QVERIFY(!m->settingstable.isEmpty()); // an empty settings table gains a record
        // The local table must equal the served file exactly.
        QCOMPARE(fileContent(w.data().file("Mgr.ADT")), fileContent(fresh.file("Mgr.ADT")));
    }

    // A download that fails keeps every step of the handler (the tables reopen on the old data,
    // Edit1 gets the focus, no file changes that should not) and then says what failed, in one
    // error box naming the server by host and port, never the account or password.
    void failedDownloadsSaySoInOneBox()
    {
        FtpServer server;
        QVERIFY(server.isRunning());
        TempDataFolder fresh(kNew, false);
        server.writeFile("korvan2020data/Mgr.ADT", fileContent(fresh.file("Mgr.ADT")));
        // A second file served beside the table. In the held-table case it must still arrive even
        // though Mgr.ADT is left alone.
        server.writeFile("korvan2020data/mgr.adx", "companion");
        // A port with nothing listening on it produces the unreachable-server case.
        const quint16 noServer = FtpServer::unusedPort();
        const struct {
            const char *what;
            quint16 port;
            QString password;
            bool holdTable;
            QString expect; // after "The download from 127.0.0.1 port N failed:\n"
        } cases[] = {
            {"login refused", server.port(), "wrong-secret", false, "- the server refused the login."},
            {"no server on the port", noServer, "x", false, "- the server could not be reached."},
            {"table held by a second copy", server.port(), server.options().password, true,
             "- Mgr.ADT was not replaced: the local file is in use by another program."},
        };
        for (const auto &c : cases) {
            // Each case builds its own window and data folder, so a failed case leaves no state
            // for the next one.
            WindowFixture w(kOld, [&](TempDataFolder &d) {
                Settings s = Settings::load(d.path());
                s.updateHost = QStringLiteral("127.0.0.1");
                s.updatePort = c.port;
                s.updateUser = server.options().user;
                s.updatePassword = c.password;
                s.save(d.path());
            });
            ChildProcess holder;
            if (c.holdTable) {
                // The helper gets the data folder and "--open". A line on its output is taken as
                // the sign that it has the table before Download is pressed.
                holder.process.start(QStringLiteral(KORVAN_HELPER_DIR "/hold_table"), {w.data().path(), "--open"});
                QVERIFY(holder.process.waitForStarted());
                QTRY_VERIFY_WITH_TIMEOUT(holder.process.canReadLine(), 30000);
            }
            const QByteArray before = fileContent(w.data().file("Mgr.ADT"));
            clickDownload();
            // Exactly one error box. Its first line carries the port of the case: the server's own
            // port for a refused login, the unused one for no server.
            QCOMPARE(w.errors, QStringList{QStringLiteral("The download from 127.0.0.1 port %1 failed:\n").arg(c.port) + c.expect});
            // Neither the password tried nor the account name may appear in the message.
            QVERIFY2(!w.errors.first().contains(c.password) && !w.errors.first().contains(server.options().user), c.what);
            QCOMPARE(fileContent(w.data().file("Mgr.ADT")), before);
            QVERIFY(w.module()->mgr1t.active() && w.module()->mgr3t.active() && w.module()->settingstable.active());
            // Three records means the old table was reopened, not the downloaded one.
            QCOMPARE(w.module()->mgr1t.RecordCount(), 3);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.form()->Edit1));
            // The companion file beside the held table still arrives.
            QCOMPARE(fileContent(w.data().file("mgr.adx")), c.holdTable ? QByteArray("companion") : QByteArray());
            if (c.holdTable) {
                // "done" on the helper's stdin lets it release the table and exit before the next
                // case builds a new folder.
                holder.process.write("done\n");
                QVERIFY(holder.process.waitForFinished(10000));
            }
        }
    }

    // A damaged table from the server reaches the error box; a later download repairs it.
    void damagedDownloadIsRepairedByTheNextOne()
    {
        FtpServer server;
        QVERIFY(server.isRunning());
        // 4096 bytes of 'x' served as the table, which is not a valid table file.
        server.writeFile("korvan2020data/Mgr.ADT", QByteArray(4096, 'x'));
        WindowFixture w(kOld, [&](TempDataFolder &d) { pointAt(server, d.path(), server.options().password); });
        clickDownload();
        QCOMPARE(w.errors.size(), 1);
        // The error names the cursor that failed to open, and that cursor stays closed.
        QVERIFY2(w.errors.first().startsWith("mgr1t: "), qPrintable(w.errors.first()));
        QVERIFY(!w.module()->mgr1t.active());
        QTRY_COMPARE(w.form()->XDBGrid1->model()->rowCount(), 0);
        QTRY_VERIFY(QApplication::focusWidget());
        // Commands on the closed cursors fail with the data-access layer's text.
        press(Qt::Key_D, Qt::ControlModifier);
        // This is the second error, compared verbatim, in the data-access layer's own wording.
        QCOMPARE(w.errors.value(1), QStringLiteral("Operation bei geschlossener Datenmenge nicht ausführbar."));

        TempDataFolder fresh(kNew, false);
        // The same window downloads again, now from a valid table.
        server.writeFile("korvan2020data/Mgr.ADT", fileContent(fresh.file("Mgr.ADT")));
        clickDownload();
        // The error count stays at 2: the repairing download reports nothing.
        QCOMPARE(w.errors.size(), 2);
        QVERIFY(w.module()->mgr1t.active());
        QCOMPARE(w.module()->mgr1t.RecordCount(), 2);
    }

    void exportLeavesTheCursorsOnTheLastRecord()
    {
        WindowFixture w(kOld);
        TForm3 *f = w.form();
        int windows = 0;
        // The progress object is found by type under SMImportFromDataSet5. Its shown signal lets
        // the slot send input while the export runs.
        connect(w.module()->SMImportFromDataSet5->findChild<ImportProgress *>(), &ImportProgress::shown, this, [&] {
            ++windows;
            // The window takes no input while the export walks mgr1t.
            QTest::keyClick(f->Edit1, Qt::Key_F9);
            QTest::keyClick(f->Edit1, Qt::Key_Up);
            // A second click on Export during the export must not start another, which windows ==
            // 1 confirms.
            QTest::mouseClick(f->Button1, Qt::LeftButton);
        });
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        QVERIFY(w.errors.isEmpty());
        QCOMPARE(windows, 1);
        QVERIFY(f->Edit2->isHidden());
        QCOMPARE(dbfRecords(w.data().file("mgr.dbf")), 3);
        // The export leaves mgr1t past its end, on OLD3, and Edit2 and mgr3t follow that record.
        QCOMPARE(w.module()->mgr1tRUFZEICHEN.AsString(), QStringLiteral("OLD3"));
        QVERIFY(w.module()->mgr1t.Eof());
        QCOMPARE(f->Edit2->text(), QStringLiteral("OLD3"));
        QCOMPARE(w.module()->mgr3tMANAGER.AsString(), QStringLiteral("M2"));
        QCOMPARE(f->Label1->text(), QStringLiteral("3 records included"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));
        // A second export holds one copy, not two.
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        // Still three records after a second export, so it replaced the file rather than appending
        // to it.
        QCOMPARE(dbfRecords(w.data().file("mgr.dbf")), 3);
    }

    void exportRefusedWhileAnotherProgramHoldsTheFile()
    {
        WindowFixture w(kOld);
        TForm3 *f = w.form();
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        QCOMPARE(dbfRecords(w.data().file("mgr.dbf")), 3);
        const QByteArray before = fileContent(w.data().file("mgr.dbf"));

        ChildProcess holder;
        // The Python child takes a shared flock on mgr.dbf, prints "locked" and then blocks on
        // stdin. The wait below for that line makes sure the lock is held before the click.
        holder.process.start(systemPython(), {"-c", "import fcntl, sys\nf = open(sys.argv[1], 'rb')\nfcntl.flock(f, fcntl.LOCK_SH)\n"
                                                    "print('locked', flush=True)\nsys.stdin.readline()",
                                              w.data().file("mgr.dbf")});
        QVERIFY(holder.process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(holder.process.canReadLine(), 30000);
        int windows = 0;
        connect(w.module()->SMImportFromDataSet5->findChild<ImportProgress *>(), &ImportProgress::shown, this, [&] { ++windows; });
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        // The refusal comes before the progress window (windows stays 0) and leaves the file
        // untouched. The one error names mgr.dbf.
        QCOMPARE(w.errors.size(), 1);
        QVERIFY2(w.errors.first().contains("mgr.dbf"), qPrintable(w.errors.first()));
        QCOMPARE(windows, 0);
        QCOMPARE(fileContent(w.data().file("mgr.dbf")), before);

        holder.process.write("done\n");
        QVERIFY(holder.process.waitForFinished(10000));
        // Once the lock is released, the same button succeeds with no new error and the file still
        // holds three records.
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        QCOMPARE(w.errors.size(), 1);
        QCOMPARE(windows, 1);
        QCOMPARE(dbfRecords(w.data().file("mgr.dbf")), 3);
    }
};

int main(int argc, char **argv)
{
    // main is written out rather than using QTEST_MAIN so the screen setup runs before
    // QApplication is constructed.
    useOffscreenScreen();
    QApplication app(argc, argv);
    TestExchange test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exchange.moc"
