#include "FileInUse.h"

#include <QFile>
#include <QHash>
#include <QMutex>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace korvan {

#ifndef _WIN32

namespace {

struct Mark {
    int fd = -1;
    int count = 0;
};

QMutex g_mutex;
QHash<QString, Mark> g_marks;

int openForLock(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

bool lockNow(int fd, int operation)
{
    int rc;
    do
        rc = ::flock(fd, operation | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

void markInUse(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    Mark &mark = g_marks[path];
    if (mark.count++ > 0)
        return;
    mark.fd = openForLock(path);
    if (mark.fd >= 0 && !lockNow(mark.fd, LOCK_SH)) {
        ::close(mark.fd);
        mark.fd = -1;
    }
}

void unmarkInUse(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    const auto it = g_marks.find(path);
    if (it == g_marks.end() || --it->count > 0)
        return;
    if (it->fd >= 0)
        ::close(it->fd);
    g_marks.erase(it);
}

bool ExclusiveFileUse::acquire(const QString &path)
{
    release();
    m_fd = openForLock(path);
    if (m_fd < 0)
        return true;
    if (lockNow(m_fd, LOCK_EX))
        return true;
    release();
    return false;
}

void ExclusiveFileUse::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

#else

// Windows itself refuses to replace a file another program holds open.
void markInUse(const QString &) {}
void unmarkInUse(const QString &) {}
bool ExclusiveFileUse::acquire(const QString &) { return true; }
void ExclusiveFileUse::release() {}

#endif

} // namespace korvan
