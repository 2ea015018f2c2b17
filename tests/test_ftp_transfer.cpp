// The update download against a real pyftpdlib server on loopback: the transfer worker, the
// WebCopy component with its progress window, and the headless download command.

#include "ChildProcess.h"
#include "CopyAnimation.h"
#include "DownloadCommand.h"
#include "DownloadFailure.h"
#include "FileInUse.h"
#include "FtpServer.h"
#include "FtpTransfer.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "StoreError.h"
#include "TableDef.h"
#include "TestData.h"
#include "WebCopy.h"
#include "WebCopyDialog.h"
#include "WebCopyProgress.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using korvan::FtpFileResult;
using korvan::FtpJob;
using korvan::FtpTransfer;
using korvan::FtpTransferResult;
using korvan::test::ChildProcess;
using korvan::test::FtpServer;
using korvan::test::TempDataFolder;
using korvan::test::FtpServerOptions;

namespace {

// Returns the marker text "<missing>" when the file cannot be opened, so a comparison with
// expected content fails and shows a readable value instead of quietly matching an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first, so callers may write into a data folder that does not exist
// yet. The ASSERT only returns from this helper. Permissions are applied after closing and only
// when a non-empty set is passed; otherwise the file keeps the mode that the umask gives it.
void writeFile(const QString &path, const QByteArray &content, QFile::Permissions perms = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
    f.close();
    if (perms)
        f.setPermissions(perms);
}

// Keeps only the permission bits plus setuid, setgid and sticky (mask 07777), and yields 0 when
// stat fails. Because stat follows symbolic links, a link reports the mode of its target.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Matches the server-side name exactly, case included, and returns nullptr when no entry has it.
// The pointer points into r.files and stays valid only while r is alive and unchanged.
const FtpFileResult *findFile(const FtpTransferResult &r, const QString &name)
{
    for (const FtpFileResult &f : r.files) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

// Gives one line per file ("name -> localName fetched|skipped reason"), then the problems, then
// any fatal error. The tests feed it to SCOPED_TRACE, so a failed expectation prints the whole
// transfer result.
std::string describe(const FtpTransferResult &r)
{
    QStringList lines;
    for (const FtpFileResult &f : r.files)
        lines << QStringLiteral("%1 -> %2 %3 %4").arg(f.name, f.localName, f.fetched ? "fetched" : "skipped", f.reason);
    lines << r.problems;
    if (r.fatalError)
        lines << QStringLiteral("fatal: ") + *r.fatalError;
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Produces deterministic, non-constant content: byte i is seed + (i*7)%61. For seed 'a' (97), i=0
// gives 97, i=1 gives 104, and i=9 gives 97+2=99. Every byte is overwritten, so the uninitialized
// allocation is never read.
QByteArray pattern(qsizetype size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(seed + (i * 7) % 61);
    return data;
}

// A local folder for the data, and a running server with the update folder.
class FtpTransferTest : public ::testing::Test {
protected:
    // Assigning to the unique_ptr destroys any earlier server, which lets a test loop start a
    // fresh server for each case. A failed start reports the server's own error text.
    void startServer(FtpServerOptions options = {})
    {
        server = std::make_unique<FtpServer>(std::move(options));
        ASSERT_TRUE(server->isRunning()) << server->errorString().toStdString();
    }

    // Needs startServer to have run, since it reads the port and credentials from the running
    // server. The default URL is the program's update URL, whose folder part is the one that
    // serve() writes into.
    FtpJob job(const QString &url = korvan::kUpdateUrl) const
    {
        FtpJob j;
        j.host = QStringLiteral("127.0.0.1");
        j.port = server->port();
        j.user = server->options().user;
        j.password = server->options().password;
        j.url = url;
        j.targetDir = data();
        return j;
    }

    // run() hands back the finished result, so each call is one complete download attempt against
    // the current server contents.
    FtpTransferResult fetch(const FtpJob &j)
    {
        FtpTransfer transfer(j);
        return transfer.run();
    }

    // The data folder is not created here; writeFile's mkpath or the transfer itself creates it.
    QString data() const { return root.filePath(QStringLiteral("data")); }
    QString local(const QString &name) const { return QDir(data()).filePath(name); }
    void serve(const QString &name, const QByteArray &content) const
    {
        server->writeFile(QStringLiteral("korvan2020data/") + name, content);
    }
    // Assumes that partly downloaded files are written inside the data folder under names starting
    // with ".korvan-download". Any such entry left over means an outcome did not clean up.
    void expectNoTempFiles() const
    {
        for (const QString &e : entries(data()))
            EXPECT_FALSE(e.startsWith(QLatin1String(".korvan-download"))) << e.toStdString();
    }

    // The QTemporaryDir deletes the whole tree, data folder included, when the fixture is
    // destroyed.
    QTemporaryDir root;
    std::unique_ptr<FtpServer> server;
};

} // namespace

// A name counts as plain when unsafeFileNameReason gives no reason. Length 255 passes and 256
// fails. Empty names, dot names, both kinds of separator, a drive-style colon, tab, U+0085 and
// U+FFFD are all refused, while an inner space is accepted.
TEST(FtpNames, PlainNamesOnlyAndCaseBlindMasks)
{
    const struct {
        QString name;
        bool plain;
    } names[] = {
        {"Mgr.ADT", true},
        {"mgr.ad 1", true},
        {QString(255, QLatin1Char('a')), true},
        {QString(256, QLatin1Char('a')), false},
        {"", false},
        {".", false},
        {"..", false},
        {"../mgr.adt", false},
        {"sub/mgr.adt", false},
        {"/etc/passwd", false},
        {"..\\mgr.adt", false},
        {"c:mgr.adt", false},
        {"mgr.ad\tx", false},
        {QStringLiteral("mgr.ad\u0085"), false},
        {QStringLiteral("mgr.ad\uFFFD"), false},
    };
    for (const auto &c : names)
        EXPECT_EQ(!korvan::unsafeFileNameReason(c.name).has_value(), c.plain) << c.name.toStdString();

    // Masks ignore case and must cover the whole name. '*' matches any run, the empty one too
    // ("MGR.AD" fits "mgr.ad*"). '?' matches exactly one character. "*abd" against "abcabd" only
    // succeeds if the star can take "abc" after "ab" first failed. An empty mask matches nothing.
    const struct {
        QString name, mask;
        bool match;
    } masks[] = {
        {"Mgr.ADT", "mgr.ad*", true},
        {"MGR.AD", "mgr.ad*", true},
        {"mgr.adt-journal", "mgr.ad*", true},
        {"xmgr.adt", "mgr.ad*", false},
        {"mgr.adt", "mgr.ad?", true},
        {"mgr.ad", "mgr.ad?", false},
        {"a.b.c", "*.*", true},
        {"abcabd", "*abd", true},
        {"anything", "", false},
    };
    for (const auto &c : masks)
        EXPECT_EQ(korvan::matchesFtpMask(c.name, c.mask), c.match) << c.name.toStdString() << " ~ " << c.mask.toStdString();

    // Backslashes become slashes, the folder keeps its trailing slash, and a URL with no separator
    // gives an empty folder with the whole text as mask.
    EXPECT_EQ(korvan::splitFtpUrl(korvan::kUpdateUrl).folder, "korvan2020data/");
    EXPECT_EQ(korvan::splitFtpUrl(korvan::kUpdateUrl).mask, "mgr.ad*");
    EXPECT_EQ(korvan::splitFtpUrl("a\\b/c\\m*").folder, "a/b/c/");
    EXPECT_EQ(korvan::splitFtpUrl("mgr.ad*").folder, "");
    EXPECT_EQ(korvan::splitFtpUrl("mgr.ad*").mask, "mgr.ad*");
}

// Only files matching "mgr.ad*" in the update folder are taken; readme.txt and the login folder's
// copy are not. An existing local file whose name differs only in case keeps its local spelling
// (mgr.adt lands as Mgr.ADT). The table's -journal, -WAL and -shm files go whatever their case,
// while another table's journal stays.
TEST_F(FtpTransferTest, ReplacesTableAndCompanionsUnderTheirLocalNames)
{
    startServer();
    serve("mgr.adt", "new table");
    serve("MGR.ADI", "new index");
    serve("mgr.adx", "new extra");
    serve("readme.txt", "not ours");
    server->writeFile("mgr.adt", "login folder, not the update");

    writeFile(local("Mgr.ADT"), "old table", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    writeFile(local("Mgr.ADI"), "old index");
    writeFile(local("Mgr.ADT-journal"), "stale");
    writeFile(local("MGR.ADT-WAL"), "stale");
    writeFile(local("mgr.adt-shm"), "stale");
    writeFile(local("Other.db-journal"), "not ours");

    const FtpTransferResult r = fetch(job());
    SCOPED_TRACE(describe(r));
    EXPECT_FALSE(r.fatalError);
    EXPECT_TRUE(r.problems.isEmpty());
    EXPECT_TRUE(r.allFetched());
    ASSERT_EQ(r.files.size(), 3);
    EXPECT_EQ(findFile(r, "mgr.adt")->localName, "Mgr.ADT");
    EXPECT_EQ(findFile(r, "MGR.ADI")->localName, "Mgr.ADI");
    EXPECT_EQ(findFile(r, "mgr.adx")->localName, "mgr.adx");

    EXPECT_EQ(entries(data()), QStringList({"Mgr.ADI", "Mgr.ADT", "Other.db-journal", "mgr.adx"}));
    EXPECT_EQ(readFile(local("Mgr.ADT")), "new table");
    EXPECT_EQ(readFile(local("Mgr.ADI")), "new index");
    EXPECT_EQ(readFile(local("mgr.adx")), "new extra");
    EXPECT_EQ(modeOf(local("Mgr.ADT")), mode_t(0640));
    // The umask can only be read by setting it, so it is set and put straight back. With umask 022
    // the new mgr.adx is expected as 0644; with 077 it would be 0600. The replaced Mgr.ADT instead
    // keeps its earlier 0640.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(modeOf(local("mgr.adx")), mode_t(0644 & ~mask));
}

// The whole missing path "not/yet/there" is created. The second run must replace a file the first
// run left, and with longer content, so nothing from the first fetch may block or truncate the
// second.
TEST_F(FtpTransferTest, CreatesTheDataFolderAndFetchesAgainOnTheNextRun)
{
    startServer();
    serve("Mgr.ADT", "first");
    FtpJob j = job();
    j.targetDir = root.filePath("not/yet/there");

    FtpTransferResult r = fetch(j);
    EXPECT_TRUE(r.allFetched()) << describe(r);
    EXPECT_EQ(readFile(QDir(j.targetDir).filePath("Mgr.ADT")), "first");

    serve("Mgr.ADT", "second, longer");
    r = fetch(j);
    EXPECT_TRUE(r.allFetched()) << describe(r);
    EXPECT_EQ(readFile(QDir(j.targetDir).filePath("Mgr.ADT")), "second, longer");
}

TEST_F(FtpTransferTest, NothingIsFetchedWhenTheServerCannotHelp)
{
    startServer();
    serve("Mgr.ADT", "new");
    writeFile(local("Mgr.ADT"), "old");

    // Each job is built by a lambda called on the spot, so one field can be changed inside the
    // aggregate initializer. In every case the result must carry no files and no fatal error, must
    // name the problem without echoing the password, and must leave the local table as it was.
    const struct {
        const char *what;
        FtpJob job;
        QString problem;
    } cases[] = {
        {"login refused", [&] { FtpJob j = job(); j.password = "wrong-secret"; return j; }(), "refused the login"},
        {"nothing listening", [&] { FtpJob j = job(); j.port = FtpServer::unusedPort(); return j; }(), "could not be reached"},
        {"no name matching", job("korvan2020data\\zav.*"), "no file on the server matches"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const FtpTransferResult r = fetch(c.job);
        SCOPED_TRACE(describe(r));
        EXPECT_TRUE(r.files.isEmpty());
        EXPECT_FALSE(r.fatalError);
        EXPECT_FALSE(r.allFetched());
        ASSERT_FALSE(r.problems.isEmpty());
        EXPECT_TRUE(r.problems.join(' ').contains(c.problem));
        EXPECT_FALSE(r.problems.join(' ').contains(c.job.password));
        EXPECT_EQ(readFile(local("Mgr.ADT")), "old");
    }
}

// When the server folder cannot be entered, the mask is applied to the login folder instead. So
// the root-level mgr.adt is fetched and the result still counts as all fetched.
TEST_F(FtpTransferTest, MissingServerFolderListsTheLoginFolder)
{
    startServer();
    server->writeFile("mgr.adt", "from the login folder");

    const FtpTransferResult r = fetch(job("no-such-folder\\mgr.ad*"));
    EXPECT_TRUE(r.allFetched()) << describe(r);
    EXPECT_EQ(readFile(local("mgr.adt")), "from the login folder");
}

// A new server is started for each case with different cut-off options, and both cases share the
// same expectations. The 512 KiB table must be reported unfetched with a reason while its small
// companion is still fetched, the old table must stay, and no temporary file may remain.
TEST_F(FtpTransferTest, InterruptedDownloadKeepsTheOldFileAndGoesOnWithTheNext)
{
    const struct {
        const char *what;
        FtpServerOptions options;
    } cases[] = {
        {"connection dropped", [] { FtpServerOptions o; o.dropAfterBytes = 64 * 1024; return o; }()},
        {"file ends short", [] { FtpServerOptions o; o.shortAfterBytes = 64 * 1024; return o; }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        startServer(c.options);
        serve("mgr.adt", pattern(512 * 1024, 'a'));
        serve("mgr.adx", "small companion");
        writeFile(local("Mgr.ADT"), "old table");

        const FtpTransferResult r = fetch(job());
        SCOPED_TRACE(describe(r));
        EXPECT_FALSE(r.fatalError);
        ASSERT_EQ(r.files.size(), 2);
        EXPECT_FALSE(findFile(r, "mgr.adt")->fetched);
        EXPECT_FALSE(findFile(r, "mgr.adt")->reason.isEmpty());
        EXPECT_TRUE(findFile(r, "mgr.adx")->fetched);
        EXPECT_EQ(readFile(local("Mgr.ADT")), "old table");
        EXPECT_EQ(readFile(local("mgr.adx")), "small companion");
        expectNoTempFiles();
    }
}

// The mask "*" selects every listed name, so each bogus name reaches the name check. Each must
// appear in the result as unfetched with a reason, next to the properly fetched mgr.adt.
TEST_F(FtpTransferTest, ListedNamesThatAreNotPlainFileNamesAreRefused)
{
    FtpServerOptions o;
    o.extraListedNames = {"../mgr.adt", "sub/mgr.adt", "..\\mgr.adt", "c:mgr.adt", "..", "mgr.ad\x01", "/mgr.adt"};
    startServer(o);
    serve("mgr.adt", "the real one");
    serve("sub/mgr.adt", "below");
    server->writeFile("mgr.adt", "above");

    const FtpTransferResult r = fetch(job("korvan2020data\\*"));
    SCOPED_TRACE(describe(r));
    EXPECT_FALSE(r.fatalError);
    ASSERT_TRUE(findFile(r, "mgr.adt"));
    EXPECT_TRUE(findFile(r, "mgr.adt")->fetched);
    for (const QString &name : o.extraListedNames) {
        const FtpFileResult *f = findFile(r, name);
        ASSERT_TRUE(f) << name.toStdString();
        EXPECT_FALSE(f->fetched);
        EXPECT_FALSE(f->reason.isEmpty());
    }
    // Only "data" under the root shows that no listed name such as "../mgr.adt" placed a file
    // beside or above the data folder.
    EXPECT_EQ(entries(root.path()), QStringList({"data"}));
    // "sub" is a folder on the server: fetching it fails, and nothing of it appears locally.
    EXPECT_EQ(entries(data()), QStringList({"mgr.adt"}));
    EXPECT_EQ(readFile(local("mgr.adt")), "the real one");
}

// First run: a 0444 local table is not replaced and its reason mentions "read-only", while the
// companion is still fetched. Second run: the table is writable again but the data folder is 0500.
// Then nothing is fetched and there is no fatal error, so a folder that cannot take new files
// shows up as per-file failures.
TEST_F(FtpTransferTest, ReadOnlyLocalFilesAndFoldersAreLeftAlone)
{
    startServer();
    serve("mgr.adt", "new table");
    serve("mgr.adx", "new extra");
    writeFile(local("Mgr.ADT"), "old table", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

    FtpTransferResult r = fetch(job());
    SCOPED_TRACE(describe(r));
    EXPECT_FALSE(r.fatalError);
    EXPECT_FALSE(findFile(r, "mgr.adt")->fetched);
    EXPECT_TRUE(findFile(r, "mgr.adt")->reason.contains("read-only"));
    EXPECT_TRUE(findFile(r, "mgr.adx")->fetched);
    EXPECT_EQ(readFile(local("Mgr.ADT")), "old table");

    QFile::setPermissions(local("Mgr.ADT"), QFile::ReadOwner | QFile::WriteOwner);
    serve("mgr.adx", "newer extra");
    QFile::setPermissions(data(), QFile::ReadOwner | QFile::ExeOwner);
    r = fetch(job());
    // Write permission is restored before any expectation, so the temporary directory can be
    // removed even when a check fails.
    QFile::setPermissions(data(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SCOPED_TRACE(describe(r));
    EXPECT_FALSE(r.fatalError);
    EXPECT_EQ(r.fetchedCount(), 0);
    EXPECT_EQ(readFile(local("Mgr.ADT")), "old table");
    EXPECT_EQ(readFile(local("mgr.adx")), "new extra");
    expectNoTempFiles();
}

namespace {

// Starts the table holder in MODE on FOLDER and returns once it answered with its first line
// (or, for "--replace", at once).
void startHolder(ChildProcess &holder, const QString &folder, const QString &mode)
{
    // The helper path comes from a build-time define. waitForStarted uses QProcess's default wait
    // of 30 seconds.
    holder.process.start(QStringLiteral(KORVAN_HELPER_DIR "/hold_table"), {folder, mode});
    ASSERT_TRUE(holder.process.waitForStarted());
}

// Sends an optional command line, then waits up to 30 seconds for a complete line and stops early
// if the process exits. The loop checks canReadLine again because waitForReadyRead can return with
// only part of a line. The result is trimmed, and empty if no line came.
QByteArray answer(ChildProcess &holder, const QByteArray &command = {})
{
    if (!command.isEmpty())
        holder.process.write(command + '\n');
    const QDeadlineTimer deadline(30000);
    while (!holder.process.canReadLine() && !deadline.hasExpired() && holder.process.state() == QProcess::Running)
        holder.process.waitForReadyRead(int(deadline.remainingTime()));
    return holder.process.readLine().trimmed();
}

} // namespace

// A table another copy of the program has open keeps its old content, also when the data
// folder names it through a link; the other files are fetched, and the table is fetched once
// the other program has let go.
TEST_F(FtpTransferTest, ATableAnotherProgramHasOpenIsLeftAlone)
{
    startServer();
    serve("mgr.adt", "new table");
    serve("mgr.adx", "new extra");
    const TempDataFolder table({{"DL1ABC", "DL5XX", "", ""}});
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "plain");
        ASSERT_TRUE(QDir().mkpath(data()));
        // Leftovers from the previous pass are removed. In the linked pass Mgr.ADT becomes a
        // symbolic link to elsewhere.adt outside the data folder, so the checks read the real
        // target.
        QFile::remove(local("Mgr.ADT"));
        const QString real = linked ? root.filePath(QStringLiteral("elsewhere.adt")) : local("Mgr.ADT");
        QFile::remove(real);
        ASSERT_TRUE(QFile::copy(table.file("Mgr.ADT"), real));
        if (linked) {
            ASSERT_TRUE(QFile::link(real, local("Mgr.ADT")));
        }
        QFile::remove(local(korvan::Settings::fileName()));
        ASSERT_TRUE(QFile::copy(table.file(korvan::Settings::fileName()), local(korvan::Settings::fileName())));
        const QByteArray old = readFile(real);

        ChildProcess holder;
        startHolder(holder, data(), QStringLiteral("--open"));
        ASSERT_EQ(answer(holder), QByteArray("open")) << holder.process.readAllStandardError().toStdString();

        FtpTransferResult r = fetch(job());
        {
            SCOPED_TRACE(describe(r));
            EXPECT_FALSE(r.fatalError);
            EXPECT_FALSE(findFile(r, "mgr.adt")->fetched);
            EXPECT_TRUE(findFile(r, "mgr.adt")->reason.contains("in use"));
            EXPECT_TRUE(findFile(r, "mgr.adx")->fetched);
            EXPECT_EQ(readFile(real), old);
            EXPECT_EQ(QFileInfo(local("Mgr.ADT")).isSymLink(), linked);
            expectNoTempFiles();
        }

        // A newline lets the holder close the table and exit, and the next fetch must then replace
        // it. readFile follows the link, so the final check reads through it.
        holder.process.write("\n");
        ASSERT_TRUE(holder.process.waitForFinished(10000));
        r = fetch(job());
        EXPECT_TRUE(findFile(r, "mgr.adt")->fetched) << describe(r);
        EXPECT_EQ(readFile(local("Mgr.ADT")), "new table");
    }
}

// The in-use mark of an open table: it keeps a replacing hold away whatever path the hold takes,
// this process's own included, and a mark that could not be taken while a download held the
// file is taken by the next open.
TEST_F(FtpTransferTest, InUseMarksOfOpenTables)
{
    const TempDataFolder folder({{"DL1ABC", "DL5XX", "", ""}});
    const QString file = folder.file("Mgr.ADT");
    const QString link = root.filePath(QStringLiteral("hard-link.adt"));
    // A hard link gives a second name for the same file, so the in-use check has to recognise the
    // file itself and not only one of its paths.
    ASSERT_TRUE(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()) == 0);
    const korvan::TableDef &def = korvan::managerTableDef();
    const QString password = korvan::Settings::load(folder.path()).tablePassword;

    {
        korvan::SqliteDb db;
        db.open(file, def.encrypted, password, "t");
        korvan::ExclusiveFileUse hold;
        EXPECT_FALSE(hold.acquire(file));
        EXPECT_FALSE(hold.acquire(link));
    }
    korvan::ExclusiveFileUse hold;
    EXPECT_TRUE(hold.acquire(file));
    hold.release();

    // Trace: the child holds the file, so `first` opens without a mark and the child can take the
    // file again after releasing. `second` opens after the release and takes a mark, so the child
    // is refused, and it is still refused after `second` closes while `first` stays open. Only
    // after `first` closes does the child get it again.
    ChildProcess download;
    startHolder(download, folder.path(), QStringLiteral("--replace"));
    ASSERT_EQ(answer(download, "acquire"), QByteArray("held"));
    korvan::SqliteDb first;
    first.open(file, def.encrypted, password, "first"); // opens all the same, unmarked
    ASSERT_EQ(answer(download, "release"), QByteArray("released"));
    EXPECT_EQ(answer(download, "acquire"), QByteArray("held"));
    ASSERT_EQ(answer(download, "release"), QByteArray("released"));
    korvan::SqliteDb second;
    second.open(file, def.encrypted, password, "second");
    EXPECT_EQ(answer(download, "acquire"), QByteArray("refused"));
    second.close();
    EXPECT_EQ(answer(download, "acquire"), QByteArray("refused")); // the first is still open
    first.close();
    EXPECT_EQ(answer(download, "acquire"), QByteArray("held"));
    // Closing stdin signals end of input, which lets the helper finish.
    download.process.closeWriteChannel();
    EXPECT_TRUE(download.process.waitForFinished(10000));
}

namespace {

// Files this process writes may not grow past LIMIT bytes while it lives: a write beyond fails
// with EFBIG, the way a full disk fails with ENOSPC.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored because its default action would end the test process; with it ignored,
    // an oversized write just fails. Only the soft limit is lowered, the hard limit keeps its
    // value, and the limit covers every file this process writes.
    explicit FileSizeLimit(rlim_t limit)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lower = m_old;
        lower.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    // Restores the limit first and the signal handler after it, the reverse of the constructor, so
    // no oversized write can raise SIGXFSZ in between.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Checks every top-level widget for a WebCopyDialog that is still shown.
bool progressWindowVisible()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<korvan::WebCopyDialog *>(w) && w->isVisible())
            return true;
    }
    return false;
}

} // namespace

// With 16 KiB allowed and a 256 KiB table, writing the table fails locally. The direct fetch must
// end with a fatal error naming Mgr.ADT. mgr.adx is reported unfetched even though its five bytes
// fit under the limit. The WebCopy run must throw a StoreError, and the progress window must
// already be hidden when it does.
TEST_F(FtpTransferTest, LocalWriteFailureFailsTheWholeDownload)
{
    startServer();
    serve("mgr.adt", pattern(256 * 1024, 'b'));
    serve("mgr.adx", "small");
    writeFile(local("Mgr.ADT"), "old table");

    FtpTransferResult r;
    QString thrown;
    bool windowOpenAtThrow = true;
    {
        FileSizeLimit limit(16 * 1024);
        r = fetch(job());

        korvan::WebCopy copy;
        // The progress object is given the WebCopy as its QObject parent, which deletes it along
        // with the copy.
        new korvan::WebCopyProgress(&copy);
        korvan::WebCopyItem &item = copy.addItem();
        item.url = korvan::kUpdateUrl;
        item.ftpHost = "127.0.0.1";
        item.ftpPort = server->port();
        item.ftpUserId = server->options().user;
        item.ftpPassword = server->options().password;
        item.targetDir = data();
        try {
            copy.Execute();
        } catch (const korvan::StoreError &e) {
            thrown = e.message();
            windowOpenAtThrow = progressWindowVisible();
        }
    }
    SCOPED_TRACE(describe(r));
    ASSERT_TRUE(r.fatalError);
    EXPECT_TRUE(r.fatalError->contains("Mgr.ADT"));
    EXPECT_FALSE(findFile(r, "mgr.adt")->fetched);
    EXPECT_FALSE(findFile(r, "mgr.adx")->fetched);
    EXPECT_FALSE(thrown.isEmpty());
    EXPECT_FALSE(windowOpenAtThrow);
    EXPECT_EQ(readFile(local("Mgr.ADT")), "old table");
    expectNoTempFiles();
}

// At 256 KiB/s the 8 MiB table takes about 32 seconds, which leaves time to press Cancel
// mid-transfer. The cancel must mark only that file "cancelled", leave the old table and temporary
// files untouched, still fetch the companion, and remove the dialog afterwards.
TEST_F(FtpTransferTest, CancelInTheWindowStopsOnlyTheFileInProgress)
{
    FtpServerOptions o;
    o.throttleBytesPerSecond = 256 * 1024;
    startServer(o);
    serve("mgr.adt", pattern(8 * 1024 * 1024, 'c')); // half a minute at that rate
    serve("mgr.adx", "small companion");
    writeFile(local("Mgr.ADT"), "old table");

    korvan::WebCopy copy;
    const korvan::WebCopyProgress *window = new korvan::WebCopyProgress(&copy);
    copy.addItem() = korvan::WebCopy::updateItem(korvan::Settings{}, data());
    copy.items()[0].ftpHost = "127.0.0.1";
    copy.items()[0].ftpPort = server->port();
    copy.items()[0].ftpUserId = server->options().user;
    copy.items()[0].ftpPassword = server->options().password;

    bool clicked = false;
    int checks = 0;
    // An ASSERT inside the lambda returns only from the lambda. Signals with nothing received yet
    // are skipped. After the first real one, `clicked` stops any further checks, so checks ends at
    // 1.
    QObject::connect(&copy, &korvan::WebCopy::progress, &copy, [&](qint64 received, qint64 total) {
        korvan::WebCopyDialog *dlg = window->dialog();
        ASSERT_TRUE(dlg);
        if (clicked || received == 0)
            return;
        ++checks;
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_FALSE(dlg->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr); // the main window stays usable
        EXPECT_EQ(dlg->windowTitle(), "Checking for update ZAV ...");
        EXPECT_EQ(total, 8 * 1024 * 1024);
        // "8.0 MB" for 8*1024*1024 bytes shows that the units step by 1024.
        EXPECT_TRUE(dlg->progressText().endsWith(" of 8.0 MB")) << dlg->progressText().toStdString();
        EXPECT_TRUE(dlg->progressText().startsWith("Progress : "));
        EXPECT_TRUE(dlg->rateText().startsWith("Transfer rate : "));
        // Neither the close request nor Esc ends the window while the transfer runs.
        dlg->close();
        // Esc and the close request above must both be ignored while running; only the button
        // below cancels.
        QTest::keyClick(dlg, Qt::Key_Escape);
        EXPECT_TRUE(dlg->isVisible());
        clicked = true;
        dlg->cancelButton()->click();
    });
    copy.Execute();

    ASSERT_EQ(copy.results().size(), 1);
    const FtpTransferResult &r = copy.results().first();
    SCOPED_TRACE(describe(r));
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(findFile(r, "mgr.adt")->fetched);
    EXPECT_EQ(findFile(r, "mgr.adt")->reason, "cancelled");
    EXPECT_TRUE(findFile(r, "mgr.adx")->fetched);
    EXPECT_EQ(readFile(local("Mgr.ADT")), "old table");
    EXPECT_EQ(readFile(local("mgr.adx")), "small companion");
    expectNoTempFiles();
    EXPECT_EQ(window->dialog(), nullptr);
    EXPECT_FALSE(progressWindowVisible());
}

TEST(WebCopyDialog, ShowsCaptionProgressAndRateAndStaysOpenWhileRunning)
{
    // Default texts give the title "Downloading ...". The flags keep the window on top with no
    // close, minimize or maximize buttons.
    korvan::WebCopyDialog dlg{korvan::WebCopyDialogTexts{}};
    EXPECT_EQ(dlg.windowTitle(), "Downloading ...");
    const Qt::WindowFlags flags = dlg.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dlg.cancelButton()->text(), "Cancel");

    dlg.show();
    dlg.itemStarted();
    EXPECT_EQ(dlg.windowTitle(), "Checking for update ZAV ...");
    // 1536 bytes shows as 1.5 KB (1536/1024), 4 MiB as 4.0 MB, and 2048 B/s as 2.0 KB/s. The bar
    // value is per mille of the total: 1536/4194304 rounds down to 0.
    dlg.setProgress(1536, 4 * 1024 * 1024, 2048.0);
    EXPECT_EQ(dlg.progressText(), "Progress : 1.5 KB of 4.0 MB");
    EXPECT_EQ(dlg.rateText(), "Transfer rate : 2.0 KB/s");
    EXPECT_EQ(dlg.progressBar()->value(), 0);
    dlg.setProgress(3 * 1024 * 1024, 4 * 1024 * 1024, 100.0);
    // 3 MiB of 4 MiB is 0.75, so the bar shows 750.
    EXPECT_EQ(dlg.progressBar()->value(), 750);
    // With a total of 0 only the received amount, in plain bytes, is shown.
    dlg.setProgress(700, 0, 100.0);
    EXPECT_EQ(dlg.progressText(), "Progress : 700 bytes");
    const int frame = dlg.animation()->frame(); // the small animation plays while it is shown
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.animation()->frame() > frame; }, 5000));

    int cancels = 0;
    QObject::connect(&dlg, &korvan::WebCopyDialog::cancelRequested, [&] { ++cancels; });
    // reject(), close() and Esc leave the window shown and emit no cancelRequested. Only the
    // button click does, once.
    dlg.reject();
    dlg.close();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    dlg.cancelButton()->click();
    EXPECT_EQ(cancels, 1);

    // Once closable, an ordinary close hides the window.
    dlg.setClosable(true);
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(FtpTransferTest, DownloadCommandReportsEveryFileAndItsExitCode)
{
    startServer();
    serve("mgr.adt", "new table");
    serve("mgr.adx", "new extra");
    writeFile(local("Mgr.ADT"), "old table");

    // With the right password the command exits 0 and prints one line per fetched file, adding the
    // server's name in parentheses when it differs from the local one. A refused login exits 3 and
    // prints only to the error stream, naming host and port.
    const struct {
        const char *what;
        QString password;
        int code;
        QString out, err;
    } cases[] = {
        {"fetched", server->options().password, 0, "fetched Mgr.ADT (as mgr.adt on the server)\nfetched mgr.adx\n", ""},
        {"login refused", "wrong-secret", 3, "",
         QStringLiteral("The download from 127.0.0.1 port %1 failed:\n- the server refused the login\n").arg(server->port())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        korvan::Settings s;
        s.updateHost = "127.0.0.1";
        s.updatePort = server->port();
        s.updateUser = server->options().user;
        s.updatePassword = c.password;
        // The command reads its server settings from the data folder, so each case saves them
        // there before running.
        s.save(data());
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        EXPECT_EQ(korvan::runDownloadCommand(data(), outStream, errStream), c.code);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
    // Only the first case could write, so the final table content comes from it.
    EXPECT_EQ(readFile(local("Mgr.ADT")), "new table");
}

// The error box of a failed download lists every failure, names the server by host and port
// alone, and shows no control character a server put into a file name.
TEST(DownloadFailure, ListsEveryFailureOfTheDownload)
{
    // A result with every file fetched and no problems is not a failure and gives empty text. An
    // entirely empty result still counts as failed, with "no file was fetched".
    korvan::FtpTransferResult ok;
    ok.files.append({"Mgr.ADT", "Mgr.ADT", true, {}});
    EXPECT_FALSE(korvan::downloadFailed(ok));
    EXPECT_EQ(korvan::downloadFailureText("h", 21, ok), QString());

    korvan::FtpTransferResult nothing; // no file and no problem recorded: still no success
    EXPECT_EQ(korvan::downloadFailureText("h", 21, nothing), "The download from h port 21 failed:\n- no file was fetched");

    korvan::FtpTransferResult r = ok;
    r.problems << "the server folder \"korvan2020data\" could not be opened; listed the login folder";
    r.files.append({"mgr.adx", {}, false, "the local file is in use by another program"});
    r.files.append({QString::fromUtf8("mgr.ad\x07q"), {}, false, "file name with a control character"});
    // Problems are listed first, then each unfetched file. The fetched Mgr.ADT is left out, and
    // the BEL character in a name is shown as '?'.
    EXPECT_TRUE(korvan::downloadFailed(r));
    EXPECT_EQ(korvan::downloadFailureText("ftp.example.org", 2121, r).toStdString(),
              "The download from ftp.example.org port 2121 failed:\n"
              "- the server folder \"korvan2020data\" could not be opened; listed the login folder\n"
              "- mgr.adx was not replaced: the local file is in use by another program\n"
              "- mgr.ad?q was not replaced: file name with a control character");
}

int main(int argc, char **argv)
{
    // The offscreen platform lets the widget tests run without a display, unless the environment
    // already picks a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The QApplication is created before any test runs, because the tests create widgets and use
    // QTest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
