#include "FtpServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace korvan::test {

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;

} // namespace

FtpServer::FtpServer(FtpServerOptions options) : m_options(std::move(options))
{
    if (!m_root.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    QDir(m_root.path()).mkpath(QStringLiteral("home"));
    start();
}

FtpServer::~FtpServer()
{
    stop();
}

QString FtpServer::home() const
{
    return m_root.filePath(QStringLiteral("home"));
}

void FtpServer::writeFile(const QString &relativePath, const QByteArray &content) const
{
    const QString path = QDir(home()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

QString FtpServer::log() const
{
    QFile f(m_root.filePath(QStringLiteral("server.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString FtpServer::scriptPath()
{
    return QStringLiteral(KORVAN_TEST_DIR "/support/ftp_server.py");
}

quint16 FtpServer::unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

void FtpServer::start()
{
    std::vector<std::string> args = {
        "/usr/bin/python3", "-u", scriptPath().toStdString(),
        "--home", home().toStdString(),
        "--user", m_options.user.toStdString(),
        "--perm", m_options.perm.toStdString(),
    };
    if (m_options.throttleBytesPerSecond > 0)
        args.insert(args.end(), {"--throttle", std::to_string(m_options.throttleBytesPerSecond)});
    if (m_options.dropAfterBytes >= 0)
        args.insert(args.end(), {"--drop-after", std::to_string(m_options.dropAfterBytes)});
    if (m_options.shortAfterBytes >= 0)
        args.insert(args.end(), {"--short-after", std::to_string(m_options.shortAfterBytes)});
    for (const QString &name : m_options.extraListedNames)
        args.insert(args.end(), {"--extra-name=" + name.toStdString()});
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe failed");
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        m_error = QStringLiteral("pipe failed");
        return;
    }
    const std::string logPath = m_root.filePath(QStringLiteral("server.log")).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    if (rc != 0) {
        m_pid = -1;
        ::close(out[0]);
        m_error = QStringLiteral("could not start /usr/bin/python3: %1").arg(QString::fromLocal8Bit(strerror(rc)));
        return;
    }
    const QByteArray password = m_options.password.toUtf8() + '\n';
    if (::write(m_stdin, password.constData(), static_cast<size_t>(password.size())) != password.size()) {
        ::close(out[0]);
        m_error = QStringLiteral("could not hand the password to the server");
        return;
    }

    // Wait for "PORT <n>", bounded.
    QByteArray line;
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!line.contains('\n') && !deadline.hasExpired()) {
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, n);
    }
    ::close(out[0]);
    if (line.startsWith("PORT "))
        m_port = static_cast<quint16>(line.mid(5).trimmed().toUInt());
    if (m_port == 0)
        m_error = QStringLiteral("the FTP server did not start: ") + log();
}

void FtpServer::stop()
{
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    QDeadlineTimer deadline(kStopTimeoutMs);
    pollfd none{-1, 0, 0};
    while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            break;
        }
        ::poll(&none, 0, 10); // a short pause between looks at the child
    }
    m_pid = -1;
    m_port = 0;
}

} // namespace korvan::test
