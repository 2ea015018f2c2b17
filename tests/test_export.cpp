// The export of the manager table into "mgr.dbf" without the window: what the file holds as
// dbfread reads it, the date and mapping rules, the counters and exit codes of the command, and
// the record count when the exporting process is killed or its writes fail.

#include "Connection.h"
#include "Cursor.h"
#include "DateText.h"
#include "DbfReadback.h"
#include "DbfTable.h"
#include "ExportCommand.h"
#include "ImportFromDataSet.h"
#include "SqliteDb.h"
#include "StoreError.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTextStream>

#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <sys/resource.h>
#endif

using namespace korvan;
using korvan::test::DbfContents;
using korvan::test::ManagerRow;
using korvan::test::readDbf;
using korvan::test::TempDataFolder;

namespace {

QString g_selfPath;

// Pins the user's locale for one test.
struct LocaleScope {
    explicit LocaleScope(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

const QLocale kGerman(QLocale::German, QLocale::Germany);
const QLocale kUs(QLocale::English, QLocale::UnitedStates);

struct CommandRun {
    int status = -1;
    QString out;
    QString err;
};

CommandRun exportFolder(const QString &folder)
{
    CommandRun r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.status = runExportCommand(folder, out, err);
    return r;
}

// "CALL|MANAGER|NOTE|DATE" for each row, DATE as yyyy-MM-dd or empty.
QStringList rowsOf(const DbfContents &c)
{
    QStringList out;
    for (const QVariantMap &r : c.rows)
        out.append(QStringList{r.value("RUFZEICHEN").toString(), r.value("MANAGER").toString(),
                               r.value("HINWEIS").toString(), r.value("DATUM").toDate().toString(Qt::ISODate)}
                       .join(u'|'));
    return out;
}

// A source cursor over FOLDER's manager table along COMB, and the export table in FOLDER.
struct CopyTables {
    Connection mgr{QStringLiteral("mgr1c")};
    Cursor source{QStringLiteral("mgr1t"), managerTableDef(), QStringLiteral("COMB"), &mgr};
    Connection exp{QStringLiteral("mgrexportconnection")};
    DbfTable target{QStringLiteral("mgrexporttable"), exportTableDef(), &exp};
    explicit CopyTables(const QString &folder)
    {
        mgr.setConnectPath(folder);
        exp.setConnectPath(folder);
    }
};

// The child of the kill test: the export as the command runs it, stopping after STOPAT records
// (in the cursor's after-scroll handler) to print the records added so far, then waiting there
// until it is killed.
int exportUntilKilled(const QString &folder, qint64 stopAt)
{
    CopyTables tables(folder);
    Cursor &source = tables.source;
    DbfTable &target = tables.target;
    target.emptyTable();
    target.open();
    ImportFromDataSet copier;
    copier.setDataSet(&target);
    copier.setSourceDataset(&source);
    copier.setMappings(exportMappings());
    qint64 moves = 0;
    source.afterScroll = [&](Cursor &) {
        if (++moves == stopAt) {
            std::printf("%lld\n", copier.counters().added);
            std::fflush(stdout);
            char line[8];
            while (std::fgets(line, sizeof line, stdin)) // until killed
                ;
        }
    };
    copier.Execute();
    std::printf("done\n");
    return 0;
}

// The child of the write-failure test: the export with the file size limited to LIMIT bytes,
// printing the counters.
int exportWithFileLimit(const QString &folder, qint64 limit)
{
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
    struct rlimit rl = {rlim_t(limit), rlim_t(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
        return 3;
#endif
    QString out, err;
    QTextStream o(&out), e(&err);
    const int status = runExportCommand(folder, o, e);
    std::printf("%s%s", qPrintable(out), qPrintable(err));
    return status;
}

} // namespace

TEST(Export, WritesEveryRecordCutToTheExportWidthsInKeyOrder)
{
    LocaleScope locale(kGerman);
    TempDataFolder data({
        {"DL1ABCDEFGHIJK1", "DL5XXXXXXXXXXX1", "Hinweis mit Überlänge bis 25", "09.12.2024"},
        {"W1AW", "K1MGR", "", "9.12.2024"},
        {"DL1ABCDEFGHIJK2", "DL5XXXXXXXXXXX2", "Hinweis mit Überlänge bis 26", ""},
        {"OH0X", "", "nur Hinweis", "  .  .    "},
    });
    const CommandRun first = exportFolder(data.path());
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, "Added: 4\nUpdated: 0\nDeleted: 0\nErrors: 0\nProcessed: 4\nSkipped: 0\n");

    const QStringList expected = {
        // Two records that differ only beyond the exported widths are both there.
        "DL1ABCDEFGHI|DL5XXXXXXX|Hinweis mit Übe|2024-12-09",
        "DL1ABCDEFGHI|DL5XXXXXXX|Hinweis mit Übe|",
        "OH0X||nur Hinweis|",
        "W1AW|K1MGR||2024-12-09",
    };
    DbfContents c = readDbf(data.file("mgr.dbf"));
    ASSERT_TRUE(c.ok) << c.error.toStdString();
    EXPECT_EQ(rowsOf(c), expected);
    EXPECT_EQ(c.headerRecords, 4);
    EXPECT_EQ(c.fileSize, c.expectedSize());
    EXPECT_EQ(c.date, QDate::currentDate());
    EXPECT_EQ(c.languageDriver, 87);

    // A second export replaces the first.
    EXPECT_EQ(exportFolder(data.path()).status, 0);
    c = readDbf(data.file("mgr.dbf"));
    ASSERT_TRUE(c.ok) << c.error.toStdString();
    EXPECT_EQ(rowsOf(c), expected);
}

TEST(Export, MonthFirstLocaleAndUnreadableDates)
{
    LocaleScope locale(kUs);
    TempDataFolder data({
        {"A1", "M", "", "12/9/2024"},   // the user's own format: 9 December
        {"A2", "M", "", "09.12.2024"},  // "." in the user's order (month first): 12 September
        {"A3", "M", "", "31.02.2024"},  // no such day
        {"A4", "M", "", "2024-12-09"},  // ISO, as written where the short date is not numeric
        {"A5", "M", "", "soon"},
    });
    const CommandRun run = exportFolder(data.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.contains("Added: 3\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Errors: 2\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Processed: 5\n")) << run.out.toStdString();
    const DbfContents c = readDbf(data.file("mgr.dbf"));
    ASSERT_TRUE(c.ok) << c.error.toStdString();
    EXPECT_EQ(rowsOf(c), QStringList({"A1|M||2024-12-09", "A2|M||2024-09-12", "A4|M||2024-12-09"}));
}

TEST(Export, EmptyTableMissingFileAndFatalErrors)
{
    TempDataFolder empty({}, false); // no "mgr.dbf" yet: the command creates it
    const CommandRun run = exportFolder(empty.path());
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("Added: 0\n"));
    const DbfContents c = readDbf(empty.file("mgr.dbf"));
    ASSERT_TRUE(c.ok) << c.error.toStdString();
    EXPECT_EQ(c.headerRecords, 0);
    EXPECT_EQ(c.fileSize, c.expectedSize());

    const CommandRun missing = exportFolder(empty.root() + "/no-such-folder");
    EXPECT_EQ(missing.status, 3);
    EXPECT_FALSE(missing.err.isEmpty());
    EXPECT_TRUE(missing.out.isEmpty());
}

TEST(Export, CopierLeavesSourceAtEndAndOpensAClosedSource)
{
    TempDataFolder data({{"B", "M", "", ""}, {"A", "M", "", ""}, {"C", "M", "", ""}});
    CopyTables tables(data.path());
    Cursor &source = tables.source;
    DbfTable &target = tables.target;
    target.open();
    int scrolls = 0;
    source.afterScroll = [&](Cursor &) { ++scrolls; };

    ImportFromDataSet copier;
    copier.setDataSet(&target);
    copier.setSourceDataset(&source);
    copier.setMappings(exportMappings());
    EXPECT_EQ(copier.dataFormats().dateOrder, shortDateOrder());
    EXPECT_EQ(copier.titleStatus(), "Importing...");
    const ImportCounters c = copier.Execute();
    EXPECT_EQ(c.added, 3);
    EXPECT_TRUE(source.active());
    EXPECT_TRUE(source.Eof());
    EXPECT_EQ(source.fieldText(source.fieldIndex("RUFZEICHEN")), "C");
    EXPECT_GE(scrolls, 3); // every move ran the handler that moves the grids
    EXPECT_EQ(target.recordCount(), 3);

    // A source that cannot be opened: the error comes out of Execute, nothing is written.
    Connection nowhere(QStringLiteral("x"));
    nowhere.setConnectPath(data.root() + "/no-such-folder");
    Cursor broken(QStringLiteral("mgr1t"), managerTableDef(), QStringLiteral("COMB"), &nowhere);
    copier.setSourceDataset(&broken);
    EXPECT_THROW(copier.Execute(), StoreError);
    EXPECT_EQ(target.recordCount(), 3);
}

TEST(Export, DateTextConversion)
{
    struct Case {
        QLocale locale;
        QString text;
        bool ok;
        QDate date; // null: an empty date
    };
    const QList<Case> cases = {
        {kGerman, "", true, {}},
        {kGerman, "  .  .    ", true, {}},
        {kGerman, "1899/12/30", true, {}},
        {kGerman, "18991230", true, {}},
        {kGerman, "09.12.2024", true, {2024, 12, 9}},
        {kGerman, " 9.12.2024 ", true, {2024, 12, 9}},
        {kGerman, "29.02.2024", true, {2024, 2, 29}},
        {kGerman, "29.02.2023", false, {}},
        {kGerman, "09.13.2024", false, {}},
        {kGerman, "32.12.2024", false, {}},
        {kGerman, "09.12.24", false, {}},       // the year has four digits
        {kGerman, "009.12.2024", false, {}},
        {kGerman, "09.1x.2024", false, {}},
        {kGerman, "12/9/2024", false, {}},      // neither the "." form nor the user's own
        {kGerman, "2024-12-09", true, {2024, 12, 9}},
        {kUs, "12/9/2024", true, {2024, 12, 9}},
        {kUs, "09.12.2024", true, {2024, 9, 12}},
        {kUs, "13/9/2024", false, {}},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "12/9/2024", true, {2024, 9, 12}},
        {QLocale(QLocale::Swedish, QLocale::Sweden), "2024-12-09", true, {2024, 12, 9}},
        {QLocale(QLocale::Swedish, QLocale::Sweden), "2024.12.09", true, {2024, 12, 9}},
    };
    for (const Case &c : cases) {
        LocaleScope locale(c.locale);
        ImportDataFormats formats;
        formats.dateOrder = shortDateOrder();
        const ImportDate d = convertImportDate(c.text, formats);
        EXPECT_EQ(d.ok, c.ok) << c.locale.name().toStdString() << " '" << c.text.toStdString() << "'";
        EXPECT_EQ(d.date, c.date) << c.locale.name().toStdString() << " '" << c.text.toStdString() << "'";
    }
}

TEST(Export, MappingLines)
{
    TempDataFolder data;
    CopyTables tables(data.path());
    Cursor &source = tables.source;
    DbfTable &target = tables.target;

    auto names = [&](const QStringList &lines) {
        QStringList out;
        for (const ImportMapping &m : resolveImportMappings(lines, target, source))
            out.append(target.field(m.target).name + "=" + source.field(m.source).name);
        return out;
    };
    struct Case {
        QStringList lines;
        QStringList expected;
    };
    const QList<Case> cases = {
        {exportMappings(), {"RUFZEICHEN=RUFZEICHEN", "MANAGER=MANAGER", "HINWEIS=HINWEIS", "DATUM=date"}},
        {{"  rufzeichen =  Manager ", "Datum=DATE"}, {"RUFZEICHEN=MANAGER", "DATUM=date"}},
        {{"MANAGER=", "HINWEIS=   ", "=RUFZEICHEN", "MANAGER"}, {}},
        {{"NOSUCH=RUFZEICHEN", "HINWEIS=NOSUCH", "MANAGER=a=b"}, {}},
        {{"HINWEIS=HINWEIS=x"}, {}},
        {{}, {"RUFZEICHEN=RUFZEICHEN", "MANAGER=MANAGER", "HINWEIS=HINWEIS"}}, // no lines: by name
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(c.lines), c.expected) << c.lines.join(" / ").toStdString();
}

// Two lines onto one field: an empty value of the later one leaves what the earlier one put there.
TEST(Export, EmptyValueOfASecondMappingKeepsTheFirst)
{
    TempDataFolder data({{"K1ABC", "W1MGR", "", ""}, {"K2ABC", "W2MGR", "note", "09.12.2024"}});
    CopyTables tables(data.path());
    Cursor &source = tables.source;
    DbfTable &target = tables.target;
    ImportFromDataSet copier;
    copier.setShowProgress(false);
    copier.setDataSet(&target);
    copier.setSourceDataset(&source);
    copier.setMappings({"RUFZEICHEN=RUFZEICHEN", "MANAGER=MANAGER", "MANAGER=HINWEIS"});
    EXPECT_EQ(copier.Execute().added, 2);
    target.close();
    EXPECT_EQ(rowsOf(readDbf(data.file("mgr.dbf"))), QStringList({"K1ABC|W1MGR||", "K2ABC|note||"}));
}

// The export writes its records in runs, each followed by the header that counts it; when the
// copier is killed between two records, the header counts exactly the records in the file, and
// it lags the records added by less than one run.
TEST(Export, CountInHeaderHoldsWhenTheExportIsKilled)
{
    QList<ManagerRow> rows;
    for (int i = 0; i < 20000; ++i)
        rows.append({QStringLiteral("K%1").arg(i, 6, 10, QChar(u'0')), "MGR", "", "09.12.2024"});
    TempDataFolder data(rows);

    for (const int stopAt : {3, 15000}) {
        QProcess child;
        child.start(g_selfPath, {QStringLiteral("--export-until-killed"), data.path(), QString::number(stopAt)});
        const QDeadlineTimer deadline(30000);
        while (!child.canReadLine() && !deadline.hasExpired() && child.state() != QProcess::NotRunning)
            child.waitForReadyRead(int(deadline.remainingTime()));
        const QByteArray line = child.readLine().trimmed();
        child.kill();
        child.waitForFinished(10000);
        const qint64 added = line.toLongLong();
        ASSERT_GT(added, 0) << line.toStdString() << child.readAllStandardError().toStdString();

        const DbfContents c = readDbf(data.file("mgr.dbf"));
        ASSERT_TRUE(c.ok) << c.error.toStdString();
        EXPECT_EQ(c.fileSize, c.expectedSize());
        ASSERT_EQ(c.rows.size(), c.headerRecords);
        EXPECT_LE(c.headerRecords, added);
        const qint64 run = DbfTable::kWriteBehindBytes / c.recordLength + 1;
        EXPECT_GT(c.headerRecords, added - run) << stopAt;
        for (int i = 0; i < c.rows.size(); ++i)
            ASSERT_EQ(c.rows[i].value("RUFZEICHEN").toString(), rows[i].call) << i;
    }
}

// Writes that fail (the file may not grow past a limit) end neither the copy nor the file: what
// could not be written counts under Errors, the file holds and counts the records under Added,
// and the failure is reported with the disk and that count.
TEST(Export, FailedWritesCountAsErrorsAndLeaveACountedFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs RLIMIT_FSIZE";
#endif
    QList<ManagerRow> rows;
    for (int i = 0; i < 20000; ++i)
        rows.append({QStringLiteral("K%1").arg(i, 6, 10, QChar(u'0')), "MGR", "", "09.12.2024"});
    TempDataFolder data(rows);

    QProcess child;
    child.start(g_selfPath, {QStringLiteral("--export-with-file-limit"), data.path(), QString::number(300 * 1024)});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    // A write failure is an error of the whole export, named with the disk and the count.
    EXPECT_EQ(child.exitCode(), 3) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Writing to the disk "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("(File too large): "))) << out.toStdString();
    const auto counter = [&](const QString &name) {
        const QRegularExpressionMatch m = QRegularExpression(name + QStringLiteral(": (\\d+)")).match(out);
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    };
    const qint64 added = counter(QStringLiteral("Added"));
    const qint64 errors = counter(QStringLiteral("Errors"));
    EXPECT_EQ(counter(QStringLiteral("Processed")), rows.size()) << out.toStdString();
    EXPECT_EQ(added + errors, rows.size()) << out.toStdString();
    EXPECT_GT(added, 0);
    EXPECT_GT(errors, 0);
    EXPECT_TRUE(out.contains(QStringLiteral(": %1 of %2 records were written to \"%3\"").arg(added).arg(rows.size()).arg(data.file("mgr.dbf"))))
        << out.toStdString();

    const DbfContents c = readDbf(data.file("mgr.dbf"));
    ASSERT_TRUE(c.ok) << c.error.toStdString();
    EXPECT_EQ(c.headerRecords, added);
    EXPECT_EQ(c.fileSize, c.expectedSize());
    ASSERT_EQ(c.rows.size(), added);
    // The records written are whole and in order; a run that failed is missing as a whole.
    QString previous;
    for (int i = 0; i < c.rows.size(); ++i) {
        const QString call = c.rows[i].value("RUFZEICHEN").toString();
        ASSERT_TRUE(call.startsWith(u'K') && call.size() == 7 && call > previous) << i << " " << call.toStdString();
        previous = call;
    }
}

// The export counts and walks the table in one read snapshot: another program's write waits until
// the snapshot ends, so the count and the walk cannot disagree.
TEST(Export, CountAndWalkShareOneSnapshot)
{
    TempDataFolder data({{"A1", "M", "", ""}, {"B1", "M", "", ""}});
    Connection connection(QStringLiteral("mgr1c"));
    connection.setConnectPath(data.path());
    Cursor cursor(QStringLiteral("mgr1t"), managerTableDef(), QStringLiteral("COMB"), &connection);
    cursor.open();
    SqliteDb other;
    other.open(data.file("Mgr.ADT"), true, connection.settings().tablePassword, QStringLiteral("other"));
    sqlite3_busy_timeout(other.handle(), 0); // fail at once instead of waiting
    auto write = [&] {
        try {
            Query q(other, "INSERT INTO mgr (RUFZEICHEN, MANAGER) VALUES ('C1', 'M')");
            q.step();
            return true;
        } catch (const StoreError &) {
            return false;
        }
    };

    // A read the window holds for the current key ends at the next turn of the event loop; the
    // snapshot begun after it must outlive that turn.
    cursor.First();
    cursor.BeginReadSnapshot();
    QCoreApplication::processEvents();
    EXPECT_EQ(cursor.RecordCount(), 2);
    cursor.First();
    QCoreApplication::processEvents();
    EXPECT_FALSE(write());
    cursor.Next();
    cursor.Next();
    EXPECT_TRUE(cursor.Eof());
    EXPECT_EQ(cursor.RecordCount(), 2);
    cursor.EndReadSnapshot();
    EXPECT_TRUE(write());
    EXPECT_EQ(cursor.RecordCount(), 3);
}

// A manager table with damaged pages: the export reads what it can, then fails and says so, with
// the counters it reached; the data tool exits non-zero. A sound table exports in full.
TEST(Export, ADamagedTableFailsTheExportAndSaysSo)
{
    QList<ManagerRow> rows;
    for (int i = 0; i < 4647; ++i)
        rows.append({QStringLiteral("D%1").arg(i, 5, 10, QChar(u'0')), QStringLiteral("M%1").arg(i % 211), "", "09.12.2024"});
    TempDataFolder data(rows);
    QString out, err;
    {
        QTextStream o(&out), e(&err);
        EXPECT_EQ(runExportCommand(data.path(), o, e), 0) << err.toStdString();
    }
    EXPECT_TRUE(out.startsWith("Added: 4647\n")) << out.toStdString();

    korvan::test::damagePages(data.file("Mgr.ADT"));
    out.clear();
    err.clear();
    {
        QTextStream o(&out), e(&err);
        EXPECT_EQ(runExportCommand(data.path(), o, e), 3);
    }
    EXPECT_TRUE(err.contains("The export is incomplete")) << err.toStdString();
    EXPECT_TRUE(out.contains("Errors: 0")) << out.toStdString(); // the counters keep their meaning
    EXPECT_FALSE(out.contains("Processed: 4647\n")) << out.toStdString();
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--export-until-killed") == 0) {
        QCoreApplication app(argc, argv);
        return exportUntilKilled(QString::fromLocal8Bit(argv[2]), std::atoll(argv[3]));
    }
    if (argc == 4 && std::strcmp(argv[1], "--export-with-file-limit") == 0) {
        QCoreApplication app(argc, argv);
        return exportWithFileLimit(QString::fromLocal8Bit(argv[2]), std::atoll(argv[3]));
    }
    QCoreApplication app(argc, argv);
    g_selfPath = QCoreApplication::applicationFilePath();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
