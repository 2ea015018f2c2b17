// The update download against a hostile server, one fault per case: a table that is cut or junk
// never replaces the old one, journals are never fetched, listings and files are bounded, and
// temporary files of killed downloads are cleaned up (only those no download holds).

#include "ChildProcess.h"
#include "DownloadCommand.h"
#include "FtpServer.h"
#include "FtpTransfer.h"
#include "ManagerTableCheck.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "TableDef.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <functional>
#include <memory>

using korvan::FtpFileResult;
using korvan::FtpTransferResult;
using korvan::test::ChildProcess;
using korvan::test::FtpServer;
using korvan::test::FtpServerOptions;
using korvan::test::ManagerRow;
using korvan::test::TempDataFolder;

namespace {

const QList<ManagerRow> kOld = {{"OLD1", "M1", "", ""}, {"OLD2", "M1", "", ""}, {"OLD3", "M2", "", ""}};
const QList<ManagerRow> kNew = {{"NEW1", "N1", "", ""}, {"NEW2", "N1", "", ""}};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray junk(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 7919 + 13) % 251);
    return data;
}

// A manager table holding kNew, changed by CHANGE (SQL run on it) and keyed with PASSWORD.
QByteArray table(const QList<const char *> &change = {}, const QString &password = korvan::Settings().tablePassword)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Mgr.ADT");
    korvan::createTableFile(path, korvan::managerTableDef(), password);
    korvan::SqliteDb db;
    db.open(path, true, password, "t");
    // The base file is a table of an older build, without the record-count table; the cases
    // that want it add it.
    for (const char *sql : {"DROP TRIGGER IF EXISTS mgrcount_insert", "DROP TRIGGER IF EXISTS mgrcount_delete", "DROP TABLE IF EXISTS mgrcount"})
        db.exec(sql);
    for (const ManagerRow &r : kNew) {
        korvan::Query q(db, "INSERT INTO mgr (RUFZEICHEN, MANAGER) VALUES (?, ?)");
        q.bindText(r.call).bindText(r.manager);
        q.step();
    }
    for (const char *sql : change)
        db.exec(sql);
    db.close();
    return readFile(path);
}

// The record-count table and its triggers, as a table of a newer build holds them.
const QList<const char *> kCountTable = {
    "CREATE TABLE mgrcount (n INTEGER NOT NULL)",
    "INSERT INTO mgrcount (n) SELECT count(*) FROM mgr",
    "CREATE TRIGGER mgrcount_insert AFTER INSERT ON mgr BEGIN UPDATE mgrcount SET n = n + 1; END",
    "CREATE TRIGGER mgrcount_delete AFTER DELETE ON mgr BEGIN UPDATE mgrcount SET n = n - 1; END",
};

QStringList entries(const QString &dir)
{
    // The cache of the derived table key is the cursors' file, not a download's.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(QStringLiteral("korvan-key.cache"));
    return names;
}

void pointAt(const FtpServer &server, const QString &folder)
{
    korvan::Settings s = korvan::Settings::load(folder);
    s.updateHost = QStringLiteral("127.0.0.1");
    s.updatePort = server.port();
    s.updateUser = server.options().user;
    s.updatePassword = server.options().password;
    s.save(folder);
}

struct Download {
    int status;
    QString out, err;
};

Download download(const QString &folder)
{
    Download d;
    QTextStream out(&d.out), err(&d.err);
    d.status = korvan::runDownloadCommand(folder, out, err);
    return d;
}

} // namespace

// Each case serves files (and shapes the server) and says whether the new table may replace the
// old one and what the download reports.
TEST(HostileServer, OneFaultPerMode)
{
    const QByteArray good = table();
    const struct Case {
        const char *what;
        FtpServerOptions options;
        QList<QPair<QString, QByteArray>> files;
        bool replaced;      // Mgr.ADT holds the new table afterwards
        int status;         // of the data tool's download: 1 done in part, 3 nothing done
        QString report;     // in what the tool prints
    } cases[] = {
        {"half uploaded, SIZE agrees", {}, {{"Mgr.ADT", good.left(good.size() / 2)}}, false, 3, "failed its check"},
        {"SIZE refused, file cut, 226", [&] { FtpServerOptions o; o.refuseSize = true; o.shortAfterBytes = good.size() / 2; return o; }(),
         {{"Mgr.ADT", good}}, false, 3, "failed its check"},
        {"junk under a second spelling", {}, {{"Mgr.ADT", good}, {"MGR.ADT", junk(16 * 1024)}}, true, 1, "failed its check"},
        {"engine journals listed", {}, {{"Mgr.ADT", good}, {"mgr.adt-journal", junk(512)}, {"MGR.ADT-WAL", junk(512)}, {"mgr.adt-shm", junk(512)}},
         true, 1, "journal of the table engine is never fetched"},
        {"another table password", {}, {{"Mgr.ADT", table({}, "not-our-key")}}, false, 3, "another table password"},
        {"an index missing", {}, {{"Mgr.ADT", table({"DROP INDEX REVCOM"})}}, false, 3, "REVCOM is missing"},
        {"a field missing", {}, {{"Mgr.ADT", table({"DROP INDEX COMB", "DROP INDEX RUFZEICHEN", "DROP INDEX MANAGER", "DROP INDEX REVCOM",
                                                     "ALTER TABLE mgr RENAME TO old", "CREATE TABLE mgr (OK, RUFZEICHEN, MANAGER, HINWEIS)",
                                                     "CREATE INDEX RUFZEICHEN ON mgr (RUFZEICHEN)", "CREATE INDEX MANAGER ON mgr (MANAGER)",
                                                     "CREATE INDEX COMB ON mgr (RUFZEICHEN, MANAGER, HINWEIS)",
                                                     "CREATE INDEX REVCOM ON mgr (MANAGER, RUFZEICHEN)"})}},
         false, 3, "has the fields"},
        {"a table without record numbers", {},
         {{"Mgr.ADT", table({"DROP TABLE mgr", "CREATE TABLE mgr (OK, RUFZEICHEN PRIMARY KEY, MANAGER, HINWEIS, date) WITHOUT ROWID",
                             "CREATE INDEX RUFZEICHEN ON mgr (RUFZEICHEN)", "CREATE INDEX MANAGER ON mgr (MANAGER)",
                             "CREATE INDEX COMB ON mgr (RUFZEICHEN, MANAGER, HINWEIS, date)",
                             "CREATE INDEX REVCOM ON mgr (MANAGER, RUFZEICHEN)"})}},
         false, 3, "not an ordinary table"},
        {"a table in write-ahead-log mode", {}, {{"Mgr.ADT", table({"PRAGMA journal_mode = WAL"})}}, false, 3, "write-ahead-log"},
        {"record count table and triggers", {}, {{"Mgr.ADT", table(kCountTable)}}, true, 0, "fetched Mgr.ADT"},
        {"record count kept by counting again", {},
         {{"Mgr.ADT", table({"CREATE TABLE mgrcount (n INTEGER)", "INSERT INTO mgrcount (n) SELECT count(*) FROM mgr",
                             "CREATE TRIGGER IF NOT EXISTS mgrcount_insert AFTER INSERT ON mgr FOR EACH ROW "
                             "BEGIN UPDATE mgrcount SET n = (SELECT count(*) FROM mgr); END",
                             "CREATE TRIGGER \"mgrcount_delete\" AFTER DELETE ON \"mgr\" BEGIN UPDATE mgrcount SET n = n - 1 WHERE rowid = 1; END"})}},
         true, 0, "fetched Mgr.ADT"},
        {"a trigger that deletes", {}, {{"Mgr.ADT", table({"CREATE TRIGGER mgrcount_insert AFTER INSERT ON mgr BEGIN DELETE FROM mgr; END"})}},
         false, 3, "trigger"},
        {"a trigger that renumbers the records", {},
         {{"Mgr.ADT", table(QList<const char *>{kCountTable[0], kCountTable[1],
                                                "CREATE TRIGGER mgrcount_insert AFTER INSERT ON mgr BEGIN UPDATE mgrcount SET n = n + 1; "
                                                "UPDATE mgr SET rowid = rowid + 1000; END"})}},
         false, 3, "trigger"},
        {"a record count that disagrees", {}, {{"Mgr.ADT", table(kCountTable + QList<const char *>{"UPDATE mgrcount SET n = 99"})}},
         false, 3, "record count"},
        {"a listing that never ends", [] { FtpServerOptions o; o.endlessListing = true; return o; }(), {{"Mgr.ADT", good}}, false, 3,
         "the server's listing is too long"},
        {"a size far larger than any table", [] { FtpServerOptions o; o.claimSize = qint64(1) << 40; return o; }(), {{"Mgr.ADT", good}},
         false, 3, "larger than"},
    };
    // Cases without a mode of their own share one server.
    FtpServer plain;
    ASSERT_TRUE(plain.isRunning()) << plain.errorString().toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool ownMode = c.options.refuseSize || c.options.shortAfterBytes >= 0 || c.options.endlessListing || c.options.claimSize >= 0;
        std::unique_ptr<FtpServer> own;
        if (ownMode)
            own = std::make_unique<FtpServer>(c.options);
        const FtpServer &server = own ? *own : plain;
        ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
        ASSERT_TRUE(QDir(QDir(server.home()).filePath("korvan2020data")).removeRecursively());
        for (const auto &[name, content] : c.files)
            server.writeFile(QStringLiteral("korvan2020data/") + name, content);
        const TempDataFolder data(kOld, false);
        pointAt(server, data.path());
        const QByteArray old = readFile(data.file("Mgr.ADT"));

        const Download d = download(data.path());
        SCOPED_TRACE((d.out + d.err).toStdString());
        EXPECT_EQ(d.status, c.status);
        EXPECT_TRUE((d.out + d.err).contains(c.report));
        EXPECT_FALSE((d.out + d.err).contains(server.options().password));
        EXPECT_EQ(readFile(data.file("Mgr.ADT")), c.replaced ? c.files.first().second : old);
        // Nothing else of the server's arrives, and nothing of the download stays behind.
        QStringList expected = {"Mgr.ADT", "SET.ADT", "korvan.ini"};
        EXPECT_EQ(entries(data.path()), expected);
    }
}

// A file that never ends stops at the job's bound, before it fills the disk.
TEST(HostileServer, AFileThatNeverEndsStopsAtTheBound)
{
    FtpServerOptions o;
    o.refuseSize = true;
    o.endlessFile = QStringLiteral("Mgr.ADT");
    FtpServer server(o);
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    server.writeFile("korvan2020data/Mgr.ADT", "placeholder");
    const TempDataFolder data(kOld, false);
    const QByteArray old = readFile(data.file("Mgr.ADT"));

    korvan::FtpJob job;
    job.host = "127.0.0.1";
    job.port = server.port();
    job.user = server.options().user;
    job.password = server.options().password;
    job.url = korvan::kUpdateUrl;
    job.targetDir = data.path();
    job.tablePassword = korvan::Settings().tablePassword;
    job.maxFileBytes = 4 * 1024 * 1024;
    korvan::FtpTransfer transfer(job);
    const FtpTransferResult r = transfer.run();
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_FALSE(r.files.first().fetched);
    EXPECT_TRUE(r.files.first().reason.contains("larger than 4 MiB")) << r.files.first().reason.toStdString() << r.problems.join(" ").toStdString();
    EXPECT_FALSE(r.fatalError);
    EXPECT_EQ(readFile(data.file("Mgr.ADT")), old);
    EXPECT_EQ(entries(data.path()), QStringList({"Mgr.ADT", "SET.ADT", "korvan.ini"}));
}

// Temporary files of downloads that were killed go at the next download; one that a running
// download holds (its lock) stays, and so does every other hidden file.
TEST(HostileServer, LeftoverTemporaryFilesGoUnlessADownloadHoldsThem)
{
    FtpServer server;
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    const QByteArray good = table();
    server.writeFile("korvan2020data/Mgr.ADT", good);
    const TempDataFolder data(kOld, false);
    pointAt(server, data.path());
    for (const char *name : {".korvan-download-AAAAAA", ".korvan-download-BBBBBB", ".korvan-download-HELD01", ".other-program"}) {
        QFile f(data.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk(4096));
    }
    ChildProcess holder; // holds the lock the way a running download does
    holder.process.start("/usr/bin/flock", {data.file(".korvan-download-HELD01"), "/bin/sh", "-c", "echo held; read line"});
    ASSERT_TRUE(holder.process.waitForStarted());
    const QDeadlineTimer deadline(10000);
    while (!holder.process.canReadLine() && !deadline.hasExpired())
        holder.process.waitForReadyRead(100);
    ASSERT_EQ(holder.process.readLine().trimmed(), "held");

    Download d = download(data.path());
    EXPECT_EQ(d.status, 0) << (d.out + d.err).toStdString();
    EXPECT_EQ(entries(data.path()), QStringList({".korvan-download-HELD01", ".other-program", "Mgr.ADT", "SET.ADT", "korvan.ini"}));
    EXPECT_EQ(readFile(data.file("Mgr.ADT")), good);

    holder.process.write("\n");
    ASSERT_TRUE(holder.process.waitForFinished(10000));
    d = download(data.path());
    EXPECT_EQ(d.status, 0) << (d.out + d.err).toStdString();
    EXPECT_EQ(entries(data.path()), QStringList({".other-program", "Mgr.ADT", "SET.ADT", "korvan.ini"}));
}

// A table as this build writes it, with its record-count table, written to by the cursors' code,
// passes the check a fetched table must pass.
TEST(HostileServer, ATableOfThisBuildPassesTheCheck)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Mgr.ADT");
    const QString password = korvan::Settings().tablePassword;
    korvan::createTableFile(path, korvan::managerTableDef(), password);
    {
        korvan::SqliteDb db;
        db.open(path, true, password, "t");
        for (const ManagerRow &r : kNew) {
            korvan::Query q(db, "INSERT INTO mgr (RUFZEICHEN, MANAGER) VALUES (?, ?)");
            q.bindText(r.call).bindText(r.manager);
            q.step();
        }
        db.close();
    }
    const std::optional<QString> problem = korvan::managerTableProblem(path, password);
    EXPECT_FALSE(problem) << problem.value_or(QString()).toStdString();
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
