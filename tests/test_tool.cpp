// The data tool: a new data folder, importing the sample list and other lists, look-ups with
// their exit status, and a dump that imports back unchanged. And the data folder beside the
// program file, whatever its path holds.

#include "TestData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using korvan::test::ManagerRow;
using korvan::test::TempDataFolder;

namespace {

struct ToolRun {
    int status;
    QString out;
    QString err;
};

ToolRun tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(KORVAN_TOOL_PATH), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

const QString kSample = QStringLiteral("/usr/share/cqrlog/ctyfiles/qslmgr.csv");

} // namespace

TEST(Tool, CreateMakesEveryTableAndRefusesExistingOnes)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    EXPECT_EQ(tool({"create", folder}).status, 0);
    for (const char *name : {"Mgr.ADT", "SET.ADT", "mgr.dbf", "korvan.ini"})
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(name))) << name;
    // The settings hold secrets: readable by their owner only.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(QDir(folder).filePath("korvan.ini")) & others, QFileDevice::Permissions());
    const ToolRun again = tool({"create", folder});
    EXPECT_EQ(again.status, 2);
    EXPECT_TRUE(again.err.contains("exists already")) << again.err.toStdString();

    // A table spelled otherwise (fetched as "mgr.adt") is the table: not shadowed by a new one.
    ASSERT_TRUE(QFile::rename(QDir(folder).filePath("Mgr.ADT"), QDir(folder).filePath("mgr.adt")));
    const ToolRun spelled = tool({"create", folder});
    EXPECT_EQ(spelled.status, 2);
    EXPECT_TRUE(spelled.err.contains("mgr.adt")) << spelled.err.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("Mgr.ADT")));
}

TEST(Tool, ImportsTheSampleListAndLooksUpLikeTheWindow)
{
    if (!QFile::exists(kSample))
        GTEST_SKIP() << "cqrlog-data is not installed";
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    ASSERT_EQ(tool({"create", folder}).status, 0);
    const ToolRun import = tool({"import", folder, kSample});
    ASSERT_EQ(import.status, 0) << import.err.toStdString();
    EXPECT_TRUE(import.out.contains("imported 4647 records")) << import.out.toStdString();

    struct Case {
        const char *text;
        int status;
        const char *search;
        const char *match;
        const char *record;
    };
    const Case cases[] = {
        // The longer part leads, so a stored 3B8/OK1BIL is only ever reached as the nearest.
        {"3b8/ok1bil", 1, "OK1BIL/3B8", "nearest", nullptr},
        {"1A0C", 0, "1A0C", "exact", "record: 1A0C;EA5RM;;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const ToolRun r = tool({"lookup", folder, c.text});
        EXPECT_EQ(r.status, c.status);
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
        EXPECT_EQ(lines.at(0), QString("search: ") + c.search);
        EXPECT_EQ(lines.at(1), QString("match: ") + c.match);
        if (c.record) {
            EXPECT_TRUE(lines.at(2).startsWith(c.record)) << lines.at(2).toStdString();
        }
        EXPECT_TRUE(lines.at(3).startsWith("calls: "));
    }
}

TEST(Tool, ImportRulesAndDumpRoundTrip)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    ASSERT_EQ(tool({"create", folder}).status, 0);
    const QString list = dir.filePath("list.txt");
    writeText(list, "CALL,MANAGER,NOTE,DATE\n"
                    "call,dl5xx,a station named like the header,\n"
                    "dl1abc,dl5xx,\"note, with comma\",2024-12-09\n"
                    "only-one-field\n"
                    "w1abc,k1mgr,,2019-07\n"
                    "\n"
                    "ja1abc,jr1mgr,\xe6\xbc\xa2,\n"
                    "EA8/DL1ABC,DL5XX,Grüße,09.12.2024\n");
    const ToolRun import = tool({"import", folder, list});
    ASSERT_EQ(import.status, 0);
    EXPECT_TRUE(import.out.contains("imported 4 records"));
    EXPECT_TRUE(import.err.contains("line 4: too few fields")) << import.err.toStdString();
    EXPECT_TRUE(import.err.contains("line 7: text that 8-bit fields cannot hold")) << import.err.toStdString();

    const ToolRun dump = tool({"dump", folder});
    ASSERT_EQ(dump.status, 0);
    EXPECT_TRUE(dump.out.contains("DL1ABC;DL5XX;note, with comma;")) << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains(QString::fromUtf8("EA8/DL1ABC;DL5XX;Grüße;09.12.2024")));

    // A dump imports back unchanged.
    const QString copy = dir.filePath("copy");
    ASSERT_EQ(tool({"create", copy}).status, 0);
    const QString dumped = dir.filePath("dump.txt");
    writeText(dumped, dump.out.toUtf8());
    ASSERT_EQ(tool({"import", copy, dumped}).status, 0);
    EXPECT_EQ(tool({"dump", copy}).out, dump.out);

    // Look-ups: exact 0, nearest 1, empty table 1, an error 2.
    EXPECT_EQ(tool({"lookup", folder, "DL1ABC"}).status, 0);
    EXPECT_EQ(tool({"lookup", folder, "DL1"}).status, 1);
    const QString empty = dir.filePath("empty");
    ASSERT_EQ(tool({"create", empty}).status, 0);
    const ToolRun none = tool({"lookup", empty, "DL1"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "search: DL1\nmatch: empty\n");
    const ToolRun broken = tool({"lookup", dir.filePath("missing"), "DL1"});
    EXPECT_EQ(broken.status, 2);
    EXPECT_FALSE(broken.err.isEmpty());
}

TEST(Tool, AFailedImportLeavesTheTableAsItWas)
{
    TempDataFolder data({{"KEEP1", "M", "", ""}});
    QTemporaryDir dir;
    const QString list = dir.filePath("list.txt");
    writeText(list, "NEW1;M\nNEW2;M\n");
    // Another password than the table's: the import fails as a whole.
    QFile ini(data.file("korvan.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    writeText(data.file("korvan.ini"), QByteArray(text).replace("password=wolkenfedern", "password=falsch"));
    EXPECT_EQ(tool({"import", data.path(), list}).status, 2);
    writeText(data.file("korvan.ini"), text);
    const ToolRun dump = tool({"dump", data.path()});
    EXPECT_EQ(dump.out, "CALL;MANAGER;NOTE;DATE\nKEEP1;M;;\n") << dump.err.toStdString();
}

TEST(DataFolder, IsBesideTheProgramFileWhateverItsPath)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QString::fromUtf8("Prüf Ordner ÄÖ/bin dir"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = QDir(folder).filePath("print_data_folder");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVAN_HELPER_DIR "/print_data_folder"), program));
    QProcess p;
    p.setWorkingDirectory(QDir::tempPath()); // started from elsewhere
    p.start(program, {});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QDir(folder).filePath("data"));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
