// Adding, changing, deleting and date-stamping records from the keyboard, the input states, the
// failure rules, and that nothing stored or typed is lost (a killed program, a busy table).

#include "DBGrid.h"
#include "DateText.h"
#include "KeySender.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "TableDef.h"
#include "Unit1.h"
#include "Unit3.h"
#include "UpperEdit.h"
#include "ChildProcess.h"
#include "WindowFixture.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QtTest>

using namespace korvan;
using namespace korvan::test;

namespace {

// Fields are call, manager, note and date in day.month.year form; W1ABC has no date, which shows
// whether a command stamps only the record it should.
const QList<ManagerRow> kRows = {
    {"DL1ABC", "DL5XX", "Old note", "01.01.2020"},
    {"DL1XYZ", "DL5XX", "", "02.02.2020"},
    {"W1ABC", "K1MGR", "", ""},
};

// Runs the quick search as a user does: the search field gets focus, is emptied, and takes the
// typed text and Enter.
void search(const QString &text)
{
    Form3->Edit1->setFocus();
    Form3->Edit1->clear();
    type(text);
    press(Qt::Key_Return);
}

// Every record of the table in record order, as "call|manager|note|date".
QStringList tableRows(const QString &folder)
{
    // Reads the table file directly, bypassing the window's cursors, so the result is what is
    // stored on disk.
    SqliteDb db;
    const TableDef &def = managerTableDef();
    // Whether the table is encrypted comes from its definition, and the password from the folder's
    // own settings.
    db.open(QDir(folder).filePath(def.fileName), def.encrypted, Settings::load(folder).tablePassword, def.fileName);
    // Ordering by rowid gives the order of storing, so last() is the newest appended record and
    // first() is the first row of kRows. The date column is double-quoted as an identifier.
    Query q(db, "SELECT RUFZEICHEN, MANAGER, HINWEIS, \"date\" FROM mgr ORDER BY rowid");
    QStringList rows;
    while (q.step()) {
        QStringList fields;
        for (int i = 0; i < 4; ++i)
            fields << q.column(i, FieldType::Text).toString();
        rows << fields.join(u'|');
    }
    return rows;
}


} // namespace

class TestMaintenance : public QObject {
    Q_OBJECT

private slots:
    // The German default locale is set once for the whole run, before any test builds a window.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("de_DE"))); }

    void appendAfterASearchOffersTheSearchedText()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        // The typed compound is rewritten to W1ABC/DL, and that rewritten text is what F9 offers.
        search("dl/w1abc");
        press(Qt::Key_F9);
        QVERIFY(f->Edit2->isVisible() && f->Edit3->isVisible() && f->Edit4->isVisible());
        QCOMPARE(f->Edit2->text(), QStringLiteral("W1ABC/DL"));
        QCOMPARE(f->Edit3->text(), QString());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit3));
        // The append button becomes the default, so Enter in the editors appends instead of
        // searching.
        QVERIFY(f->mgrappendbutton->isDefault() && !f->quicksearchbutton->isDefault());
        type("k1mgr");
        press(Qt::Key_Tab);
        type("via dl");
        press(Qt::Key_Return);
        // The manager and the note were typed in lower case and are stored in capitals; the date
        // is stamped with today.
        QCOMPARE(tableRows(w.data().path()).last(), "W1ABC/DL|K1MGR|VIA DL|" + todayText());
        QVERIFY(f->Edit2->isHidden() && f->quicksearchbutton->isDefault() && !f->mgrappendbutton->isDefault());
        // After an append, the label shows the bare count, while an unchanged edit leaves the
        // longer "records included" text in place.
        QCOMPARE(f->Label1->text(), QStringLiteral("4")); // the bare count
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));
        // mgr1t stands on the new record; the right grid lists its manager's calls.
        QCOMPARE(w.module()->mgr1tRUFZEICHEN.AsString(), QStringLiteral("W1ABC/DL"));
        QCOMPARE(w.module()->mgr3tMANAGER.AsString(), QStringLiteral("K1MGR"));
    }

    // A call sign added or changed by hand is stored the way the search looks for it, so typing
    // the same text finds it exactly: the longer part leads, a third part is dropped.
    void callSignsAreStoredTheWayTheSearchFindsThem()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        // With no search before it, Edit2 may hold the current record's call, so it is cleared
        // before typing.
        press(Qt::Key_F9);
        f->Edit2->setFocus();
        f->Edit2->clear();
        type("3b8/ok1bil");
        f->Edit3->setFocus();
        type("ok1bil");
        press(Qt::Key_Return);
        // "3b8/ok1bil" is stored with the longer part first; the empty note leaves the third field
        // empty.
        QCOMPARE(tableRows(w.data().path()).last(), "OK1BIL/3B8|OK1BIL||" + todayText());
        search("3B8/OK1BIL");
        QCOMPARE(w.beeps, 0);
        QCOMPARE(w.module()->mgr1tRUFZEICHEN.AsString(), QStringLiteral("OK1BIL/3B8"));

        // Ctrl+F9 edits the record just stored; only the call is changed, so the manager OK1BIL
        // stays.
        press(Qt::Key_F9, Qt::ControlModifier);
        f->Edit2->setFocus();
        f->Edit2->clear();
        type("hb0/wb8bhn/p");
        press(Qt::Key_Return);
        // The edit rewrites the same row in place, so it is still last by rowid; the third part /P
        // is dropped.
        QCOMPARE(tableRows(w.data().path()).last(), "WB8BHN/HB0|OK1BIL||" + todayText());
        search("HB0/WB8BHN/P");
        QCOMPARE(w.beeps, 0);
        QCOMPARE(w.module()->mgr1tRUFZEICHEN.AsString(), QStringLiteral("WB8BHN/HB0"));
        QVERIFY(w.errors.isEmpty());
    }

    void appendedRecordBeforeTheRightGridsRowIsShown()
    {
        WindowFixture w({{"DL1XYZ", "DL5XX", "", ""}, {"DL2XYZ", "DL5XX", "", ""}, {"W1ABC", "K1MGR", "", ""}});
        press(Qt::Key_F9);
        // F9 puts the focus on Edit3, so Edit2 is set directly and the typed manager goes to
        // Edit3.
        w.form()->Edit2->setText("DL0AAA");
        type("DL5XX");
        press(Qt::Key_Return);
        w.form()->XDBGrid2->gridModel()->refresh();
        QStringList calls;
        for (int r = 0; r < w.form()->XDBGrid2->model()->rowCount(); ++r)
            calls << w.form()->XDBGrid2->model()->index(r, 0).data().toString();
        // DL0AAA sorts before the rows already listed for DL5XX and is shown first.
        QCOMPARE(calls, (QStringList{"DL0AAA", "DL1XYZ", "DL2XYZ"}));
    }

    void appendWithEmptyEditorsAndALongCallSign()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        press(Qt::Key_F9);
        // Enter with every editor empty still stores a record: empty fields plus today's date.
        press(Qt::Key_Return);
        QCOMPARE(tableRows(w.data().path()).last(), "|||" + todayText());

        press(Qt::Key_F9);
        f->Edit2->setFocus();
        f->Edit2->clear();
        type("ABCDEFGHIJKLMNOPQ"); // 17 characters
        press(Qt::Key_Return);
        // Seventeen typed characters are stored cut to the first fifteen.
        QCOMPARE(tableRows(w.data().path()).last(), "ABCDEFGHIJKLMNO|||" + todayText());
        press(Qt::Key_F9, Qt::ControlModifier); // the editors show the text as typed
        QCOMPARE(f->Edit2->text(), QStringLiteral("ABCDEFGHIJKLMNOPQ"));
    }

    void editAndSaveWithoutChangesRewritesOnlyTheDate()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        search("DL1ABC");
        press(Qt::Key_F9, Qt::ControlModifier);
        QVERIFY(f->mgreditbutton->isDefault() && f->Edit4->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit3));
        press(Qt::Key_Return);
        // Saving without changes keeps the call, the manager and the note, and rewrites only the
        // date.
        QCOMPARE(tableRows(w.data().path()).first(), "DL1ABC|DL5XX|Old note|" + todayText());
        QVERIFY(f->Edit2->isHidden() && f->quicksearchbutton->isDefault() && !f->mgreditbutton->isDefault());
        QCOMPARE(f->Label1->text(), QStringLiteral("3 records included")); // untouched

        // A change of manager moves the record to its new manager's list.
        press(Qt::Key_F9, Qt::ControlModifier);
        f->Edit3->clear();
        type("k1mgr");
        press(Qt::Key_Return);
        // Lower-case input is stored in capitals here as well.
        QCOMPARE(tableRows(w.data().path()).first(), "DL1ABC|K1MGR|Old note|" + todayText());
    }

    void setActualChangesOnlyTheDate()
    {
        WindowFixture w(kRows);
        search("DL1XYZ");
        // Ctrl+D stamps the current record: only DL1XYZ's date changes, and W1ABC stays undated.
        press(Qt::Key_D, Qt::ControlModifier);
        const QStringList rows = tableRows(w.data().path());
        QCOMPARE(rows, (QStringList{"DL1ABC|DL5XX|Old note|01.01.2020", "DL1XYZ|DL5XX||" + todayText(), "W1ABC|K1MGR||"}));
        QVERIFY(w.form()->Edit2->isHidden());
    }

    void deleteMovesToTheFollowingRecord()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        search("DL1ABC");
        press(Qt::Key_F9, Qt::ControlModifier);
        // Ctrl+Delete removes DL1ABC, and the current record moves to DL1XYZ, which follows it in
        // record order.
        press(Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(tableRows(w.data().path()).size(), 2);
        QCOMPARE(f->Edit2->text(), QStringLiteral("DL1XYZ"));
        QVERIFY(f->Edit2->isHidden());
        QCOMPARE(f->Label1->text(), QStringLiteral("2"));
        QVERIFY(f->mgreditbutton->isDefault()); // the flags are not touched
        // Ctrl+S resets the editor state before the next search.
        press(Qt::Key_S, Qt::ControlModifier);
        search("W1ABC");
        press(Qt::Key_Delete, Qt::ControlModifier); // the last: the new last record
        QCOMPARE(w.module()->mgr1tRUFZEICHEN.AsString(), QStringLiteral("DL1XYZ"));
    }

    // Once the last record is deleted, a search finds nothing: a beep, both grids empty, no
    // error about a record that is gone.
    void searchAfterTheLastRecordWasDeleted()
    {
        WindowFixture w({{"ONLY1", "M", "", ""}});
        search("ONLY1");
        // Deleting the only record leaves the table file with no rows.
        press(Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(tableRows(w.data().path()).isEmpty());
        QVERIFY(w.errors.isEmpty());
        const int beeps = w.beeps;
        search("ONLY1");
        QVERIFY2(w.errors.isEmpty(), qPrintable(w.errors.join(u'\n')));
        // The second search must miss with exactly one more beep.
        QCOMPARE(w.beeps, beeps + 1);
        QVERIFY(w.module()->mgr2t.isEmpty());
        w.form()->XDBGrid1->gridModel()->refresh();
        QCOMPARE(w.form()->XDBGrid1->model()->rowCount(), 0);
        QCOMPARE(rightGrid(w.form()), QStringList());
    }

    void searchCommandAndModifiedEnter()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        press(Qt::Key_F9);
        type("X");
        // Ctrl+Return and Shift+Return are ignored in the editors, so the X typed into Edit3 is
        // not stored, as the unchanged count of three shows.
        press(Qt::Key_Return, Qt::ControlModifier);
        press(Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(tableRows(w.data().path()).size(), 3);
        press(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(f->Edit2->isHidden() && f->Edit3->isHidden() && f->Edit4->isHidden());
        QCOMPARE(f->Edit1->text(), QString());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));
        QVERIFY(f->quicksearchbutton->isDefault());
        // After Ctrl+S the search button is the default as well, and Enter searches instead of
        // appending.
        QVERIFY(f->mgrappendbutton->isDefault()); // keeps its flag; the search comes first
        type("W1ABC");
        press(Qt::Key_Return);
        QCOMPARE(LastSearchText, QStringLiteral("W1ABC"));
        QCOMPARE(tableRows(w.data().path()).size(), 3);
    }

    void tabToTheCoveredAppendButtonStoresACopy()
    {
        WindowFixture w(kRows);
        search("DL1XYZ");
        // Tab moves the focus from the search field to the append button even while the editors
        // are hidden.
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.form()->mgrappendbutton));
        press(Qt::Key_Return);
        // Pressing it appends a copy of the current record DL1XYZ, stamped with today's date.
        QCOMPARE(tableRows(w.data().path()).last(), "DL1XYZ|DL5XX||" + todayText());
    }

    void appendThenEditStoresANewRecord()
    {
        WindowFixture w(kRows);
        press(Qt::Key_F9);
        // F9 and then Ctrl+F9 set both the append and the edit flag.
        press(Qt::Key_F9, Qt::ControlModifier);
        QVERIFY(w.form()->mgrappendbutton->isDefault() && w.form()->mgreditbutton->isDefault());
        type("NEWMGR");
        press(Qt::Key_Return);
        // With both flags set, Enter stores a new fourth record, and the first record is left as
        // it was.
        QCOMPARE(tableRows(w.data().path()).size(), 4);
        QCOMPARE(tableRows(w.data().path()).first(), QStringLiteral("DL1ABC|DL5XX|Old note|01.01.2020"));
    }

    void emptyTable()
    {
        WindowFixture w;
        press(Qt::Key_Delete, Qt::ControlModifier);
        // Deleting on an empty table gives this one error and changes nothing.
        QCOMPARE(w.errors, QStringList{"Operation bei leerer Datenmenge nicht ausführbar."});
        // On an empty table, Ctrl+D inserts a record of empty fields with today's date.
        press(Qt::Key_D, Qt::ControlModifier); // Set Actual inserts a record
        QCOMPARE(tableRows(w.data().path()), QStringList{"|||" + todayText()});
        w.module()->mgr1t.Delete();
        // Ctrl+F9 followed by Enter on the table, emptied again, inserts rather than failing.
        press(Qt::Key_F9, Qt::ControlModifier); // edit and save inserts as well
        type("MGR");
        press(Qt::Key_Return);
        QCOMPARE(tableRows(w.data().path()), QStringList{"|MGR||" + todayText()});
    }

    void closedCursorsFail()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        w.module()->mgr1t.close();
        press(Qt::Key_F9);
        type("MGR");
        press(Qt::Key_Return);
        // Every command on the closed cursor fails with this error.
        QCOMPARE(w.errors.value(0), QStringLiteral("Operation bei geschlossener Datenmenge nicht ausführbar."));
        QVERIFY(f->Edit2->isVisible() && f->mgrappendbutton->isDefault()); // ended at the failing step
        for (auto key : {std::pair{Qt::Key_Delete, Qt::ControlModifier}, std::pair{Qt::Key_D, Qt::ControlModifier}})
            press(key.first, key.second);
        // The failed append, then Ctrl+Delete and Ctrl+D, give one error each: three in all.
        QCOMPARE(w.errors.size(), 3);
    }

    // A record is on disk when the store returns: a program killed right after finds it.
    void killedRightAfterStoring_data()
    {
        // The expected row is matched by prefix, because its date is whatever day the test runs.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("stored");
        QTest::newRow("append") << "append" << "KILL1|KILLMGR||";
        QTest::newRow("save") << "save" << "DL1ABC|DL5XX|SAVED NOTE|";
    }
    void killedRightAfterStoring()
    {
        QFETCH(QString, mode);
        QFETCH(QString, stored);
        // No window is built here; the helper works on the folder by itself.
        TempDataFolder data(kRows);
        ChildProcess child;
        child.process.start(QStringLiteral(KORVAN_HELPER_DIR "/store_and_wait"), {data.path(), mode});
        QVERIFY(child.process.waitForStarted());
        // The wait ends on a line or when the helper exits; if it exits without a line, readLine
        // gives an empty result and the comparison fails.
        QTRY_VERIFY_WITH_TIMEOUT(child.process.canReadLine() || child.process.state() == QProcess::NotRunning, 30000);
        QCOMPARE(child.process.readLine().trimmed(), QByteArray("stored"));
        // Killed right after reporting "stored", with no chance to shut down, so only data already
        // on disk can pass the check.
        child.process.kill();
        QVERIFY(child.process.waitForFinished(5000));
        // The table is read again from the file after the kill.
        const QStringList rows = tableRows(data.path());
        QVERIFY2(std::any_of(rows.begin(), rows.end(), [&](const QString &r) { return r.startsWith(stored); }),
                 qPrintable(rows.join(u' ')));
    }

    // Another program holding the table busy: the command waits briefly, fails with a clear error,
    // keeps the input, and Enter stores it once the other program is done.
    void busyTableKeepsTheInput()
    {
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        press(Qt::Key_F9);
        type("BUSYMGR");
        ChildProcess holder;
        holder.process.start(QStringLiteral(KORVAN_HELPER_DIR "/hold_table"), {w.data().path()});
        QVERIFY(holder.process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(holder.process.canReadLine(), 30000);
        // The helper prints "locked" once it holds the table; Enter is pressed only after that.
        QCOMPARE(holder.process.readLine().trimmed(), QByteArray("locked"));

        QElapsedTimer waited;
        waited.start();
        press(Qt::Key_Return);
        // The store gives up within a bounded time instead of waiting for the other program.
        QVERIFY(waited.elapsed() < 15000); // bounded
        QCOMPARE(w.errors.size(), 1);
        // The error names the cursor and says another program holds the table.
        QVERIFY2(w.errors.first().startsWith("mgr1t: ") && w.errors.first().contains("another program"), qPrintable(w.errors.first()));
        QVERIFY(f->Edit3->isVisible());
        // The typed manager is still in the editor after the failure.
        QCOMPARE(f->Edit3->text(), QStringLiteral("BUSYMGR"));

        // The helper is told to release the table and must exit before the retry.
        holder.process.write("done\n");
        QVERIFY(holder.process.waitForFinished(10000));
        press(Qt::Key_Return);
        QCOMPARE(w.errors.size(), 1);
        // The same input is stored on the second Enter, with no new error; the call is empty
        // because no search came before F9.
        QVERIFY(tableRows(w.data().path()).last().startsWith("|BUSYMGR||"));
        QVERIFY(f->Edit3->isHidden());
    }
};

int main(int argc, char **argv)
{
    useOffscreenScreen();
    QApplication app(argc, argv);
    TestMaintenance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_maintenance.moc"
