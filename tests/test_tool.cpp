// The data tool: a new data folder, importing the real list and broken lists, look-ups with their
// exit status, a dump that imports back unchanged under every locale, mending stored call signs,
// files that are no tables, and an export onto a full disk. And the data folder beside the
// program file, whatever its path holds.

#include "ChildProcess.h"
#include "FtpServer.h"
#include "Settings.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcessEnvironment>
#include <QSet>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using korvan::Settings;
using korvan::test::ChildProcess;
using korvan::test::FtpServer;
using korvan::test::ManagerRow;
using korvan::test::TempDataFolder;

namespace {

struct ToolRun {
    int status;
    QString out;
    QString err;
};

ToolRun tool(const QStringList &args, const QString &locale = {})
{
    QProcess p;
    if (!locale.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", locale);
        env.insert("LANG", locale);
        p.setProcessEnvironment(env);
    }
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
    EXPECT_EQ(again.status, 3);
    EXPECT_TRUE(again.err.contains("exists already")) << again.err.toStdString();

    // A table spelled otherwise (fetched as "mgr.adt") is the table: not shadowed by a new one.
    ASSERT_TRUE(QFile::rename(QDir(folder).filePath("Mgr.ADT"), QDir(folder).filePath("mgr.adt")));
    const ToolRun spelled = tool({"create", folder});
    EXPECT_EQ(spelled.status, 3);
    EXPECT_TRUE(spelled.err.contains("mgr.adt")) << spelled.err.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("Mgr.ADT")));
}

// Every call of the real list, typed as the list writes it, is an exact hit on a record of one of
// the managers the list gives for it (some calls are listed twice, with two managers).
TEST(Tool, EveryCallOfTheRealListIsAnExactHit)
{
    if (!QFile::exists(kSample))
        GTEST_SKIP() << "cqrlog-data is not installed";
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    ASSERT_EQ(tool({"create", folder}).status, 0);
    const ToolRun import = tool({"import", folder, kSample});
    ASSERT_EQ(import.status, 0) << import.err.toStdString();
    EXPECT_EQ(import.out, "imported 4647 records\n");

    QFile list(kSample);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    QStringList calls, managers;
    for (const QByteArray &line : list.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(';');
        if (fields.size() >= 2) {
            calls << QString::fromUtf8(fields.at(0));
            managers << QString::fromUtf8(fields.at(1)).toUpper();
        }
    }
    ASSERT_EQ(calls.size(), 4647);
    ASSERT_GT(calls.filter("/").size(), 700);

    const ToolRun r = tool(QStringList{"lookup", folder} + calls);
    EXPECT_EQ(r.status, 0);
    // One block per call: search, match, record, calls.
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4 * calls.size());
    QHash<QString, QSet<QString>> managersOf; // by the text the search ran on
    for (qsizetype i = 0; i < calls.size(); ++i)
        managersOf[lines.at(4 * i).mid(8)].insert(managers.at(i));
    int misses = 0;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const QString search = lines.at(4 * i).mid(8);
        const QStringList record = lines.at(4 * i + 2).mid(8).split(u';');
        const bool ok = lines.at(4 * i + 1) == "match: exact" && record.value(0) == search
                        && managersOf.value(search).contains(record.value(1));
        if (!ok && ++misses <= 5)
            ADD_FAILURE() << calls.at(i).toStdString() << " -> " << lines.at(4 * i + 2).toStdString();
    }
    EXPECT_EQ(misses, 0);

    // The list's 3B8/OK1BIL is found as typed, and a third part is dropped as the search drops it.
    const ToolRun typed = tool({"lookup", folder, "3b8/ok1bil", "HB0/WB8BHN/P"});
    EXPECT_EQ(typed.status, 0);
    EXPECT_TRUE(typed.out.startsWith("search: OK1BIL/3B8\nmatch: exact\nrecord: OK1BIL/3B8;OK1BIL;")) << typed.out.toStdString();
    EXPECT_TRUE(typed.out.contains("search: WB8BHN/HB0\nmatch: exact\nrecord: WB8BHN/HB0;WB8BHN;")) << typed.out.toStdString();
}

TEST(Tool, ImportRulesAndDumpRoundTrip)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    ASSERT_EQ(tool({"create", folder}).status, 0);
    const QString list = dir.filePath("list.txt");
    writeText(list, "CALL,MANAGER,NOTE,DATE\n"
                    "call,dl5xx,named like the header,\n"
                    "dl1abc,dl5xx,\"note, with comma\",2024-12-09\n"
                    "only-one-field\n"
                    "w1abc,k1mgr,,2019-07\n"
                    "\n"
                    "ja1abc,jr1mgr,\xe6\xbc\xa2,\n"
                    "EA8/DL1ABC,DL5XX,Grüße,09.12.2024\n");
    const ToolRun import = tool({"import", folder, list});
    ASSERT_EQ(import.status, 1);
    EXPECT_EQ(import.out.toStdString(), "imported 4 records, skipped 2 lines\n");
    EXPECT_EQ(import.err.toStdString(), (list + ":4: too few fields (call and manager are needed)\n" + list
                                         + ":7: note with text that 8-bit fields cannot hold\n")
                                            .toStdString());

    const ToolRun dump = tool({"dump", folder});
    ASSERT_EQ(dump.status, 0);
    EXPECT_TRUE(dump.out.contains("DL1ABC;DL5XX;note, with comma;")) << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains(QString::fromUtf8("DL1ABC/EA8;DL5XX;Grüße;09.12.2024")));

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
    EXPECT_EQ(broken.status, 3);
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
    EXPECT_EQ(tool({"import", data.path(), list}).status, 3);
    writeText(data.file("korvan.ini"), text);
    const ToolRun dump = tool({"dump", data.path()});
    EXPECT_EQ(dump.out, "CALL;MANAGER;NOTE;DATE\nKEEP1;M;;\n") << dump.err.toStdString();
}

// Every way a line can be broken, under every line ending: the good lines are stored, each bad
// one is reported as FILE:LINE: reason and nothing is cut to fit.
TEST(Tool, BrokenListLinesAreSkippedAndReported)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    ASSERT_EQ(tool({"create", folder}).status, 0);
    const struct {
        QByteArray line;
        const char *reason; // nullptr: stored
    } lines[] = {
        {"CALL;MANAGER;NOTE;DATE\r\n", nullptr}, // the header
        {"DL1AAA;DL5XX\r\n", nullptr},
        {"ABCDEFGHIJKLMNO;DL5XX\r", nullptr}, // a lone CR; 15 characters fit
        {"DL1CCC;DL5XX;;2024-12-09\n", nullptr},
        {"\"DL1DDD;DL5XX\n", "unclosed quote"},
        {"DL1\x01" "EEE;DL5XX\n", "control character in the call sign"},
        {QByteArray("DL1\0FFF;DL5XX\n", 14), "NUL character in the call sign"},
        {"ABCDEFGHIJKLMNOP;DL5XX\n", "call sign longer than 15 characters"},
        {"DL1GGG;ABCDEFGHIJKLMNOP\n", "manager longer than 15 characters"},
        {"DL1HHH;DL5XX;" + QByteArray(26, 'x') + "\n", "note longer than 25 characters"},
        {"DL1III;DL5XX;;2024-12-09-XX\n", "date longer than 10 characters"},
        {"DL1JJJ;DL5XX;n;2024-12-09;extra\n", "5 fields, more than call, manager, note and date"},
        {"DL1KKK;DL5XX;\"a;b\";2024-12-09", nullptr}, // no line ending at the end
    };
    QByteArray text;
    QString expectErr;
    for (qsizetype i = 0; i < qsizetype(std::size(lines)); ++i) {
        text += lines[i].line;
        if (lines[i].reason)
            expectErr += QStringLiteral("%1:%2: %3\n").arg(dir.filePath("broken.txt")).arg(i + 1).arg(lines[i].reason);
    }
    const QString list = dir.filePath("broken.txt");
    writeText(list, text);
    const ToolRun r = tool({"import", folder, list});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.toStdString(), "imported 4 records, skipped 8 lines\n");
    EXPECT_EQ(r.err.toStdString(), expectErr.toStdString());
    EXPECT_EQ(tool({"dump", folder}).out.toStdString(), "CALL;MANAGER;NOTE;DATE\nDL1AAA;DL5XX;;\nABCDEFGHIJKLMNO;DL5XX;;\n"
                                                         "DL1CCC;DL5XX;;2024-12-09\nDL1KKK;DL5XX;\"a;b\";2024-12-09\n");

    // Nothing importable: 3, and the table as it was; a usage error: 2.
    const QString bad = dir.filePath("bad.txt");
    writeText(bad, "\"DL1XXX;DL5XX\nonly\n");
    const ToolRun none = tool({"import", folder, bad});
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.out.toStdString(), "imported 0 records, skipped 2 lines\n");
    EXPECT_EQ(tool({"import", folder}).status, 2);
    EXPECT_EQ(tool({"import", folder, dir.filePath("missing.txt")}).status, 3);
    EXPECT_EQ(tool({"dump", folder}).out.count(u'\n'), 5);

    // A list that is not UTF-8 is read as Windows-1252, as lists from Windows programs are.
    const QString ansi = dir.filePath("ansi.txt");
    writeText(ansi, "DL1LLL;DL5XX;Gr\xfc\xdf""e\r\n");
    EXPECT_EQ(tool({"import", folder, ansi}).status, 0);
    EXPECT_TRUE(tool({"dump", folder}).out.endsWith(QString::fromUtf8("DL1LLL;DL5XX;Grüße;\n")));
}

// A dump imports back to the very same records, whatever the locale; dates are written ISO.
// ISO dates in the shapes lists write them become the user's date; a text of another shape, or
// numbers that name no day, stay as written.
TEST(Tool, ImportReadsIsoDatesOfEveryShape)
{
    const struct {
        const char *listed, *dumped;
    } cases[] = {
        {"2024-03-05", "2024-03-05"}, {"2024-3-5", "2024-03-05"}, {" 2024-03-05 ", "2024-03-05"}, {"2024-3", "2024-03-01"},
        {"2024-02-30", "2024-02-30"}, {"2024-13", "2024-13"}, {"2024-03-5x", "2024-03-5x"}, {"24-03-05", "24-03-05"},
        {"2024-003-5", "2024-003-5"}, {"2024--5", "2024--5"},
    };
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    ASSERT_EQ(tool({"create", folder}).status, 0);
    QByteArray list, expected = "CALL;MANAGER;NOTE;DATE\n";
    int n = 0;
    for (const auto &c : cases) {
        const QByteArray call = "DL" + QByteArray::number(++n) + "AA";
        list += call + ";DL5XX;;" + c.listed + "\n";
        expected += call + ";DL5XX;;" + c.dumped + "\n";
    }
    const QString file = dir.filePath("list.txt");
    writeText(file, list);
    const ToolRun import = tool({"import", folder, file}, "C");
    ASSERT_EQ(import.status, 0) << import.err.toStdString();
    EXPECT_EQ(tool({"dump", folder}, "C").out.toStdString(), expected.toStdString());
}

TEST(Tool, DumpAndImportGiveBackTheSameRecordsUnderEveryLocale)
{
    for (const char *locale : {"de_DE.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        QTemporaryDir dir;
        const QString first = dir.filePath("first"), second = dir.filePath("second");
        ASSERT_EQ(tool({"create", first}).status, 0);
        ASSERT_EQ(tool({"create", second}).status, 0);
        const QString list = dir.filePath("list.txt");
        writeText(list, "DL1ABC;DL5XX;;2024-12-09\nW1ABC;K1MGR;note;2019-07\nJA1ABC;JR1MGR;;\nG4ABC;G3MGR;;no date\n");
        ASSERT_EQ(tool({"import", first, list}, locale).status, 0);
        const ToolRun dump = tool({"dump", first}, locale);
        EXPECT_EQ(dump.out.toStdString(), "CALL;MANAGER;NOTE;DATE\nDL1ABC;DL5XX;;2024-12-09\nW1ABC;K1MGR;note;2019-07-01\n"
                                          "JA1ABC;JR1MGR;;\nG4ABC;G3MGR;;no date\n");
        const QString dumped = dir.filePath("dump.txt");
        writeText(dumped, dump.out.toUtf8());
        ASSERT_EQ(tool({"import", second, dumped}, locale).status, 0);
        // The stored texts themselves are the same, the date in the user's form.
        const QString records = tool({"lookup", first, "DL1ABC", "W1ABC", "JA1ABC", "G4ABC"}, locale).out;
        EXPECT_EQ(tool({"lookup", second, "DL1ABC", "W1ABC", "JA1ABC", "G4ABC"}, locale).out.toStdString(), records.toStdString());
        if (QByteArray(locale) == "de_DE.UTF-8") {
            EXPECT_TRUE(records.contains("record: DL1ABC;DL5XX;;09.12.2024")) << records.toStdString();
        }
    }
}

// A table written before call signs were stored in their search form is mended on request, in
// one go; the records are found by their own text afterwards.
TEST(Tool, MendRewritesTheCallSignsOfAnOlderTable)
{
    TempDataFolder data({{"3B8/OK1BIL", "OK1BIL", "", ""}, {"hb0/wb8bhn/p", "WB8BHN", "x", "01.01.2020"},
                         {"WB8BHN/HB0", "WB8BHN", "", ""}, {"DL1ABC", "DL5XX", "", ""}});
    EXPECT_EQ(tool({"lookup", data.path(), "3B8/OK1BIL"}).status, 1);
    const ToolRun mend = tool({"mend", data.path()});
    EXPECT_EQ(mend.status, 0);
    EXPECT_EQ(mend.out.toStdString(), "mended 2 of 4 call signs\n");
    EXPECT_EQ(tool({"dump", data.path()}).out.toStdString(), "CALL;MANAGER;NOTE;DATE\nOK1BIL/3B8;OK1BIL;;\nWB8BHN/HB0;WB8BHN;x;01.01.2020\n"
                                                             "WB8BHN/HB0;WB8BHN;;\nDL1ABC;DL5XX;;\n");
    EXPECT_EQ(tool({"lookup", data.path(), "3B8/OK1BIL", "HB0/WB8BHN/P"}).status, 0);
    EXPECT_EQ(tool({"mend", data.path()}).out.toStdString(), "mended 0 of 4 call signs\n");
}

// Files that are no tables, and a settings file that is no settings file, say so; nothing is
// written over them.
TEST(Tool, FilesThatAreNoTablesOrSettingsSaySo)
{
    TempDataFolder data({{"DL1ABC", "DL5XX", "", ""}});
    const QByteArray table = [&] {
        QFile f(data.file("Mgr.ADT"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const QByteArray &content : {QByteArray(), QByteArray("CALL;MANAGER\nDL1ABC;DL5XX\n")}) {
        writeText(data.file("Mgr.ADT"), content);
        for (const QStringList &args : {QStringList{"lookup", data.path(), "DL1ABC"}, QStringList{"dump", data.path()}}) {
            const ToolRun r = tool(args);
            EXPECT_EQ(r.status, 3);
            EXPECT_TRUE(r.err.contains("Mgr.ADT\" is not a manager table (")) << r.err.toStdString();
            EXPECT_FALSE(r.err.contains("no such table")) << r.err.toStdString();
        }
    }
    writeText(data.file("Mgr.ADT"), table);

    QFile ini(data.file("korvan.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray settings = ini.readAll();
    ini.close();
    for (const QByteArray &junk : {QByteArray("\x00\x01\x02junk", 7), QByteArray("hello\nworld\n"), QByteArray("[update]\nport=abc\n")}) {
        writeText(data.file("korvan.ini"), junk);
        const ToolRun r = tool({"lookup", data.path(), "DL1ABC"});
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(r.err.contains("korvan.ini\" is not usable")) << r.err.toStdString();
        QFile kept(data.file("korvan.ini"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), junk);
    }
    writeText(data.file("korvan.ini"), settings);
    EXPECT_EQ(tool({"lookup", data.path(), "DL1ABC"}).status, 0);
}

// An export onto a full disk (a small file system of its own, mounted in a namespace of the
// test's own) names the disk and how many records were written.
TEST(Tool, ExportOntoAFullDiskNamesTheDiskAndTheCount)
{
    QProcess probe;
    probe.start("unshare", {"-rm", "true"});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no mount namespaces for this user";
    QList<ManagerRow> rows;
    for (int i = 0; i < 3000; ++i)
        rows.append({QStringLiteral("DL%1").arg(i, 5, 10, QLatin1Char('0')), "DL5XX", "a note", ""});
    TempDataFolder data(rows);
    const qint64 tableBytes = QFileInfo(data.file("Mgr.ADT")).size();
    QTemporaryDir mount;
    // Room for the tables and a third of the export's records.
    const qint64 room = tableBytes + 16 * 1024 + 3000 * 46 / 3;
    const QString script = QStringLiteral("mount -t tmpfs -o size=%1k tmpfs \"$1\" && cp -a \"$2\" \"$1/data\" && exec \"$3\" export \"$1/data\"")
                               .arg(room / 1024);
    QProcess p;
    p.start("unshare", {"-rm", "sh", "-c", script, "sh", mount.path(), data.path(), QStringLiteral(KORVAN_TOOL_PATH)});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 3) << err.toStdString();
    const QRegularExpression text(QStringLiteral("^The disk %1 \\(tmpfs\\) is full: (\\d+) of 3000 records were written to \"%1/data/mgr.dbf\"\n$")
                                      .arg(QRegularExpression::escape(mount.path())));
    const auto m = text.match(err);
    ASSERT_TRUE(m.hasMatch()) << err.toStdString();
    EXPECT_LT(m.captured(1).toInt(), 3000);
}

// "download" says what the window's error box says, with 0 for all fetched, 1 for some, 3 for
// none; the table held by a second copy of the program is kept, its companion still arrives.
TEST(Tool, DownloadExitStatusAndText)
{
    FtpServer server;
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    TempDataFolder fresh({{"NEW1", "N1", "", ""}}, false);
    QFile table(fresh.file("Mgr.ADT"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    server.writeFile("korvan2020data/Mgr.ADT", table.readAll());
    server.writeFile("korvan2020data/mgr.adx", "companion");
    TempDataFolder data({{"OLD1", "M1", "", ""}});
    auto pointAt = [&](const QString &password) {
        Settings s = Settings::load(data.path());
        s.updateHost = "127.0.0.1";
        s.updatePort = server.port();
        s.updateUser = server.options().user;
        s.updatePassword = password;
        s.save(data.path());
    };
    const QString failed = QStringLiteral("The download from 127.0.0.1 port %1 failed:\n").arg(server.port());

    pointAt("wrong");
    const ToolRun refused = tool({"download", data.path()});
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.err.toStdString(), (failed + "- the server refused the login\n").toStdString());

    pointAt(server.options().password);
    {
        ChildProcess holder;
        holder.process.start(QStringLiteral(KORVAN_HELPER_DIR "/hold_table"), {data.path(), "--open"});
        ASSERT_TRUE(holder.process.waitForStarted());
        ASSERT_TRUE(holder.process.waitForReadyRead(30000));
        const ToolRun held = tool({"download", data.path()});
        EXPECT_EQ(held.status, 1);
        EXPECT_EQ(held.err.toStdString(),
                  (failed + "- Mgr.ADT was not replaced: the local file is in use by another program\n").toStdString());
        EXPECT_TRUE(held.out.contains("fetched mgr.adx")) << held.out.toStdString();
        holder.process.write("done\n");
        ASSERT_TRUE(holder.process.waitForFinished(10000));
    }
    const ToolRun ok = tool({"download", data.path()});
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.err.isEmpty());
    EXPECT_TRUE(tool({"dump", data.path()}).out.contains("NEW1;N1"));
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
