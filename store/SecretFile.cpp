/*
 * Writes a file private to its owner in one step. A temporary file, named after the target with a
 * leading dot and a random suffix, is made by mkstemp in the target's folder under umask 0077. It
 * is filled, synced, closed and renamed onto the path. Any failure removes the temporary file and
 * throws StoreError naming the step and the errno text.
 */
#include "SecretFile.h"

#include "StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvan {

void writeSecretFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo target(path);
    QByteArray name = QFile::encodeName(QDir(target.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    auto failed = [&](const char *step) {
        return StoreError(QStringLiteral("Cannot write \"%1\" (%2): %3").arg(path, QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(errno))));
    };
    const mode_t previous = ::umask(0077);
    const int fd = ::mkstemp(name.data()); // created with mode 0600
    ::umask(previous);
    if (fd < 0)
        throw failed("create");
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(left));
        // An interrupted write is retried; zero bytes written or any other error stops the loop.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        data += n > 0 ? n : 0;
        left -= n > 0 ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is saved before close, which may overwrite it, so a failed write or fsync is still
    // reported with its own error.
    const int savedErrno = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(name.constData(), QFile::encodeName(path).constData()) == 0)
        return;
    if (ok)
        errno = errno ? errno : savedErrno;
    const StoreError error = failed("write");
    ::unlink(name.constData());
    throw error;
}

} // namespace korvan
