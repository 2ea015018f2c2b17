#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

namespace korvan::test {

struct FtpServerOptions {
    QString user = QStringLiteral("korvan");
    QString password = QStringLiteral("Test-Passw0rd");
    // pyftpdlib permissions of the account: e=cwd l=list r=retrieve (read-only by default).
    QString perm = QStringLiteral("elr");
    qint64 throttleBytesPerSecond = 0;  // 0: no limit
    qint64 dropAfterBytes = -1;         // close the control connection after N bytes of a download
    qint64 shortAfterBytes = -1;        // end every download cleanly after N bytes
    QStringList extraListedNames;       // names added to every NLST reply
    // Hostile modes.
    bool refuseSize = false;            // SIZE answered with 502 (not implemented)
    qint64 claimSize = -1;              // SIZE answered with this size
    bool endlessListing = false;        // NLST never ends
    QString endlessFile;                // the download of this name never ends
    bool logCommands = false;           // commandLog() lists the commands received
};

// A pyftpdlib server on 127.0.0.1 and a free port, serving a temporary home folder the test
// fills. Started by the constructor (check isRunning()), stopped by the destructor. When the
// test process dies the server ends as well (it watches its stdin).
class FtpServer {
public:
    explicit FtpServer(FtpServerOptions options = {});
    ~FtpServer();

    FtpServer(const FtpServer &) = delete;
    FtpServer &operator=(const FtpServer &) = delete;

    bool isRunning() const { return m_port != 0; }
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    const FtpServerOptions &options() const { return m_options; }
    QString home() const;
    // Writes HOME/relativePath, creating its folders.
    void writeFile(const QString &relativePath, const QByteArray &content) const;
    // What the server logged so far, for failure messages.
    QString log() const;
    // The names of the commands received so far (with logCommands), one a line.
    QStringList commandLog() const;

    static QString scriptPath();
    // A loopback port that nothing listens on at the moment of the call.
    static quint16 unusedPort();

private:
    void start();
    void stop();

    FtpServerOptions m_options;
    QTemporaryDir m_root;
    pid_t m_pid = -1;
    int m_stdin = -1;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace korvan::test
