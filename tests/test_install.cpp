// The installed program: `cmake --install` into a temp prefix puts every file in its place, the
// menu entry and the metainfo pass their validators, the manual pages and the settings example
// cover what the programs have, both programs follow the command-line conventions, the window
// finds its data folder by its rules, and the Debian package builds, passes lintian and runs.

#include "DataLocation.h"
#include "Settings.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>

namespace {

// Application id that names the menu entry, the metainfo, the icons and the Icon= key.
const QString kAppId = QStringLiteral("org.example.korvan");

// The outcome of one child run; status is -1 for a timeout or a crash.
struct Result {
    int status;
    QString out;
    QString err;
};

// Waits up to five minutes; on a timeout it kills the child and waits for it so none is left
// behind. A crash maps to -1 rather than to its exit code, and relative arguments resolve against
// the working folder, the temp folder unless one is given.
Result run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
        const QString &workingDir = QDir::tempPath())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingDir);
    p.start(program, args);
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, QStringLiteral("timed out: ") + program};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Decompresses with gzip -dc; when gzip fails the text is empty, so the content checks fail
// instead of throwing.
QString readGzip(const QString &path)
{
    return run(QStringLiteral("gzip"), {QStringLiteral("-dc"), path}).out;
}

// Creates missing parent folders first. The ASSERT returns only from this helper, so the caller
// carries on after a failed open.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// One `cmake --install` for the whole program; the tests read it, and copy the window helper in.
class Installed : public ::testing::Test {
protected:
    // Runs once before the fixture's first test: one install into a fresh prefix, and its result
    // is kept for every test.
    static void SetUpTestSuite()
    {
        s_prefix = std::make_unique<QTemporaryDir>();
        s_install = run(QStringLiteral(KORVAN_CMAKE_COMMAND),
                        {QStringLiteral("--install"), QStringLiteral(KORVAN_BUILD_DIR), QStringLiteral("--prefix"), s_prefix->path()});
    }
    // Removes the prefix and everything installed into it after the last test.
    static void TearDownTestSuite() { s_prefix.reset(); }

    // A failed install fails each test with the install's own output.
    void SetUp() override { ASSERT_EQ(s_install.status, 0) << s_install.err.toStdString() << s_install.out.toStdString(); }

    static QString prefix(const QString &path = {}) { return QDir(s_prefix->path()).filePath(path); }

    static std::unique_ptr<QTemporaryDir> s_prefix;
    static Result s_install;
};
// Definitions of the static members shared by the fixture's tests.
std::unique_ptr<QTemporaryDir> Installed::s_prefix;
Result Installed::s_install;

// Lists every regular file under the prefix and compares the sorted lists for equality, so a
// missing file and an extra one both fail.
TEST_F(Installed, PutsEveryFileInItsPlaceAndNothingElse)
{
    QStringList expected{"bin/korvan",
                         "bin/korvan-data",
                         "share/applications/" + kAppId + ".desktop",
                         "share/metainfo/" + kAppId + ".metainfo.xml",
                         "share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
                         "share/man/man1/korvan.1.gz",
                         "share/man/man1/korvan-data.1.gz",
                         "share/korvan/korvan.ini.example",
                         "share/doc/korvan/copyright",
                         "share/doc/korvan/changelog.Debian.gz"};
    // Eight raster sizes, each in its own hicolor folder.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId);
    QStringList found;
    for (QDirIterator it(prefix(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        found << QDir(prefix()).relativeFilePath(it.next());
    expected.sort();
    found.sort();
    EXPECT_EQ(found, expected);

    for (const char *program : {"bin/korvan", "bin/korvan-data"})
        EXPECT_TRUE(QFileInfo(prefix(program)).isExecutable()) << program;
    // Each PNG is the size its folder says.
    for (int size : {16, 48, 256}) {
        QFile png(prefix(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId)));
        ASSERT_TRUE(png.open(QIODevice::ReadOnly));
        // A PNG starts with an 8-byte signature and then the IHDR chunk's length and type, so
        // width and height are big-endian 32-bit values at offsets 16 and 20.
        const QByteArray header = png.read(24);
        ASSERT_TRUE(header.startsWith("\x89PNG"));
        EXPECT_EQ(qFromBigEndian<quint32>(header.constData() + 16), quint32(size));
        EXPECT_EQ(qFromBigEndian<quint32>(header.constData() + 20), quint32(size));
    }
    // The file is read inside a lambda, which returns an empty array when it cannot be opened.
    const QString copyright = QString::fromUtf8([&] {
        QFile f(prefix("share/doc/korvan/copyright"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    EXPECT_TRUE(copyright.contains("License: GPL-3.0-or-later"));
    // The changelog's first entry must carry the program version with Debian revision 1, the same
    // revision the package file name uses.
    EXPECT_TRUE(readGzip(prefix("share/doc/korvan/changelog.Debian.gz")).startsWith("korvan (" KORVAN_VERSION "-1)"));
}

TEST_F(Installed, MenuEntryAndMetainfoPassTheirValidators)
{
    const QString desktop = prefix("share/applications/" + kAppId + ".desktop");
    // desktop-file-validate prints hints on stdout even when it exits with 0, so empty output is
    // checked separately.
    const Result d = run(QStringLiteral("desktop-file-validate"), {desktop});
    EXPECT_EQ(d.status, 0) << d.out.toStdString() << d.err.toStdString();
    EXPECT_TRUE(d.out.isEmpty()) << d.out.toStdString(); // no hints either

    QFile entryFile(desktop);
    ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QString> entry;
    // Each line is split at its first '='; lines without one, such as the group header, become
    // keys with an empty value, and a later duplicate key replaces the earlier one.
    for (const QString &line : QString::fromUtf8(entryFile.readAll()).split(u'\n'))
        entry.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    EXPECT_TRUE(entry.value("Categories").split(u';').contains("HamRadio"));
    EXPECT_EQ(entry.value("Icon"), kAppId);
    EXPECT_EQ(entry.value("Exec"), "korvan");
    EXPECT_TRUE(entry.value("Comment").contains("QSL manager"));

    const QString metainfo = prefix("share/metainfo/" + kAppId + ".metainfo.xml");
    // Validated offline and pedantically, so lesser issues also change the exit status.
    const Result a = run(QStringLiteral("appstreamcli"), {"validate", "--no-net", "--pedantic", metainfo});
    EXPECT_EQ(a.status, 0) << a.out.toStdString() << a.err.toStdString();
    QFile f(metainfo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(xml.contains("<project_license>GPL-3.0-or-later</project_license>"));
    EXPECT_TRUE(xml.contains("<release version=\"" KORVAN_VERSION "\"")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("<url")) << "the project has no web home yet";
    EXPECT_FALSE(xml.contains("<screenshot"));
}

TEST_F(Installed, ManualPagesAndSettingsExampleCoverWhatTheProgramsHave)
{
    // Both manual pages are read decompressed, and each must have the five sections checked below.
    const QString korvan = readGzip(prefix("share/man/man1/korvan.1.gz"));
    const QString tool = readGzip(prefix("share/man/man1/korvan-data.1.gz"));
    for (const QString &page : {korvan, tool}) {
        for (const char *section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH EXIT STATUS", ".SH FILES"})
            EXPECT_TRUE(page.contains(section)) << section;
    }
    // The keys and options the window page must name; "\\-\\-data" is the escaped form in which
    // --data appears in roff source.
    for (const char *key : {"Enter", "Up", "Left", "F9", "Ctrl+F9", "Ctrl+Del", "Ctrl+D", "Ctrl+S", "Shift+Alt+Backspace", "Tab",
                            "\\-\\-data", "XDG_DATA_HOME"})
        EXPECT_TRUE(korvan.contains(key)) << key;

    // Every command the data tool's help lists has its entry in the manual page.
    const Result help = run(prefix("bin/korvan-data"), {"--help"});
    // Matches lines of the help output that start with two spaces, a lowercase command and " DIR",
    // which is how the help lists commands.
    static const QRegularExpression commandLine(QStringLiteral("^  ([a-z]+) DIR"), QRegularExpression::MultilineOption);
    int commands = 0;
    for (auto it = commandLine.globalMatch(help.out); it.hasNext(); ++commands) {
        const QString command = it.next().captured(1);
        EXPECT_TRUE(tool.contains(".BI " + command + " \"")) << command.toStdString();
    }
    // At least six matches, so a pattern that matches nothing cannot pass the test without
    // checking anything.
    EXPECT_GE(commands, 6) << help.out.toStdString();

    // The example names every key the program writes into korvan.ini, in its section: those of a
    // new file, and the optional ones, here set.
    QTemporaryDir dir;
    // Loading from an empty folder gives the defaults; the two optional follow keys are set so
    // that save() writes them as well.
    korvan::Settings settings = korvan::Settings::load(dir.path());
    settings.followUdp = QStringLiteral("2237");
    settings.followGroup = QStringLiteral("239.255.0.1");
    settings.save(dir.path());
    QSettings written(QDir(dir.path()).filePath("korvan.ini"), QSettings::IniFormat);
    QFile example(prefix("share/korvan/korvan.ini.example"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(example.readAll());
    // allKeys() yields "section/name"; the section body runs from its "[section]" header to the
    // next line that starts with '[', or to the end, and the key may appear commented out with a
    // leading ';'.
    for (const QString &key : written.allKeys()) {
        const QString section = key.section(u'/', 0, 0);
        const QString name = key.section(u'/', 1);
        const qsizetype at = text.indexOf("[" + section + "]");
        ASSERT_GE(at, 0) << section.toStdString();
        // The search starts after the header's own '[', so the body never ends at its own header.
        const qsizetype next = text.indexOf(QRegularExpression(QStringLiteral("^\\["), QRegularExpression::MultilineOption), at + 1);
        const QString body = text.mid(at, next < 0 ? -1 : next - at);
        EXPECT_TRUE(body.contains(QRegularExpression("^;?" + QRegularExpression::escape(name) + "=", QRegularExpression::MultilineOption)))
            << key.toStdString();
    }
}

TEST_F(Installed, HelpVersionAndUsageErrors)
{
    // An empty out or err string means that stream must be empty; otherwise it must contain the
    // text.
    struct Case {
        const char *program;
        QStringList args;
        int status;
        const char *out; // stdout holds this ("" for nothing)
        const char *err; // stderr holds this ("" for nothing)
    };
    const Case cases[] = {
        {"korvan", {"--help"}, 0, "--data <DIR>", ""},
        {"korvan", {"-h"}, 0, "--version", ""},
        {"korvan", {"--version"}, 0, "korvan " KORVAN_VERSION "\n", ""},
        {"korvan", {"--frobnicate"}, 2, "", "usage: korvan"},
        {"korvan", {"some-file"}, 2, "", "takes no arguments"},
        {"korvan", {"--data"}, 2, "", "Missing value"},
        {"korvan-data", {"--help"}, 0, "download DIR", ""},
        {"korvan-data", {"--help-all"}, 0, "download DIR", ""},
        {"korvan-data", {"--version"}, 0, "korvan-data " KORVAN_VERSION "\n", ""},
        {"korvan-data", {}, 2, "", "usage: korvan-data"},
        {"korvan-data", {"--frobnicate"}, 2, "", "Unknown option"},
        {"korvan-data", {"frobnicate", "DIR"}, 2, "", "usage: korvan-data"},
        {"korvan-data", {"create"}, 2, "", "usage: korvan-data"},
        {"korvan-data", {"lookup", "DIR"}, 2, "", "usage: korvan-data"},
        {"korvan-data", {"dump", "DIR", "--frobnicate"}, 2, "", "usage: korvan-data"},
    };
    // No display at all: help and version need none, and a usage error is found before one is asked for.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables no display can be found, so every case must finish before one is
    // needed.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.join(' ').toStdString());
        const Result r = run(prefix(QStringLiteral("bin/") + c.program), c.args, env);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        // *c.out is zero only for the empty string, which selects the check that stdout is empty.
        if (*c.out)
            EXPECT_TRUE(r.out.contains(c.out)) << r.out.toStdString();
        else
            EXPECT_EQ(r.out, QString());
        if (*c.err)
            EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
        else
            EXPECT_EQ(r.err, QString());
    }
}

// The data tool needs Qt Core and no display library, so it runs on a server without them.
TEST_F(Installed, DataToolLinksNoDisplayLibrary)
{
    // ldd lists the shared libraries the loader resolves, so indirect dependencies are checked as
    // well.
    const Result ldd = run(QStringLiteral("ldd"), {prefix("bin/korvan-data")});
    ASSERT_EQ(ldd.status, 0) << ldd.err.toStdString();
    EXPECT_TRUE(ldd.out.contains("libQt6Core.so"));
    for (const char *library : {"libQt6Gui", "libQt6Widgets", "libGL", "libEGL", "libX11", "libxcb", "libxkbcommon", "libcanberra"})
        EXPECT_FALSE(ldd.out.contains(library)) << library;
}

// The window helper, copied into a program folder: prints the folder its connections use,
// Label1 and every error box.
struct WindowRun {
    QString folder;
    QString label;
    QStringList errors;
};

// HOME always points at HOME; a null XDG_DATA_HOME removes the variable. Output lines are parsed
// by their prefixes, e.g. "folder: /x" gives "/x" after the 8 characters of "folder: ". A non-zero
// exit is recorded as a failure but does not stop the caller.
WindowRun startWindow(const QString &program, const QStringList &args, const QString &home, const QString &xdgDataHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    if (xdgDataHome.isNull())
        env.remove("XDG_DATA_HOME");
    else
        env.insert("XDG_DATA_HOME", xdgDataHome);
    const Result r = run(program, args, env);
    WindowRun w;
    for (const QString &line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("folder: "))
            w.folder = line.mid(8);
        else if (line.startsWith("label: "))
            w.label = line.mid(7);
        else if (line.startsWith("error: "))
            w.errors << line.mid(7);
    }
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return w;
}

// Any old copy is removed first because QFile::copy does not overwrite an existing file; where the
// copy sits decides which data folder it finds.
QString copyWindowInto(const QString &binFolder)
{
    QDir().mkpath(binFolder);
    const QString program = QDir(binFolder).filePath("show_window");
    QFile::remove(program);
    EXPECT_TRUE(QFile::copy(QStringLiteral(KORVAN_HELPER_DIR "/show_window"), program));
    return program;
}

// Writes LINES to managers.csv in DIR and returns that path.
QString listOf(const QTemporaryDir &dir, const QByteArray &lines)
{
    const QString list = dir.filePath("managers.csv");
    writeText(list, lines);
    return list;
}

// The first start of an installed copy points its list setting at LIST before the folder exists.
void pointFirstStartAt(const QString &folder, const QString &list)
{
    // A korvan.ini holding only the [start] list key, written before the window first creates the
    // folder.
    writeText(QDir(folder).filePath("korvan.ini"), "[start]\nlist=" + list.toUtf8() + "\n");
}

TEST_F(Installed, FirstStartCreatesTheUsersDataFolderAndFillsItFromTheList)
{
    const QString program = copyWindowInto(prefix("bin"));
    QTemporaryDir dir;
    // A header line and three records, so a successful first start reports "3 records included".
    const QString list = listOf(dir, "CALL;MANAGER;DATE\nDL1ABC;DL5XX;2024-12\nW1ABC;K1MGR;2019-07\nEA8/DL1ABC;DL5XX;2020-01\n");

    struct Case {
        const char *name;
        bool xdgSet;
        bool withList;
        const char *label;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME set, with the list", true, true, "3 records included"},
        {"XDG_DATA_HOME set, no list", true, false, "0 records included"},
        {"XDG_DATA_HOME unset, with the list", false, true, "3 records included"},
        {"XDG_DATA_HOME unset, no list", false, false, "0 records included"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        QTemporaryDir xdg;
        // The folder expected: $XDG_DATA_HOME/korvan when the variable is set, otherwise
        // $HOME/.local/share/korvan.
        const QString folder = c.xdgSet ? xdg.filePath("korvan") : QDir(home.path()).filePath(".local/share/korvan");
        // Without a list the setting names a file that does not exist; the first start then
        // reports no error and creates empty tables.
        pointFirstStartAt(folder, c.withList ? list : dir.filePath("no-such-list.csv"));
        const WindowRun w = startWindow(program, {}, home.path(), c.xdgSet ? xdg.path() : QString());
        EXPECT_EQ(w.errors, QStringList());
        EXPECT_EQ(w.folder, folder);
        EXPECT_EQ(w.label, c.label);
        // Both tables, the mgr.dbf file and korvan.ini must exist after the first start.
        for (const char *table : {"Mgr.ADT", "SET.ADT", "mgr.dbf", "korvan.ini"})
            EXPECT_TRUE(QFile::exists(QDir(folder).filePath(table))) << table;
        // Nothing is written into the program's own folders.
        EXPECT_FALSE(QFile::exists(prefix("bin/data")));
        // share/korvan must still hold only the settings example.
        EXPECT_EQ(QDir(prefix("share/korvan")).entryList(QDir::Files), QStringList{"korvan.ini.example"});

        // A second start finds the tables and leaves them as they are.
        const WindowRun again = startWindow(program, {}, home.path(), c.xdgSet ? xdg.path() : QString());
        EXPECT_EQ(again.label, c.label);
    }

    // A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
    QTemporaryDir home;
    pointFirstStartAt(QDir(home.path()).filePath(".local/share/korvan"), list);
    // A relative XDG_DATA_HOME falls back to $HOME/.local/share/korvan.
    EXPECT_EQ(startWindow(program, {}, home.path(), "relative/data").folder, QDir(home.path()).filePath(".local/share/korvan"));

    // A list that is not one is reported; the tables stay, empty.
    QTemporaryDir broken;
    const QString folder = broken.filePath("korvan");
    pointFirstStartAt(folder, broken.path()); // a folder, not a file: read as no list
    EXPECT_EQ(startWindow(program, {}, broken.path(), broken.path()).label, "0 records included");
    QTemporaryDir unreadable;
    const QString secret = listOf(unreadable, "DL1ABC;DL5XX\n");
    // All permission bits cleared; root can still read the file, which the check below detects
    // before the test ends early.
    QFile::setPermissions(secret, QFileDevice::Permissions());
    const QString folder2 = unreadable.filePath("korvan");
    pointFirstStartAt(folder2, secret);
    if (QFile(secret).open(QIODevice::ReadOnly))
        return; // root reads it anyway
    const WindowRun w = startWindow(program, {}, unreadable.path(), unreadable.path());
    // Exactly one error box, whose text says the list could not be read.
    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_TRUE(w.errors.at(0).contains("could not be read")) << w.errors.at(0).toStdString();
}

TEST_F(Installed, DataBesideTheProgramWinsAndDataGivenWinsOverEverything)
{
    QTemporaryDir dir;
    // An installed layout with a data folder beside the program (a portable copy in a prefix).
    const QString bin = dir.filePath("prefix/bin");
    // The copy in prefix/bin beside prefix/share/korvan looks installed, yet the data folder
    // beside the program must still win.
    const QString program = copyWindowInto(bin);
    QDir().mkpath(dir.filePath("prefix/share/korvan"));
    const QString tool = prefix("bin/korvan-data");
    const QString beside = QDir(bin).filePath("data");
    // The installed data tool creates the folder beside the program and imports one record into
    // it, hence "1 records included".
    ASSERT_EQ(run(tool, {"create", beside}).status, 0);
    ASSERT_EQ(run(tool, {"import", beside, listOf(dir, "DL1ABC;DL5XX\n")}).status, 0);
    // A name with a space and non-ASCII letters checks that the path given reaches the program
    // intact.
    const QString given = dir.filePath(QString::fromUtf8("Meine Daten ÄÖ"));
    ASSERT_EQ(run(tool, {"create", given}).status, 0);
    QTemporaryDir home;

    WindowRun w = startWindow(program, {}, home.path(), home.path());
    EXPECT_EQ(w.folder, beside);
    EXPECT_EQ(w.label, "1 records included");
    // Using the folder beside the program creates nothing under XDG_DATA_HOME.
    EXPECT_FALSE(QFile::exists(home.filePath("korvan")));

    w = startWindow(program, {"--data", given}, home.path(), home.path());
    EXPECT_EQ(w.errors, QStringList());
    EXPECT_EQ(w.folder, given);
    EXPECT_EQ(w.label, "0 records included");

    // A relative folder is read from the working folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The --data=NAME form with a relative name resolves against the working folder, dir.
    const Result relative = run(program, {"--data=" + QFileInfo(given).fileName()}, env, dir.path());
    EXPECT_TRUE(relative.out.contains("folder: " + given)) << relative.out.toStdString();

    // A missing folder given gets the usual error box, and nothing is created.
    const QString missing = dir.filePath("missing");
    w = startWindow(program, {"--data", missing}, home.path(), home.path());
    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_TRUE(w.errors.at(0).contains("does not exist")) << w.errors.at(0).toStdString();
    // "Label1" is the label's text when no folder was loaded.
    EXPECT_EQ(w.label, "Label1");
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(DataFolder, NeitherBesideNorInstalledSaysWhereItLookedAndHowToMakeOne)
{
    QTemporaryDir dir;
    // A program in a plain "tools" folder is neither installed nor has data beside it; the one
    // error must name the folder beside it, the create command for it and --data.
    const QString program = copyWindowInto(dir.filePath("tools"));
    QTemporaryDir home;
    const WindowRun w = startWindow(program, {}, home.path(), home.path());
    ASSERT_EQ(w.errors.size(), 1);
    const QString beside = QDir(dir.filePath("tools")).filePath("data");
    EXPECT_TRUE(w.errors.at(0).contains("\"" + beside + "\"")) << w.errors.at(0).toStdString();
    EXPECT_TRUE(w.errors.at(0).contains("korvan-data create " + beside)) << w.errors.at(0).toStdString();
    EXPECT_TRUE(w.errors.at(0).contains("--data"));
    EXPECT_EQ(w.label, "Label1");
    EXPECT_FALSE(QFile::exists(home.filePath("korvan")));
    EXPECT_FALSE(QFile::exists(beside));
}

// The check receives the folder holding the program: only a folder named bin with share/korvan in
// its parent counts, so libexec and share/other do not.
TEST(DataFolder, InstalledMeansAProgramInBinBesideShareKorvan)
{
    QTemporaryDir dir;
    struct Case {
        const char *bin;
        const char *share;
        bool installed;
    };
    const Case cases[] = {
        {"usr/bin", "usr/share/korvan", true},
        {"usr/bin", "usr/share/other", false},
        {"usr/libexec", "usr/share/korvan", false},
        {"opt/korvan/bin", "opt/korvan/share/korvan", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bin);
        QTemporaryDir root;
        QDir().mkpath(root.filePath(c.bin));
        QDir().mkpath(root.filePath(c.share));
        EXPECT_EQ(korvan::isInstalledProgram(root.filePath(c.bin)), c.installed);
    }
}

// The Debian package: built by cpack, checked by lintian, and a program taken out of it runs.
TEST(DebianPackage, BuildsPassesLintianAndItsProgramsRun)
{
    QTemporaryDir dir;
    // cpack writes the DEB package into a temporary folder, which must then hold exactly one
    // korvan_*.deb.
    const Result pack = run(QStringLiteral(KORVAN_CPACK_COMMAND),
                         {"-G", "DEB", "--config", QStringLiteral(KORVAN_BUILD_DIR "/CPackConfig.cmake"), "-B", dir.path()});
    ASSERT_EQ(pack.status, 0) << pack.out.toStdString() << pack.err.toStdString();
    const QStringList debs = QDir(dir.path()).entryList({"korvan_*.deb"});
    ASSERT_EQ(debs.size(), 1);
    const QString deb = QDir(dir.path()).filePath(debs.at(0));
    EXPECT_TRUE(debs.at(0).startsWith("korvan_" KORVAN_VERSION "-1_")) << debs.at(0).toStdString();

    // Reads one control field of the package with dpkg-deb -f.
    const auto field = [&](const char *name) { return run("dpkg-deb", {"-f", deb, name}).out.trimmed(); };
    const QString depends = field("Depends");
    for (const char *library : {"libqt6core6", "libqt6widgets6", "libqt6network6", "libsqlcipher0", "libcurl4", "libshp2", "libcanberra0"})
        EXPECT_TRUE(depends.contains(library)) << library << " in " << depends.toStdString();
    EXPECT_TRUE(field("Recommends").contains("cqrlog-data"));
    EXPECT_EQ(field("Section"), "hamradio");

    const Result lintian = run("lintian", {"--no-cfg", deb});
    // A non-zero lintian status with empty output means lintian itself failed; otherwise only
    // lines tagged "E:" fail the test, so warnings pass.
    EXPECT_FALSE(lintian.status != 0 && lintian.out.isEmpty()) << lintian.err.toStdString();
    for (const QString &line : lintian.out.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_FALSE(line.startsWith("E:")) << line.toStdString();

    const QString root = dir.filePath("root");
    // The package is unpacked, not installed, and its programs run from the unpacked tree.
    ASSERT_EQ(run("dpkg-deb", {"-x", deb, root}).status, 0);
    for (const char *file : {"usr/bin/korvan", "usr/bin/korvan-data", "usr/share/korvan/korvan.ini.example",
                             "usr/share/doc/korvan/copyright", "usr/share/doc/korvan/changelog.Debian.gz",
                             "usr/share/man/man1/korvan.1.gz"})
        EXPECT_TRUE(QFile::exists(QDir(root).filePath(file))) << file;
    const Result version = run(QDir(root).filePath("usr/bin/korvan"), {"--version"});
    EXPECT_EQ(version.out, "korvan " KORVAN_VERSION "\n");
    const QString folder = dir.filePath("data");
    const QString tool = QDir(root).filePath("usr/bin/korvan-data");
    EXPECT_EQ(run(tool, {"create", folder}).status, 0);
    EXPECT_EQ(run(tool, {"import", folder, listOf(dir, "DL1ABC;DL5XX\n")}).status, 0);
    // dump prints the header and then each record, with empty NOTE and DATE fields for a record
    // imported without them.
    EXPECT_EQ(run(tool, {"dump", folder}).out, "CALL;MANAGER;NOTE;DATE\nDL1ABC;DL5XX;;\n");
}

} // namespace

// One QCoreApplication lives for the whole run, for the Qt classes the tests use.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
