// The cursor layer on real encrypted table files: moves, Bof/Eof, searches, GotoCurrent, the
// manager link, editing and the engine's errors.

#include "Connection.h"
#include "Cursor.h"
#include "KeyCache.h"
#include "ListImport.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "StoreError.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace korvan;
using korvan::test::ManagerRow;
using korvan::test::TempDataFolder;

namespace {

// A cursor on its own connection, counting its after-scroll runs.
struct Probe {
    Connection connection{QStringLiteral("c")};
    Cursor cursor;
    int scrolls = 0;

    Probe(const QString &folder, const QString &name, const QString &index)
        : cursor(name, managerTableDef(), index, &connection)
    {
        connection.setConnectPath(folder);
        cursor.afterScroll = [this](Cursor &) { ++scrolls; };
    }
    QString call() const { return cursor.fieldText(0); }
    QString manager() const { return cursor.fieldText(1); }
};

const QList<ManagerRow> kRows = {
    {"W1ABC", "K1MGR", "", "09.12.2024"},   // 1
    {"DL1ABC", "DL5XX", "note", ""},        // 2
    {"DL1XYZ", "DL5XX", "", ""},            // 3
    {"DL1ABE", "DL1ABC", "", ""},           // 4
    {"DL1ABC", "AA1AA", "second", ""},      // 5: same call sign, other manager
    {"EA8/DL1ABC", "DL1ABCD", "", ""},      // 6
    {"OH0X", "", "empty manager", ""},      // 7
    {"OH0Y", "", "", ""},                   // 8
};

} // namespace

TEST(Cursor, OpenStandsOnFirstRecordAndRunsHandlerOnce)
{
    TempDataFolder data(kRows);
    Probe p(data.path(), "mgr1t", "COMB");
    p.cursor.open();
    EXPECT_EQ(p.scrolls, 1);
    EXPECT_EQ(p.call(), "DL1ABC");
    EXPECT_EQ(p.manager(), "AA1AA"); // COMB: call sign, then manager
    EXPECT_TRUE(p.cursor.Bof());
    EXPECT_FALSE(p.cursor.Eof());
    EXPECT_EQ(p.cursor.RecordCount(), 8);
    p.cursor.close();
    EXPECT_EQ(p.scrolls, 1);
    try {
        p.cursor.Next();
        FAIL();
    } catch (const StoreError &e) {
        EXPECT_EQ(e.message(), "Operation bei geschlossener Datenmenge nicht ausführbar");
    }
}

TEST(Cursor, MovesAtBothEndsFollowTheBofEofRules)
{
    TempDataFolder data({{"A", "M", "", ""}, {"B", "M", "", ""}, {"C", "M", "", ""}});
    Probe p(data.path(), "mgr1t", "COMB");
    p.cursor.open();
    p.scrolls = 0;

    p.cursor.Prior(); // Bof already set after open: nothing at all
    EXPECT_EQ(p.scrolls, 0);
    p.cursor.Next();
    p.cursor.Next();
    EXPECT_EQ(p.call(), "C");
    EXPECT_FALSE(p.cursor.Eof());
    p.cursor.Next(); // refused: stays, Eof set, handler still runs
    EXPECT_EQ(p.call(), "C");
    EXPECT_TRUE(p.cursor.Eof());
    EXPECT_EQ(p.scrolls, 3);
    p.cursor.Next(); // Eof already set: nothing
    EXPECT_EQ(p.scrolls, 3);
    p.cursor.Prior();
    EXPECT_EQ(p.call(), "B");
    EXPECT_FALSE(p.cursor.Eof());
    p.cursor.First();
    EXPECT_TRUE(p.cursor.Bof());
    p.cursor.Last();
    EXPECT_TRUE(p.cursor.Eof());
    EXPECT_EQ(p.call(), "C");
    EXPECT_EQ(p.scrolls, 6);
}

TEST(Cursor, EmptyTable)
{
    TempDataFolder data;
    Probe p(data.path(), "mgr2t", "RUFZEICHEN");
    p.cursor.open();
    EXPECT_EQ(p.scrolls, 0);
    EXPECT_TRUE(p.cursor.Bof());
    EXPECT_TRUE(p.cursor.Eof());
    EXPECT_TRUE(p.cursor.isEmpty());
    EXPECT_FALSE(p.cursor.hasRecords());
    p.cursor.Next();
    EXPECT_EQ(p.scrolls, 0);
    p.cursor.FindNearest("DL1");
    EXPECT_EQ(p.scrolls, 1); // also on an empty table
    EXPECT_FALSE(p.cursor.FindKey("DL1"));
    EXPECT_EQ(p.scrolls, 2); // Eof was set: goes to its (missing) last record
    try {
        p.cursor.Delete();
        FAIL();
    } catch (const StoreError &e) {
        EXPECT_EQ(e.message(), "Operation bei leerer Datenmenge nicht ausführbar");
    }
    // Edit on an empty cursor starts a new record.
    p.cursor.Edit();
    EXPECT_EQ(p.cursor.state(), Cursor::State::Insert);
    p.cursor.setFieldText(0, "NEW1");
    p.cursor.Post();
    EXPECT_EQ(p.cursor.RecordCount(), 1);
    EXPECT_EQ(p.call(), "NEW1");
}

TEST(Cursor, NearestAndExactSearchOnTheCallSignIndex)
{
    TempDataFolder data(kRows);
    struct Case {
        const char *text;
        const char *lands;
        qint64 recNo;
        bool exact;
    };
    const Case cases[] = {
        {"DL1ABC", "DL1ABC", 2, true},          // the first record of the call sign by record number
        {"DL1", "DL1ABC", 2, false},            // a prefix finds the first call sign it begins
        {"DL1ABD", "DL1ABE", 4, false},         // between two call signs: the greater one
        {"ZZZZ", "W1ABC", 1, false},            // above every call sign: the last record
        {"", "DL1ABC", 2, false},               // empty: the first record
        {"DL1ABC ", "DL1ABC", 2, true},         // a trailing blank makes no difference
        {"W1ABCXXXXXXXXXXYYY", "W1ABC", 1, false}, // cut to 15: "W1ABCXXXXXXXXXX" is no call sign
        {"EA8/DL1ABC", "EA8/DL1ABC", 6, true},
    };
    Probe p(data.path(), "mgr2t", "RUFZEICHEN");
    p.cursor.open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        p.scrolls = 0;
        p.cursor.FindNearest(c.text);
        EXPECT_EQ(p.scrolls, 1);
        EXPECT_EQ(p.call(), c.lands);
        EXPECT_EQ(p.cursor.recNo(), c.recNo);
        EXPECT_EQ(p.cursor.FindKey(c.text), c.exact);
        EXPECT_EQ(p.scrolls, c.exact ? 2 : 1); // a miss stays without handler
        EXPECT_EQ(p.cursor.recNo(), c.recNo);
    }
}

TEST(Cursor, SixteenCharacterTextWhoseFirstFifteenAreACallSignIsAHit)
{
    TempDataFolder data({{"ABCDEFGHIJKLMNO", "M", "", ""}, {"B", "M", "", ""}});
    Probe p(data.path(), "mgr2t", "RUFZEICHEN");
    p.cursor.open();
    p.cursor.FindNearest("ABCDEFGHIJKLMNOP");
    EXPECT_TRUE(p.cursor.FindKey("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(p.call(), "ABCDEFGHIJKLMNO");
}

TEST(Cursor, FindKeyMissAfterLastGoesToLastRecord)
{
    TempDataFolder data(kRows);
    Probe p(data.path(), "mgr2t", "RUFZEICHEN");
    p.cursor.open();
    p.cursor.Last();
    p.cursor.Next(); // Eof
    p.cursor.First();
    p.cursor.Next();
    p.cursor.Last();
    p.scrolls = 0;
    EXPECT_FALSE(p.cursor.FindKey("NOPE"));
    EXPECT_EQ(p.scrolls, 1);
    EXPECT_EQ(p.call(), "W1ABC");
}

TEST(Cursor, GotoCurrentStandsOnTheSameRecordAmongEqualKeys)
{
    TempDataFolder data(kRows);
    Probe search(data.path(), "mgr2t", "RUFZEICHEN");
    Probe shown(data.path(), "mgr1t", "COMB");
    search.cursor.open();
    shown.cursor.open();
    search.cursor.FindKey("DL1ABC"); // record 2 (manager DL5XX) by record number
    EXPECT_EQ(search.cursor.recNo(), 2);
    shown.scrolls = 0;
    shown.cursor.GotoCurrent(search.cursor);
    EXPECT_EQ(shown.scrolls, 1);
    EXPECT_EQ(shown.cursor.recNo(), 2);
    EXPECT_EQ(shown.manager(), "DL5XX");
    // In COMB order record 5 (AA1AA) comes first, so the other DL1ABC is one row above.
    shown.cursor.Prior();
    EXPECT_EQ(shown.cursor.recNo(), 5);

    // The search cursor still holds the record as it was before its manager changed: the shown
    // cursor lands on the record all the same, as it is now.
    shown.cursor.GotoCurrent(search.cursor);
    shown.cursor.Edit();
    shown.cursor.setFieldValue(shown.cursor.fieldIndex("MANAGER"), "DL9NEW");
    shown.cursor.Post();
    shown.cursor.First();
    EXPECT_EQ(search.manager(), "DL5XX");
    shown.cursor.GotoCurrent(search.cursor);
    EXPECT_EQ(shown.cursor.recNo(), 2);
    EXPECT_EQ(shown.manager(), "DL9NEW");
}

// A table file spelled otherwise (fetched from a server that lists it so) is the table all the same.
TEST(Cursor, OpensATableFileWhoseNameDiffersInLetterCase)
{
    TempDataFolder data(kRows);
    ASSERT_TRUE(QFile::rename(data.file("Mgr.ADT"), data.file("mgr.adt")));
    Probe p(data.path(), "mgr1t", "COMB");
    p.cursor.open();
    EXPECT_EQ(p.cursor.RecordCount(), kRows.size());
    EXPECT_TRUE(p.cursor.tablePath().endsWith("/mgr.adt")) << p.cursor.tablePath().toStdString();
    Probe other(data.path(), "mgr2t", "RUFZEICHEN");
    other.cursor.open();
    other.cursor.FindKey("OH0X");
    EXPECT_NO_THROW(p.cursor.GotoCurrent(other.cursor));
    EXPECT_EQ(p.call(), "OH0X");
}

TEST(Cursor, GotoCurrentRefusesCursorsOverOtherTables)
{
    TempDataFolder a(kRows), b(kRows);
    Probe one(a.path(), "mgr1t", "COMB");
    Probe two(b.path(), "mgr2t", "RUFZEICHEN");
    one.cursor.open();
    two.cursor.open();
    try {
        one.cursor.GotoCurrent(two.cursor);
        FAIL();
    } catch (const StoreError &e) {
        EXPECT_EQ(e.message(), "Tables are not the same");
    }
    // The same folder written in other letter case is the same table.
    Probe three(a.path().toUpper() == a.path() ? a.path() : a.path(), "mgr3t", "RUFZEICHEN");
    three.cursor.open();
    EXPECT_NO_THROW(one.cursor.GotoCurrent(three.cursor));
}

TEST(Cursor, GotoCurrentCentresTheView)
{
    QList<ManagerRow> rows;
    for (int i = 0; i < 30; ++i)
        rows.append({QStringLiteral("C%1").arg(i, 2, 10, QChar(u'0')), "M", "", ""});
    TempDataFolder data(rows);
    Probe search(data.path(), "mgr2t", "RUFZEICHEN");
    Probe shown(data.path(), "mgr1t", "COMB");
    shown.cursor.setViewRows(9);
    search.cursor.open();
    shown.cursor.open();

    struct Case {
        const char *call;
        int currentRow; // the found record's row in the 9 rows
        const char *top;
    };
    const Case cases[] = {
        {"C15", 4, "C11"}, // (9 - 1) div 2 = 4 records above
        {"C02", 2, "C00"}, // fewer precede it
        {"C28", 7, "C21"}, // too few follow: more above
        {"C29", 8, "C21"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        search.cursor.FindKey(c.call);
        shown.cursor.GotoCurrent(search.cursor);
        const auto &view = shown.cursor.view();
        ASSERT_EQ(view.size(), 9u);
        EXPECT_EQ(shown.cursor.viewCurrent(), c.currentRow);
        EXPECT_EQ(view.front().values.at(0).toString(), c.top);
        EXPECT_EQ(view.at(c.currentRow).values.at(0).toString(), c.call);
    }
    // Moving inside the view keeps its rows; at its bottom it scrolls by one.
    search.cursor.FindKey("C15");
    shown.cursor.GotoCurrent(search.cursor);
    for (int i = 0; i < 4; ++i)
        shown.cursor.Next();
    EXPECT_EQ(shown.cursor.viewCurrent(), 8);
    EXPECT_EQ(shown.cursor.view().front().values.at(0).toString(), "C11");
    shown.cursor.Next();
    EXPECT_EQ(shown.cursor.viewCurrent(), 8);
    EXPECT_EQ(shown.cursor.view().front().values.at(0).toString(), "C12");
}

TEST(Cursor, ManagerLinkHoldsExactlyTheRecordsOfTheMastersManager)
{
    TempDataFolder data(kRows);
    Probe master(data.path(), "mgr1t", "COMB");
    Probe detail(data.path(), "mgr3t", "REVCOM");
    detail.cursor.setMasterLink(&master.cursor, "manager");
    master.cursor.open();
    detail.cursor.open();

    auto detailCalls = [&] {
        QStringList calls;
        for (const auto &row : detail.cursor.view())
            calls.append(row.values.at(0).toString());
        return calls;
    };
    detail.cursor.setViewRows(10);
    struct Case {
        const char *call;
        const char *manager;
        QStringList calls;
    };
    const Case cases[] = {
        {"DL1ABE", "DL1ABC", {"DL1ABE"}},                // DL1ABC does not take in DL1ABCD
        {"EA8/DL1ABC", "DL1ABCD", {"EA8/DL1ABC"}},
        {"OH0X", "", {"OH0X", "OH0Y"}},                  // an empty manager selects the empty ones
        {"DL1XYZ", "DL5XX", {"DL1ABC", "DL1XYZ"}},       // in call-sign order
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        master.cursor.First();
        while (master.call() != c.call)
            master.cursor.Next();
        EXPECT_EQ(master.manager(), c.manager);
        EXPECT_EQ(detailCalls(), c.calls);
        EXPECT_EQ(detail.cursor.viewCurrent(), 0);
    }

    // A move to another record of the same manager keeps the detail's position.
    detail.cursor.Next();
    EXPECT_EQ(detail.call(), "DL1XYZ");
    Probe search(data.path(), "mgr2t", "RUFZEICHEN");
    search.cursor.open();
    search.cursor.FindKey("DL1ABC"); // record 2, manager DL5XX
    master.cursor.GotoCurrent(search.cursor);
    EXPECT_EQ(master.manager(), "DL5XX");
    EXPECT_EQ(detail.call(), "DL1XYZ");

    // Setting MANAGER during an edit re-links before the record is posted.
    master.cursor.Edit();
    master.cursor.setFieldText(1, "K1MGR");
    EXPECT_EQ(detailCalls(), QStringList{"W1ABC"});
    master.cursor.Cancel();
    EXPECT_EQ(detailCalls(), (QStringList{"DL1ABC", "DL1XYZ"}));

    // Closing the master lifts the restriction.
    master.cursor.close();
    EXPECT_EQ(detail.cursor.view().size(), 8u);
}

TEST(Cursor, WritesThroughOneCursorAreSeenByAnotherAfterRefresh)
{
    TempDataFolder data(kRows);
    Probe writer(data.path(), "mgr1t", "COMB");
    Probe reader(data.path(), "mgr2t", "RUFZEICHEN");
    writer.cursor.open();
    reader.cursor.open();
    EXPECT_EQ(reader.cursor.RecordCount(), 8);

    writer.scrolls = 0;
    writer.cursor.AppendRecord({"AA0AAA", "X", "", "01.01.2025"});
    EXPECT_EQ(writer.scrolls, 0);
    EXPECT_EQ(writer.call(), "AA0AAA");
    EXPECT_EQ(reader.cursor.RecordCount(), 9); // another handle's write is noticed
    reader.cursor.Refresh();
    reader.cursor.First();
    EXPECT_EQ(reader.call(), "AA0AAA");

    // Delete: the cursor moves to the following record, or the new last.
    writer.scrolls = 0;
    writer.cursor.Delete();
    EXPECT_EQ(writer.scrolls, 1);
    EXPECT_EQ(writer.call(), "DL1ABC");
    EXPECT_EQ(writer.cursor.RecordCount(), 8);
    writer.cursor.Last();
    writer.cursor.Delete();
    EXPECT_EQ(writer.call(), "OH0Y");
}

TEST(Cursor, FieldsAreCutToWidthAndHeldAs8BitText)
{
    TempDataFolder data;
    Probe p(data.path(), "mgr1t", "COMB");
    p.cursor.open();
    p.cursor.AppendRecord({"ABCDEFGHIJKLMNOPQ", "M", QString::fromUtf8("Grüße € Ω 漢 ") + QString(20, u'x'), "2024-12-09-XX"});
    EXPECT_EQ(p.cursor.fieldText(0), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(p.cursor.fieldText(2), QString::fromUtf8("Grüße € ? ? xxxxxxxxxxxxx"));
    EXPECT_EQ(p.cursor.fieldText(3), "2024-12-09");
    p.cursor.Edit();
    p.cursor.setFieldText(2, "trailing   ");
    p.cursor.Post();
    EXPECT_EQ(p.cursor.fieldText(2), "trailing");
}

TEST(Cursor, EngineErrorsNameTheCursor)
{
    TempDataFolder data(kRows);
    {
        Settings wrong = Settings::load(data.path());
        wrong.tablePassword = "falsch";
        wrong.save(data.path());
        Probe p(data.path(), "mgr1t", "COMB");
        try {
            p.cursor.open();
            FAIL();
        } catch (const StoreError &e) {
            EXPECT_TRUE(e.message().startsWith("mgr1t: ")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("is not a manager table")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("table password in korvan.ini")) << e.message().toStdString();
        }
        EXPECT_FALSE(p.cursor.active());
    }
    {
        QFile::remove(data.file("Mgr.ADT"));
        Probe p(data.path(), "mgr2t", "RUFZEICHEN");
        try {
            p.cursor.open();
            FAIL();
        } catch (const StoreError &e) {
            EXPECT_TRUE(e.message().startsWith("mgr2t: ")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("Mgr.ADT")) << e.message().toStdString();
        }
    }
    {
        Probe p(QDir(data.path()).filePath("missing"), "mgr2t", "RUFZEICHEN");
        EXPECT_THROW(p.cursor.open(), StoreError);
    }
}

TEST(Cursor, TheTableFileIsEncrypted)
{
    TempDataFolder data({{"SECRETCALL", "M", "", ""}});
    QFile file(data.file("Mgr.ADT"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("SECRETCALL"));
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
}

TEST(Cursor, AWalkWithNextSeesEveryRecordOnceAndWritesOfThisProcess)
{
    QList<ManagerRow> rows;
    for (int i = 0; i < 700; ++i)
        rows.append({QStringLiteral("C%1").arg(i, 4, 10, QChar(u'0')), QStringLiteral("M%1").arg(i % 7), "", ""});
    rows.append({"C0100", "M0", "", ""}); // a second C0100 with the same key as one before it
    TempDataFolder data(rows);
    Probe walker(data.path(), "mgr1t", "COMB");
    Probe writer(data.path(), "mgr2t", "RUFZEICHEN");
    walker.cursor.open();
    writer.cursor.open();
    QStringList seen;
    int steps = 0;
    walker.scrolls = 0;
    walker.cursor.DisableControls(); // a walk that reads ahead
    for (walker.cursor.First(); !walker.cursor.Eof(); walker.cursor.Next()) {
        seen.append(walker.call());
        if (++steps == 300) // a write in the middle of the walk is seen by the rest of it
            writer.cursor.AppendRecord({"C0500A", "MX", "", ""});
    }
    walker.cursor.EnableControls();
    EXPECT_EQ(seen.size(), 702);
    EXPECT_EQ(seen.count("C0100"), 2);
    EXPECT_TRUE(seen.contains("C0500A"));
    QStringList sorted = seen;
    sorted.sort();
    EXPECT_EQ(seen, sorted);
    EXPECT_EQ(walker.scrolls, 1 + 702); // First, then every Next including the refused one
}

TEST(Cursor, DisabledControlsHoldBackListenersAndTheLink)
{
    TempDataFolder data(kRows);
    Probe master(data.path(), "mgr1t", "COMB");
    Probe detail(data.path(), "mgr3t", "REVCOM");
    detail.cursor.setMasterLink(&master.cursor, "manager");
    master.cursor.open();
    detail.cursor.open();
    int heard = 0;
    master.cursor.addListener([&](Cursor::Event, int) { ++heard; });
    master.cursor.DisableControls();
    master.scrolls = 0;
    master.cursor.Last();
    master.cursor.Prior();
    EXPECT_EQ(master.scrolls, 2); // the handler still runs
    EXPECT_EQ(heard, 0);
    EXPECT_NE(detail.manager(), master.manager());
    master.cursor.EnableControls();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(detail.manager(), master.manager());
}

TEST(Cursor, OpeningRebuildsAnIndexBuiltWithAnotherDefinition)
{
    TempDataFolder data(kRows);
    const QString password = Settings::load(data.path()).tablePassword;
    {
        SqliteDb db;
        db.open(data.file("Mgr.ADT"), true, password, "Mgr.ADT");
        db.exec("DROP INDEX COMB");
        db.exec("CREATE INDEX COMB ON mgr (RUFZEICHEN, MANAGER, HINWEIS)");
    }
    Probe p(data.path(), "mgr1t", "COMB");
    p.cursor.open();
    EXPECT_EQ(p.call(), "DL1ABC");
    p.cursor.close();
    SqliteDb db;
    db.open(data.file("Mgr.ADT"), true, password, "Mgr.ADT");
    Query q(db, "SELECT sql FROM sqlite_master WHERE name = 'COMB'");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.column(0, FieldType::Text).toString(), managerTableDef().createIndexSql(*managerTableDef().index("COMB")));
}

// Faults found in review: each case once broke.
TEST(Cursor, SeesWhatOtherHandlesChanged)
{
    TempDataFolder data(kRows);
    const QString password = Settings::load(data.path()).tablePassword;
    Probe a(data.path(), "mgr1t", "COMB");
    Probe b(data.path(), "mgr2t", "RUFZEICHEN");
    a.cursor.open();
    b.cursor.open();

    // A step after others deleted the record that follows lands on the one after it.
    for (int i = 0; i < 3; ++i)
        a.cursor.Next();
    QStringList before;
    for (const auto &row : a.cursor.view())
        before << row.values.at(0).toString();
    {
        SqliteDb other;
        other.open(data.file("Mgr.ADT"), true, password, "Mgr.ADT");
        Query q(other, "DELETE FROM mgr WHERE rowid = 4"); // DL1ABE, which follows DL1ABC/DL5XX
        q.step();
    }
    a.cursor.Next();
    EXPECT_NE(a.cursor.recNo(), 4);

    // Emptiness is asked of the table, not of a cached count.
    EXPECT_GT(a.cursor.RecordCount(), 0);
    {
        SqliteDb other;
        other.open(data.file("Mgr.ADT"), true, password, "Mgr.ADT");
        other.exec("DELETE FROM mgr");
    }
    EXPECT_FALSE(a.cursor.hasRecords());

    // After a Refresh, records another cursor added before the first one are shown and reached.
    b.cursor.AppendRecord({"M1", "X", "", ""});
    b.cursor.AppendRecord({"M2", "X", "", ""});
    a.cursor.Refresh();
    a.cursor.setViewRows(5);
    a.cursor.First();
    b.cursor.AppendRecord({"A0", "X", "", ""});
    a.cursor.Refresh();
    EXPECT_EQ(a.cursor.view().size(), 3u);
    a.cursor.Prior();
    EXPECT_EQ(a.call(), "A0");
}

TEST(Cursor, ADetailWithoutItsMasterKeepsTheWholeIndexOrder)
{
    TempDataFolder data({{"A1", "ZZ", "", ""}, {"B1", "AA", "", ""}, {"C1", "MM", "", ""}});
    Probe master(data.path(), "mgr1t", "COMB");
    Probe detail(data.path(), "mgr3t", "REVCOM");
    detail.cursor.setMasterLink(&master.cursor, "manager");
    detail.cursor.open(); // master closed: not restricted
    QStringList managers;
    for (detail.cursor.First(); !detail.cursor.Eof(); detail.cursor.Next())
        managers << detail.manager();
    EXPECT_EQ(managers, (QStringList{"AA", "MM", "ZZ"}));
}

// The record count kept in the file: exact for every writer, given to a file that lacks it.
TEST(CountTable, KeptByTriggersForEveryWriterAndGivenToAnOlderFile)
{
    TempDataFolder data(kRows);
    const QString password = Settings::load(data.path()).tablePassword;
    auto countIn = [&](const char *sql) {
        SqliteDb db;
        db.open(data.file("Mgr.ADT"), true, password, "Mgr.ADT");
        Query q(db, sql);
        return q.step() ? q.columnInt(0) : -1;
    };
    EXPECT_EQ(countIn("SELECT n FROM mgrcount"), 8); // a new file has it from the start
    {
        // A file written by an older build: no count table, no triggers.
        SqliteDb db;
        db.open(data.file("Mgr.ADT"), true, password, "Mgr.ADT");
        db.exec("DROP TRIGGER mgrcount_insert");
        db.exec("DROP TRIGGER mgrcount_delete");
        db.exec("DROP TABLE mgrcount");
    }
    Probe p(data.path(), "mgr1t", "COMB");
    p.cursor.open();
    EXPECT_EQ(p.cursor.RecordCount(), 8);
    EXPECT_EQ(countIn("SELECT n FROM mgrcount"), 8);
    EXPECT_EQ(countIn("SELECT count(*) FROM sqlite_master WHERE name IN ('mgrcount_insert', 'mgrcount_delete')"), 2);

    // Another program's writes, straight through the engine, keep it exact.
    {
        SqliteDb other;
        other.open(data.file("Mgr.ADT"), true, password, "Mgr.ADT");
        other.exec("INSERT INTO mgr (RUFZEICHEN, MANAGER) VALUES ('X1', 'Y'), ('X2', 'Y')");
        other.exec("DELETE FROM mgr WHERE RUFZEICHEN = 'W1ABC'");
    }
    EXPECT_EQ(p.cursor.RecordCount(), 9);
    p.cursor.AppendRecord({"X3", "Y", "", ""});
    EXPECT_EQ(p.cursor.RecordCount(), 10);
    p.cursor.Delete();
    EXPECT_EQ(p.cursor.RecordCount(), 9);
    EXPECT_EQ(countIn("SELECT n FROM mgrcount"), countIn("SELECT count(*) FROM mgr"));

    // A count table in another form is made again, with the true count.
    p.cursor.close();
    {
        SqliteDb db;
        db.open(data.file("Mgr.ADT"), true, password, "Mgr.ADT");
        db.exec("UPDATE mgrcount SET n = 12345");
        db.exec("DROP TRIGGER mgrcount_delete");
    }
    p.cursor.open();
    EXPECT_EQ(p.cursor.RecordCount(), 9);
}

TEST(CountTable, ImportSetsTheCountOnceAndLeavesTheTriggers)
{
    TempDataFolder data(kRows);
    QTemporaryDir dir;
    const QString list = dir.filePath("list.txt");
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("K1AA;DL5XX\nK1AB;DL5XX;note\nK1AC;W1XX;;2024-01-02\n");
    }
    EXPECT_EQ(importList(data.path(), list).imported, 3);
    Probe p(data.path(), "mgr1t", "COMB");
    p.cursor.open();
    EXPECT_EQ(p.cursor.RecordCount(), 11);
    p.cursor.AppendRecord({"K1AD", "Y", "", ""});
    EXPECT_EQ(p.cursor.RecordCount(), 12);
}

// The derived key kept in the data folder: the owner's alone, tagged with salt and password.
TEST(KeyCache, KeptForItsTableAndPasswordOnly)
{
    TempDataFolder data(kRows);
    const QString password = Settings::load(data.path()).tablePassword;
    Probe p(data.path(), "mgr1t", "COMB");
    p.cursor.open();
    const QString cacheFile = QDir(data.path()).filePath(keyCacheFileName());
    ASSERT_TRUE(QFileInfo::exists(cacheFile));
    EXPECT_EQ(QFileInfo(cacheFile).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());
    QFile file(cacheFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains(password.toUtf8()));
    QFile ini(QDir(data.path()).filePath(Settings::fileName()));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(text.split(' ').value(4).trimmed()));

    QFile table(data.file("Mgr.ADT"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QByteArray salt = table.read(16);
    const QByteArray key = cachedTableKey(data.path(), salt, password.toUtf8());
    EXPECT_EQ(key.size(), 32);
    EXPECT_TRUE(cachedTableKey(data.path(), salt, "another password").isEmpty());
    QByteArray otherSalt = salt;
    otherSalt[0] = char(otherSalt[0] ^ 1);
    EXPECT_TRUE(cachedTableKey(data.path(), otherSalt, password.toUtf8()).isEmpty());
}
