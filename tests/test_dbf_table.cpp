// The export table "mgr.dbf" on real files, read back with dbfread: layout, values, code page,
// header date, the file locks against other handles and other processes, emptying, and the record
// count after the writing process is killed.

#include "Connection.h"
#include "DateText.h"
#include "DbfReadback.h"
#include "DbfTable.h"
#include "StoreError.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstring>

using namespace korvan;
using korvan::test::DbfContents;
using korvan::test::readDbf;

namespace {

QString g_selfPath;

// A folder with an empty "mgr.dbf" and a connection to it.
struct ExportFolder {
    QTemporaryDir dir;
    Connection connection{QStringLiteral("mgrexportconnection")};
    ExportFolder()
    {
        connection.setConnectPath(dir.path());
        DbfTable::create(file());
    }
    QString file() const { return dir.filePath(QStringLiteral("mgr.dbf")); }
};

QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const StoreError &e) {
        return e.message();
    }
    return {};
}

// Another program holding "mgr.dbf": a python3 child that takes flock on the file and keeps it
// until its stdin closes. Stopped by the destructor, also when a check failed.
class LockHolder {
public:
    LockHolder(const QString &path, bool exclusiveLock)
    {
        const QString script = QStringLiteral(
            "import fcntl, sys\n"
            "f = open(sys.argv[1], 'rb')\n"
            "fcntl.flock(f, fcntl.LOCK_EX if sys.argv[2] == 'ex' else fcntl.LOCK_SH)\n"
            "print('locked', flush=True)\n"
            "sys.stdin.read()\n");
        m_process.start(korvan::test::systemPython(), {"-c", script, path, exclusiveLock ? "ex" : "sh"});
        const QDeadlineTimer deadline(20000);
        while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
            m_process.waitForReadyRead(int(deadline.remainingTime()));
        m_locked = m_process.readLine().trimmed() == "locked";
    }
    ~LockHolder() { release(); }
    bool locked() const { return m_locked; }
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
    bool m_locked = false;
};

void appendRecord(DbfTable &table, const QString &call, const QString &manager, const QString &note, const QVariant &date)
{
    table.append();
    table.setField(table.fieldIndex("RUFZEICHEN"), call);
    table.setField(table.fieldIndex("MANAGER"), manager);
    table.setField(table.fieldIndex("HINWEIS"), note);
    table.setField(table.fieldIndex("DATUM"), date);
    table.post();
}

// The child of the kill test: appends numbered records to the table of FOLDER until it is killed,
// printing the count after every post.
int appendUntilKilled(const QString &folder)
{
    Connection connection(QStringLiteral("c"));
    connection.setConnectPath(folder);
    DbfTable table(QStringLiteral("mgrexporttable"), exportTableDef(), &connection);
    table.open();
    QTextStream out(stdout);
    for (int i = 0; i < 50'000'000; ++i) {
        appendRecord(table, QStringLiteral("C%1").arg(i), QStringLiteral("M%1").arg(i % 997), QString(),
                     QDate(2000, 1, 1).addDays(i % 9000));
        out << i + 1 << Qt::endl;
    }
    return 0;
}

} // namespace

TEST(DbfTable, WritesLayoutValuesCodePageAndDateThatDbfreadReads)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ExportFolder folder;
    {
        DbfTable table(QStringLiteral("mgrexporttable"), exportTableDef(), &folder.connection);
        table.open();
        EXPECT_EQ(table.recordCount(), 0);
        appendRecord(table, "DL1ABCDEFGHIJKLM", "MÜLLERSTRASSE", "Grüße € ‰ und mehr Text", QDate(2024, 12, 9));
        appendRecord(table, "K1XX", "", "", QVariant());
        appendRecord(table, "ЖX1  ", "  W1AW", "trailing   ", QStringLiteral("1.2.2023")); // a text the user's format reads
        table.append();
        table.setField(0, "dropped");
        table.cancel();
        EXPECT_EQ(table.recordCount(), 3);
        table.close();
    }
    const DbfContents c = readDbf(folder.file());
    ASSERT_TRUE(c.ok) << c.error.toStdString();
    EXPECT_EQ(c.languageDriver, 87);
    EXPECT_EQ(c.encoding, "cp1252");
    EXPECT_EQ(c.date, QDate::currentDate());
    EXPECT_EQ(c.headerRecords, 3);
    EXPECT_EQ(c.fileSize, c.expectedSize());
    ASSERT_EQ(c.fields.size(), 4);
    const QStringList layout = {c.fields[0].name + c.fields[0].type + QString::number(c.fields[0].length),
                                c.fields[1].name + c.fields[1].type + QString::number(c.fields[1].length),
                                c.fields[2].name + c.fields[2].type + QString::number(c.fields[2].length),
                                c.fields[3].name + c.fields[3].type + QString::number(c.fields[3].length)};
    EXPECT_EQ(layout, QStringList({"RUFZEICHENC12", "MANAGERC10", "HINWEISC15", "DATUMD8"}));
    ASSERT_EQ(c.rows.size(), 3);
    EXPECT_EQ(c.rows[0].value("RUFZEICHEN").toString(), "DL1ABCDEFGHI");
    EXPECT_EQ(c.rows[0].value("MANAGER").toString(), "MÜLLERSTRA");
    EXPECT_EQ(c.rows[0].value("HINWEIS").toString(), "Grüße € ‰ und m");
    EXPECT_EQ(c.rows[0].value("DATUM").toDate(), QDate(2024, 12, 9));
    EXPECT_EQ(c.rows[1].value("RUFZEICHEN").toString(), "K1XX");
    EXPECT_EQ(c.rows[1].value("MANAGER").toString(), "");
    EXPECT_TRUE(c.rows[1].value("DATUM").isNull());
    EXPECT_EQ(c.rows[2].value("RUFZEICHEN").toString(), "?X1"); // not in the code page; blanks after it not stored
    EXPECT_EQ(c.rows[2].value("MANAGER").toString(), "  W1AW");  // leading blanks kept
    EXPECT_EQ(c.rows[2].value("DATUM").toDate(), QDate(2023, 2, 1));

    // The raw bytes: cp1252 for the umlauts and the euro sign, eight blanks for the empty date.
    QFile raw(folder.file());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_TRUE(bytes.contains(QByteArray("M\xDCLLERSTRA")));
    EXPECT_TRUE(bytes.contains(QByteArray("Gr\xFC\xDF" "e \x80 \x89")));
    const QByteArray second = bytes.mid(c.headerLength + c.recordLength, c.recordLength);
    EXPECT_EQ(second.right(8), QByteArray(8, ' '));
    EXPECT_FALSE(QFile::exists(folder.dir.filePath("mgr.cpg")));
    QLocale::setDefault(QLocale::c());
}

// With write-behind the file holds fewer records than were posted, but always as many as its
// header counts; flush(), switching write-behind off and closing write the rest.
TEST(DbfTable, WriteBehindKeepsTheFileCountedAndWritesTheRestOnFlushAndClose)
{
    ExportFolder folder;
    auto calls = [&] {
        const DbfContents c = readDbf(folder.file());
        EXPECT_TRUE(c.ok) << c.error.toStdString();
        EXPECT_EQ(c.rows.size(), c.headerRecords);
        EXPECT_EQ(c.fileSize, c.expectedSize());
        QStringList out;
        for (const QVariantMap &r : c.rows)
            out.append(r.value("RUFZEICHEN").toString() + u'|' + r.value("MANAGER").toString());
        return out;
    };
    {
        DbfTable table(QStringLiteral("mgrexporttable"), exportTableDef(), &folder.connection);
        table.open();
        table.setWriteBehind(true);
        appendRecord(table, "K1A", "M1", "", QVariant());
        appendRecord(table, "K1B", "M2", "", QDate(2024, 1, 2));
        EXPECT_EQ(table.recordCount(), 2);
        EXPECT_EQ(calls(), QStringList());
        table.flush();
        EXPECT_EQ(calls(), QStringList({"K1A|M1", "K1B|M2"}));

        // A cancelled record leaves nothing behind in the next one.
        table.append();
        table.setField(0, "DROPPED");
        table.cancel();
        table.append();
        table.setField(1, "M3");
        table.post();
        appendRecord(table, "K1D", "", "", QVariant());
        EXPECT_EQ(calls(), QStringList({"K1A|M1", "K1B|M2"}));
        table.close();
    }
    EXPECT_EQ(calls(), QStringList({"K1A|M1", "K1B|M2", "|M3", "K1D|"}));

    DbfTable table(QStringLiteral("mgrexporttable"), exportTableDef(), &folder.connection);
    table.open();
    table.setWriteBehind(true);
    appendRecord(table, "K1E", "M5", "", QVariant());
    table.setWriteBehind(false);
    EXPECT_EQ(calls().size(), 5);
    appendRecord(table, "K1F", "M6", "", QVariant()); // counted at once again
    EXPECT_EQ(calls().size(), 6);
}

TEST(DbfTable, ReportsMissingFileClosedTableAndBadValues)
{
    QTemporaryDir dir;
    Connection connection(QStringLiteral("c"));
    connection.setConnectPath(dir.path());
    DbfTable table(QStringLiteral("mgrexporttable"), exportTableDef(), &connection);

    const QString missing = errorOf([&] { table.open(); });
    EXPECT_TRUE(missing.startsWith("mgrexporttable: ")) << missing.toStdString();
    EXPECT_TRUE(missing.contains("mgr.dbf")) << missing.toStdString();
    EXPECT_FALSE(table.active());
    EXPECT_FALSE(errorOf([&] { table.emptyTable(); }).isEmpty());
    EXPECT_EQ(errorOf([&] { table.append(); }), kClosedDataSet);

    QFile junk(dir.filePath("mgr.dbf"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a table");
    junk.close();
    EXPECT_TRUE(errorOf([&] { table.open(); }).startsWith("mgrexporttable: "));

    DbfTable::create(dir.filePath("mgr.dbf"));
    table.open();
    table.append();
    const QString badDate = errorOf([&] { table.setField(3, QStringLiteral("31.02.2024")); });
    EXPECT_TRUE(badDate.startsWith("mgrexporttable: ")) << badDate.toStdString();
    table.cancel();
    EXPECT_EQ(table.recordCount(), 0);

    // A failed assignment leaves the value the field had.
    table.append();
    table.setField(0, QStringLiteral("K1"));
    table.setField(3, QDate(2024, 12, 9));
    EXPECT_FALSE(errorOf([&] { table.setField(3, QDate(10000, 1, 1)); }).isEmpty());
    EXPECT_FALSE(errorOf([&] { table.setField(3, QStringLiteral("31.02.2024")); }).isEmpty());
    table.post();
    table.close();
    const DbfContents c = readDbf(dir.filePath("mgr.dbf"));
    ASSERT_EQ(c.rows.size(), 1);
    EXPECT_EQ(c.rows[0].value("DATUM").toDate(), QDate(2024, 12, 9));
}

TEST(DbfTable, ExclusiveUseIsRefusedWhileAnotherHandleHoldsTheFile)
{
    ExportFolder folder;
    DbfTable shared1(QStringLiteral("mgrexporttable"), exportTableDef(), &folder.connection);
    DbfTable shared2(QStringLiteral("second"), exportTableDef(), &folder.connection);
    shared1.open();
    shared2.open(); // shared with shared
    appendRecord(shared1, "DL1ABC", "DL5XX", "", QVariant());

    DbfTable exclusive(QStringLiteral("exclusive"), exportTableDef(), &folder.connection);
    exclusive.setExclusive(true);
    const QString refused = errorOf([&] { exclusive.open(); });
    EXPECT_TRUE(refused.startsWith("exclusive: mgr.dbf is in use")) << refused.toStdString();
    EXPECT_FALSE(exclusive.active());
    EXPECT_FALSE(errorOf([&] { exclusive.emptyTable(); }).isEmpty());
    EXPECT_FALSE(errorOf([&] { shared1.setExclusive(true); }).isEmpty()); // only while closed

    shared1.close();
    shared2.close();
    exclusive.open();
    EXPECT_EQ(exclusive.recordCount(), 1);
    EXPECT_FALSE(errorOf([&] { shared1.open(); }).isEmpty()); // an exclusive holder keeps shared users out
    exclusive.close();
    shared1.open();
    EXPECT_EQ(shared1.recordCount(), 1);
}

TEST(DbfTable, EmptyTableIsRefusedUntilAnotherProgramLetsGo)
{
    QLocale::setDefault(QLocale::c());
    ExportFolder folder;
    DbfTable table(QStringLiteral("mgrexporttable"), exportTableDef(), &folder.connection);
    table.open();
    for (int i = 0; i < 5; ++i)
        appendRecord(table, QStringLiteral("C%1").arg(i), "M", "", QDate(2024, 1, i + 1));
    table.close();

    for (const bool exclusiveHolder : {false, true}) {
        LockHolder other(folder.file(), exclusiveHolder);
        ASSERT_TRUE(other.locked());
        const QString refused = errorOf([&] { table.emptyTable(); });
        EXPECT_EQ(refused, "mgrexporttable: mgr.dbf is in use by another program and cannot be opened exclusively")
            << exclusiveHolder;
        table.setExclusive(true);
        EXPECT_FALSE(errorOf([&] { table.open(); }).isEmpty());
        table.setExclusive(false);
        if (exclusiveHolder) {
            EXPECT_FALSE(errorOf([&] { table.open(); }).isEmpty());
        }
        table.close();
        const DbfContents kept = readDbf(folder.file());
        ASSERT_TRUE(kept.ok) << kept.error.toStdString();
        EXPECT_EQ(kept.rows.size(), 5);
    }

    table.emptyTable();
    const DbfContents emptied = readDbf(folder.file());
    ASSERT_TRUE(emptied.ok) << emptied.error.toStdString();
    EXPECT_EQ(emptied.headerRecords, 0);
    EXPECT_EQ(emptied.rows.size(), 0);
    EXPECT_EQ(emptied.fileSize, emptied.expectedSize());
    EXPECT_EQ(emptied.fields.size(), 4);
    EXPECT_EQ(emptied.languageDriver, 87);
    EXPECT_EQ(emptied.date, QDate::currentDate());
    EXPECT_EQ(QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"mgr.dbf"}); // no temp file left

    table.open();
    appendRecord(table, "AFTER", "", "", QVariant());
    EXPECT_EQ(table.recordCount(), 1);
}

// The table is emptied in place: a "mgr.dbf" that links to a file elsewhere stays a link, and the
// file it names is emptied and refilled, with its permissions.
TEST(DbfTable, EmptyTableKeepsTheFileALinkNamesAndItsMode)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links";
#endif
    ExportFolder folder;
    QTemporaryDir elsewhere;
    const QString real = elsewhere.filePath(QStringLiteral("shared.dbf"));
    ASSERT_TRUE(QFile::rename(folder.file(), real));
    ASSERT_TRUE(QFile::link(real, folder.file()));
    ASSERT_TRUE(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner));
    DbfTable table(QStringLiteral("mgrexporttable"), exportTableDef(), &folder.connection);
    for (const char *call : {"FIRST", "SECOND"}) {
        table.emptyTable();
        table.open();
        appendRecord(table, call, "", "", QVariant());
        table.close();
    }
    EXPECT_TRUE(QFileInfo(folder.file()).isSymLink());
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_FALSE(QFile::permissions(real) & others); // still the owner's alone
    const DbfContents c = readDbf(real);
    ASSERT_TRUE(c.ok) << c.error.toStdString();
    EXPECT_EQ(c.fileSize, c.expectedSize());
    ASSERT_EQ(c.rows.size(), 1);
    EXPECT_EQ(c.rows[0].value("RUFZEICHEN").toString(), "SECOND");
}

TEST(DbfTable, CountInHeaderHoldsWhenTheWriterIsKilled)
{
    for (const int killAfter : {1, 700, 3000}) {
        ExportFolder folder;
        QProcess child;
        child.start(g_selfPath, {QStringLiteral("--append-until-killed"), folder.dir.path()});
        int posted = 0;
        const QDeadlineTimer deadline(30000);
        while (posted < killAfter && !deadline.hasExpired() && child.state() != QProcess::NotRunning) {
            if (!child.canReadLine())
                child.waitForReadyRead(int(deadline.remainingTime()));
            while (child.canReadLine())
                posted = child.readLine().trimmed().toInt();
        }
        child.kill(); // SIGKILL: no handler, no buffer flushed
        child.waitForFinished(10000);
        ASSERT_GE(posted, killAfter) << child.readAllStandardError().toStdString();

        const DbfContents c = readDbf(folder.file());
        ASSERT_TRUE(c.ok) << c.error.toStdString();
        // Every post that returned is counted, and every counted record is whole and in order.
        // The record is written before the header that counts it, so a kill between the two
        // leaves that one record in the file beyond the count (dbfread, which reads up to the
        // end mark, then shows it; readers going by the header do not).
        EXPECT_GE(c.headerRecords, posted);
        const bool inFlight = c.fileSize == c.expectedSize() + c.recordLength;
        EXPECT_TRUE(c.fileSize == c.expectedSize() || inFlight) << c.fileSize << " " << c.expectedSize();
        ASSERT_EQ(c.rows.size(), c.headerRecords + (inFlight ? 1 : 0));
        for (int i = 0; i < c.rows.size(); ++i) {
            ASSERT_EQ(c.rows[i].value("RUFZEICHEN").toString(), QStringLiteral("C%1").arg(i)) << i;
            ASSERT_EQ(c.rows[i].value("DATUM").toDate(), QDate(2000, 1, 1).addDays(i % 9000)) << i;
        }
    }
}

int main(int argc, char **argv)
{
    g_selfPath = QString::fromLocal8Bit(argv[0]);
    if (argc == 3 && std::strcmp(argv[1], "--append-until-killed") == 0)
        return appendUntilKilled(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    g_selfPath = QCoreApplication::applicationFilePath();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
