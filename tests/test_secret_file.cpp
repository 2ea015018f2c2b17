// Files that hold secrets are never readable by another user, not even for a moment: they are
// written whole through a temporary file created with mode 0600 and renamed into place.

#include "SecretFile.h"
#include "Settings.h"
#include "StoreError.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps the setuid, setgid and sticky bits along with the permissions; a failed stat gives 0, so a
// missing file never matches 0600.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Hidden and system entries are listed too, sorted by name, so any temporary file left next to the
// target shows up.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(SecretFile, WrittenWholeForItsOwnerOnlyWhateverTheUmask)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("secret.ini");
    // With umask 0 nothing is masked off at creation, so ending at 0600 shows the mode is set by
    // the write itself, not by the process umask.
    const mode_t old = ::umask(0);
    korvan::writeSecretFile(path, "first");
    korvan::writeSecretFile(path, "second, longer");
    ::umask(old);
    EXPECT_EQ(modeOf(path), mode_t(0600));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "second, longer");
    // Only the target remains: the two writes left no temporary file behind.
    EXPECT_EQ(entries(dir.path()), QStringList({"secret.ini"}));

    // A folder it cannot write to: an error, and nothing changes.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Root bypasses the folder's permission checks, so the write would succeed and the check would
    // be meaningless.
    if (::geteuid() != 0) { // root writes anyway
        EXPECT_THROW(korvan::writeSecretFile(path, "third"), korvan::StoreError);
        EXPECT_EQ(entries(dir.path()), QStringList({"secret.ini"}));
    }
    // Write permission comes back so the temporary folder can be removed; the next call fails
    // because the parent folder does not exist.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_THROW(korvan::writeSecretFile(dir.filePath("missing/secret.ini"), "x"), korvan::StoreError);
}

TEST(SecretFile, SettingsKeepEveryValueAndTheirOwnerOnly)
{
    QTemporaryDir dir;
    korvan::Settings s;
    // Separators, quotes, an equals sign and a non-ASCII letter all have to come back exactly as
    // written.
    s.tablePassword = "a;b,c \"quoted\" = ü";
    s.updateHost = "ftp.example.net";
    s.updatePort = 2121;
    // The leading and trailing spaces have to survive the save.
    s.updateUser = " user ";
    s.updatePassword = "p@ss;word";
    s.updateTls = "require";
    s.updateCaFile = "/etc/ssl/own ca.pem";
    s.save(dir.path());
    EXPECT_EQ(modeOf(dir.filePath("korvan.ini")), mode_t(0600));
    const korvan::Settings r = korvan::Settings::load(dir.path());
    EXPECT_EQ(r.tablePassword, s.tablePassword);
    EXPECT_EQ(r.updateHost, s.updateHost);
    EXPECT_EQ(r.updatePort, s.updatePort);
    EXPECT_EQ(r.updateUser, s.updateUser);
    EXPECT_EQ(r.updatePassword, s.updatePassword);
    EXPECT_EQ(r.updateTls, "require");
    EXPECT_EQ(r.updateCaFile, s.updateCaFile);
    // Saving leaves only korvan.ini in the folder.
    EXPECT_EQ(entries(dir.path()), QStringList({"korvan.ini"}));

    // Missing keys are added with their defaults; an unknown tls= never weakens the connection.
    {
        // The braces end QSettings' scope so its edits reach the file before the next load.
        QSettings ini(dir.filePath("korvan.ini"), QSettings::IniFormat);
        ini.remove("update/cafile");
        ini.setValue("update/tls", "sometimes");
    }
    ::chmod(QFile::encodeName(dir.filePath("korvan.ini")).constData(), 0644);
    const korvan::Settings again = korvan::Settings::load(dir.path());
    // The unknown "sometimes" reads back as "require".
    EXPECT_EQ(again.updateTls, "require");
    EXPECT_EQ(again.updateCaFile, "");
    EXPECT_EQ(modeOf(dir.filePath("korvan.ini")), mode_t(0600));
}

// Another user watches a folder while data folders get their settings, and tries to read every
// file in them the moment it appears. It never reads a password.
TEST(SecretFile, AnotherUserNeverReadsThePasswordsWhileDataFoldersAreCreated)
{
    // Only root can switch the watcher to uid and gid 65534.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the watcher as another user (nobody); skipped";
    QTemporaryDir root;
    // Others get read and search rights on the root folder, so the watcher can list the data
    // folders inside it.
    ASSERT_TRUE(QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                       | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                       | QFileDevice::ExeGroup));
    // Default settings hold the passwords the watcher looks for, since each folder gets its
    // korvan.ini from the defaults.
    const korvan::Settings defaults;
    // The watcher drops to 65534, then keeps reading every non-table file in each subfolder until
    // its stdin closes, and prints counts of leaks, successful opens and refusals.
    const QString script = QStringLiteral(
        "import os, sys, threading\n"
        "os.setgid(65534); os.setuid(65534)\n"
        "root, secrets = sys.argv[1], [s.encode() for s in sys.argv[2:]]\n"
        "stop = threading.Event()\n"
        "threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()\n"
        "leaks = opened = refused = 0\n"
        "print('ready', flush=True)\n"
        "while not stop.is_set():\n"
        "    for d in os.listdir(root):\n"
        "        try: names = os.listdir(os.path.join(root, d))\n"
        "        except OSError: continue\n"
        "        for n in names:\n"
        "            if n.endswith('.ADT') or n.endswith('.dbf'): continue\n"
        "            try:\n"
        "                with open(os.path.join(root, d, n), 'rb') as f: data = f.read()\n"
        "                opened += 1\n"
        "                leaks += any(s in data for s in secrets)\n"
        "            except PermissionError: refused += 1\n"
        "            except OSError: pass\n"
        "print(leaks, opened, refused, flush=True)\n");
    QProcess watcher;
    watcher.start(korvan::test::systemPython(), {"-c", script, root.path(), defaults.tablePassword, defaults.updatePassword});
    ASSERT_TRUE(watcher.waitForStarted());
    // Waiting for "ready" means privileges are dropped before the first folder exists; the wait
    // gives up after 20 seconds or when the watcher exits.
    QDeadlineTimer deadline(20000);
    while (!watcher.canReadLine() && !deadline.hasExpired() && watcher.state() == QProcess::Running)
        watcher.waitForReadyRead(100);
    ASSERT_EQ(watcher.readLine().trimmed(), "ready") << watcher.readAllStandardError().toStdString();

    // What creating a data folder does to the settings: a new folder, then its korvan.ini.
    for (int i = 0; i < 100; ++i) {
        const QString folder = QDir(root.path()).filePath(QStringLiteral("f%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        // Loading settings from an empty folder writes its korvan.ini; the returned settings are
        // not needed.
        korvan::Settings::load(folder);
    }

    // Closing stdin ends the watcher's blocking read, which stops its loop and makes it print the
    // three counts.
    watcher.closeWriteChannel();
    ASSERT_TRUE(watcher.waitForFinished(20000));
    const QList<QByteArray> counts = watcher.readAllStandardOutput().trimmed().split(' ');
    ASSERT_EQ(counts.size(), 3) << watcher.readAllStandardError().toStdString();
    EXPECT_EQ(counts[0].toInt(), 0) << "reads of a password by another user";
    // A refusal shows the watcher did reach a settings file, so zero leaks is not just an empty
    // result.
    EXPECT_GT(counts[2].toInt(), 0) << "the watcher never met a settings file";
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
