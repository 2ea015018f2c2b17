// The update download over TLS against a real FTPS server: Debian's vsftpd, unpacked into the
// build folder by scripts/fetch-vsftpd.sh and run as root with a configuration and a throwaway
// certificate in a temporary folder. tls=require with the right cafile fetches the table; a plain
// server under require never receives the login; a certificate not trusted is refused.

#include "ChildProcess.h"
#include "DownloadCommand.h"
#include "FtpServer.h"
#include "Settings.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using korvan::test::ChildProcess;
using korvan::test::FtpServer;
using korvan::test::FtpServerOptions;
using korvan::test::ManagerRow;
using korvan::test::TempDataFolder;

namespace {

// Path of the vsftpd binary inside the package root unpacked at build time; SetUp checks that this
// file exists before any test starts a server.
const QString kVsftpd = QStringLiteral(KORVAN_VSFTPD_ROOT "/usr/sbin/vsftpd");
// The data folder starts with the three kOld rows and the server offers a table of the two kNew
// rows, so the bytes of Mgr.ADT show whether a download replaced it.
const QList<ManagerRow> kOld = {{"OLD1", "M1", "", ""}, {"OLD2", "M1", "", ""}, {"OLD3", "M2", "", ""}};
const QList<ManagerRow> kNew = {{"NEW1", "N1", "", ""}, {"NEW2", "N1", "", ""}};

// An unreadable or missing file gives an empty array, so it never equals a real table in the byte
// comparisons.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened and every byte was written; Truncate drops whatever a longer
// earlier content left behind.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A self-signed certificate for 127.0.0.1 (and its key) in DIR under NAME.pem and NAME.key.
bool makeCertificate(const QString &dir, const QString &name)
{
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", QDir(dir).filePath(name + ".key"),
                              "-out", QDir(dir).filePath(name + ".pem")});
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

// vsftpd on 127.0.0.1 and a free port, anonymous logins over TLS only, serving home().
class Vsftpd {
public:
    // Steps in order: open permissions, folders, two certificates, a free port, the config, the
    // start and a poll until the port accepts; any failure records m_error, which running()
    // reports.
    Vsftpd()
    {
        // vsftpd enters the served folder as an unprivileged user: the folders must be open to it.
        QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755));
        // home/korvan2020data is where serve() puts files under anon_root; "empty" becomes
        // vsftpd's secure_chroot_dir.
        const QDir dir(m_dir.path());
        dir.mkpath("home/korvan2020data");
        dir.mkpath("empty");
        // The server only loads "server"; "other" is a certificate that did not sign the server's,
        // so trusting it must fail the check.
        if (!makeCertificate(m_dir.path(), "server") || !makeCertificate(m_dir.path(), "other")) {
            m_error = "openssl could not make a certificate";
            return;
        }
        m_port = FtpServer::unusedPort();
        // Anonymous read-only logins, and TLS forced for both login and data, so a client that
        // does not start TLS is never let in; background=NO keeps vsftpd in the child process that
        // m_server watches.
        const QString config = QStringLiteral(
                                   "listen=YES\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                                   "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\nanon_root=%2\n"
                                   // the unpacked package created no "ftp" user; daemon's home exists
                                   "ftp_username=daemon\nnopriv_user=nobody\n"
                                   "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                                   "require_ssl_reuse=NO\nseccomp_sandbox=NO\nsecure_chroot_dir=%3\n"
                                   "rsa_cert_file=%4\nrsa_private_key_file=%5\npasv_enable=YES\n"
                                   "xferlog_enable=YES\nvsftpd_log_file=%6\n")
                                   .arg(m_port)
                                   .arg(home(), dir.filePath("empty"), caFile(), dir.filePath("server.key"), dir.filePath("log"));
        writeFile(dir.filePath("vsftpd.conf"), config.toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The unpacked package's libraries are not on the system search path, so the loader is
        // pointed at them.
        env.insert("LD_LIBRARY_PATH", QStringLiteral(KORVAN_VSFTPD_ROOT "/usr/lib/x86_64-linux-gnu"));
        m_server.process.setProcessEnvironment(env);
        // Merged channels let the readAll() in the start error hold both stdout and stderr.
        m_server.process.setProcessChannelMode(QProcess::MergedChannels);
        m_server.process.start(kVsftpd, {dir.filePath("vsftpd.conf")});
        // The loop ends on the first of three events: the port accepts, ten seconds pass, or
        // vsftpd exits; waitForFinished(20) acts as a 20 ms pause that also notices an exit.
        const QDeadlineTimer deadline(10000);
        while (!accepts(m_port) && !deadline.hasExpired() && m_server.process.state() != QProcess::NotRunning)
            m_server.process.waitForFinished(20); // a bounded look at the child between polls
        // Probed again after the loop, so an early exit or a timeout is recorded together with
        // what vsftpd printed.
        if (!accepts(m_port))
            m_error = "vsftpd did not start: " + QString::fromUtf8(m_server.process.readAll());
    }

    // Running means no step recorded an error.
    bool running() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString home() const { return QDir(m_dir.path()).filePath("home"); }
    // The server's certificate is self-signed, so it also serves as the CA file that trusts it.
    QString caFile() const { return QDir(m_dir.path()).filePath("server.pem"); }
    QString otherCaFile() const { return QDir(m_dir.path()).filePath("other.pem"); }
    void serve(const QString &name, const QByteArray &content) const
    {
        const QString path = QDir(home()).filePath("korvan2020data/" + name);
        writeFile(path, content);
        QFile::setPermissions(path, QFileDevice::Permissions(0x6644)); // anonymous reads world-readable files only
    }

private:
    // Declared first, so it is destroyed after m_server and the folder outlives the running
    // server.
    QTemporaryDir m_dir;
    ChildProcess m_server;
    quint16 m_port = 0;
    QString m_error;
};

struct DownloadRun {
    int status;
    QString out, err;
};

// Writes the update settings into the folder's korvan.ini and then runs the download as the data
// tool does; each call sets every update field, so settings never leak between loop iterations.
DownloadRun download(const QString &folder, quint16 port, const QString &tls, const QString &caFile)
{
    korvan::Settings s = korvan::Settings::load(folder);
    s.updateHost = "127.0.0.1";
    s.updatePort = port;
    s.updateUser = "anonymous";
    s.updatePassword = "Secret-0f-the-update@";
    s.updateTls = tls;
    s.updateCaFile = caFile;
    s.save(folder);
    DownloadRun r;
    QTextStream out(&r.out), err(&r.err);
    r.status = korvan::runDownloadCommand(folder, out, err);
    return r;
}

// Skips when not root; a missing vsftpd is a failure when the CI variable is set and a skip
// otherwise.
class Ftps : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "FTPS tests skipped: vsftpd must run as root, and these tests do not run as root";
        if (!QFile::exists(kVsftpd)) {
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << "vsftpd is missing from the build folder: scripts/fetch-vsftpd.sh did not run";
            GTEST_SKIP() << "FTPS tests skipped: run scripts/fetch-vsftpd.sh to unpack vsftpd into the build folder";
        }
    }
};

} // namespace

// Success path: the file served is the byte image of a fresh kNew table, and after the download
// the data folder holds exactly those bytes.
TEST_F(Ftps, RequireFetchesOverTlsWithTheCertificateOfTheSettings)
{
    Vsftpd server;
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    const TempDataFolder fresh(kNew, false);
    const QByteArray table = readFile(fresh.file("Mgr.ADT"));
    server.serve("Mgr.ADT", table);
    const TempDataFolder data(kOld, false);

    const DownloadRun r = download(data.path(), server.port(), "require", server.caFile());
    EXPECT_EQ(r.status, 0) << (r.out + r.err).toStdString();
    EXPECT_EQ(r.out, "fetched Mgr.ADT\n");
    EXPECT_EQ(readFile(data.file("Mgr.ADT")), table);
}

// Three settings: require and try with the untrusted certificate, and require with no CA file;
// each must end with status 3 and leave the old table in place, so try does not fall back to plain
// FTP when a certificate is refused.
TEST_F(Ftps, ACertificateNotTrustedIsRefusedWhateverTheTlsSetting)
{
    Vsftpd server;
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    const TempDataFolder fresh(kNew, false);
    server.serve("Mgr.ADT", readFile(fresh.file("Mgr.ADT")));
    const TempDataFolder data(kOld, false);
    const QByteArray old = readFile(data.file("Mgr.ADT"));
    for (const auto &[tls, caFile] : {std::pair<QString, QString>{"require", server.otherCaFile()}, {"try", server.otherCaFile()},
                                      {"require", QString()}}) {
        SCOPED_TRACE((tls + " " + caFile).toStdString());
        const DownloadRun r = download(data.path(), server.port(), tls, caFile);
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(r.err.contains("certificate was refused")) << r.err.toStdString();
        EXPECT_EQ(readFile(data.file("Mgr.ADT")), old);
    }
}

// The plain test server logs every command, so commandLog() shows whether USER or PASS ever
// arrived.
TEST_F(Ftps, APlainServerUnderRequireNeverReceivesTheLogin)
{
    FtpServerOptions o;
    o.user = "anonymous";
    o.password = "Secret-0f-the-update@";
    o.logCommands = true;
    FtpServer plain(o);
    ASSERT_TRUE(plain.isRunning()) << plain.errorString().toStdString();
    const TempDataFolder fresh(kNew, false);
    plain.writeFile("korvan2020data/Mgr.ADT", readFile(fresh.file("Mgr.ADT")));
    const TempDataFolder data(kOld, false);
    const QByteArray old = readFile(data.file("Mgr.ADT"));

    const DownloadRun r = download(data.path(), plain.port(), "require", QString());
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.err.contains("does not offer TLS")) << r.err.toStdString();
    EXPECT_FALSE(plain.commandLog().contains("PASS")) << plain.commandLog().join(' ').toStdString();
    EXPECT_FALSE(plain.commandLog().contains("USER")) << plain.commandLog().join(' ').toStdString();
    EXPECT_EQ(readFile(data.file("Mgr.ADT")), old);

    // try goes on in plain FTP, as the peers of the update do; off never asks.
    for (const char *tls : {"try", "off"}) {
        const DownloadRun plainRun = download(data.path(), plain.port(), tls, QString());
        EXPECT_EQ(plainRun.status, 0) << tls << (plainRun.out + plainRun.err).toStdString();
    }
    EXPECT_TRUE(plain.commandLog().contains("PASS"));
}

// One QCoreApplication lives for the whole run, for the Qt classes the tests use.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
