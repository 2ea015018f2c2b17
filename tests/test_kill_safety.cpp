// The data tool killed (SIGKILL) at seeded random points of an import, a download and an export:
// the manager table always opens and holds the old or the new records, nothing between; the next
// run cleans up what the killed one left; "mgr.dbf" stays readable and never counts a record it
// does not hold.

#include "ChildProcess.h"
#include "DbfReadback.h"
#include "FtpServer.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "TableDef.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <random>

using korvan::test::ChildProcess;
using korvan::test::FtpServer;
using korvan::test::FtpServerOptions;
using korvan::test::ManagerRow;
using korvan::test::TempDataFolder;

namespace {

constexpr unsigned kSeed = 20261213;
constexpr int kKills = 8;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<ManagerRow> rows(int count, const QString &prefix)
{
    QList<ManagerRow> out;
    for (int i = 0; i < count; ++i)
        out.append({QStringLiteral("%1%2").arg(prefix).arg(i, 6, 10, QChar(u'0')), QStringLiteral("M%1").arg(i % 997), "note", ""});
    return out;
}

// The records of the manager table in FOLDER, after the engine's quick check found it sound;
// -1 when it does not open or is not sound.
qint64 records(const QString &folder)
{
    try {
        korvan::SqliteDb db;
        db.open(QDir(folder).filePath("Mgr.ADT"), true, korvan::Settings::load(folder).tablePassword, "t");
        {
            korvan::Query check(db, "PRAGMA quick_check");
            if (!check.step() || check.column(0, korvan::FieldType::Text).toString() != "ok")
                return -1;
        }
        korvan::Query q(db, "SELECT count(*) FROM mgr");
        return q.step() ? q.columnInt(0) : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({".korvan-download-*", "*-journal", "*-wal", "*-shm"}, QDir::Files | QDir::Hidden);
}

// Runs the data tool with ARGS and kills it after DELAYMS (or lets it end first).
void runAndKill(const QStringList &args, int delayMs)
{
    ChildProcess child;
    child.process.start(QStringLiteral(KORVAN_TOOL_PATH), args);
    ASSERT_TRUE(child.process.waitForStarted());
    // The kill point itself is what is random here; no condition is awaited.
    child.process.waitForFinished(delayMs);
    if (child.process.state() != QProcess::NotRunning) {
        child.process.kill(); // SIGKILL
        child.process.waitForFinished(10000);
    }
}

int tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(KORVAN_TOOL_PATH), args);
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST(KillSafety, ImportIsAllOrNothing)
{
    const TempDataFolder data(rows(100, "OLD"), false);
    QTemporaryDir dir;
    const QString list = dir.filePath("list.csv");
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const ManagerRow &r : rows(30000, "NEW"))
            f.write((r.call + ';' + r.manager + ";2024-01\n").toUtf8());
    }
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> delay(0, 700);
    qint64 expected = 100;
    for (int i = 0; i < kKills; ++i) {
        const int at = delay(random);
        SCOPED_TRACE(at);
        runAndKill({"import", data.path(), list}, at);
        const qint64 n = records(data.path());
        EXPECT_TRUE(n == expected || n == expected + 30000) << n << " records, expected " << expected << " or " << expected + 30000;
        expected = n;
    }
    // The next import finds whatever the killed one left (a journal) and goes through.
    EXPECT_EQ(tool({"import", data.path(), list}), 0);
    EXPECT_EQ(records(data.path()), expected + 30000);
    EXPECT_EQ(leftovers(data.path()), QStringList());
}

TEST(KillSafety, DownloadReplacesTheTableWholeAndTheNextOneCleansUp)
{
    const TempDataFolder fresh(rows(6000, "NEW"), false);
    const QByteArray table = readFile(fresh.file("Mgr.ADT"));
    FtpServerOptions o;
    o.throttleBytesPerSecond = qint64(table.size()); // about a second per download
    FtpServer server(o);
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    server.writeFile("korvan2020data/Mgr.ADT", table);

    const TempDataFolder data(rows(100, "OLD"), false);
    korvan::Settings s = korvan::Settings::load(data.path());
    s.updateHost = "127.0.0.1";
    s.updatePort = server.port();
    s.updateUser = server.options().user;
    s.updatePassword = server.options().password;
    s.save(data.path());

    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> delay(0, 1400);
    int killedMidway = 0;
    for (int i = 0; i < kKills; ++i) {
        const int at = delay(random);
        SCOPED_TRACE(at);
        runAndKill({"download", data.path()}, at);
        const qint64 n = records(data.path());
        EXPECT_TRUE(n == 100 || n == 6000) << n;
        // Each download removes what the killed ones before it left.
        EXPECT_LE(leftovers(data.path()).size(), 1) << leftovers(data.path()).join(' ').toStdString();
        killedMidway += leftovers(data.path()).size();
    }
    EXPECT_GT(killedMidway, 0) << "no kill landed in a transfer";
    EXPECT_EQ(tool({"download", data.path()}), 0);
    EXPECT_EQ(records(data.path()), 6000);
    EXPECT_EQ(leftovers(data.path()), QStringList());
}

TEST(KillSafety, ExportLeavesAReadableFileThatCountsOnlyWhatItHolds)
{
    const TempDataFolder data(rows(20000, "K"));
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> delay(0, 250);
    for (int i = 0; i < kKills / 2; ++i) {
        const int at = delay(random);
        SCOPED_TRACE(at);
        runAndKill({"export", data.path()}, at);
        const korvan::test::DbfContents c = korvan::test::readDbf(data.file("mgr.dbf"));
        ASSERT_TRUE(c.ok) << c.error.toStdString();
        EXPECT_LE(c.headerLength + qint64(c.headerRecords) * c.recordLength, c.fileSize);
        EXPECT_LE(c.headerRecords, 20000);
    }
    EXPECT_EQ(tool({"export", data.path()}), 0);
    EXPECT_EQ(korvan::test::readDbf(data.file("mgr.dbf")).headerRecords, 20000);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
