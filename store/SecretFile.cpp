#include "SecretFile.h"

#include "StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvan {

namespace {

[[noreturn]] void failWith(const QString &path, const QString &text)
{
    throw StoreError(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), text));
}

} // namespace

#ifdef _WIN32

void writeSecretFile(const QString &path, const QByteArray &bytes)
{
    // The folder's access list decides who reads it; the temporary file and the rename keep a
    // reader from seeing a half-written file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        failWith(path, file.errorString());
}

#else

void writeSecretFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temp = QFile::encodeName(info.absoluteDir().filePath(QStringLiteral(".%1.korvan-secret-XXXXXX").arg(info.fileName())));
    // mkostemp creates the file with mode 0600, whatever the umask.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        failWith(path, QString::fromLocal8Bit(std::strerror(errno)));
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.constData());
        failWith(path, QString::fromLocal8Bit(std::strerror(err)));
    };
    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        data += n;
        left -= size_t(n);
    }
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        failWith(path, QString::fromLocal8Bit(std::strerror(err)));
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        failWith(path, QString::fromLocal8Bit(std::strerror(err)));
    }
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

#endif

} // namespace korvan
