#include "FileInUse.h"

#include <QFile>
#include <QHash>
#include <QMutex>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvan {

#ifndef _WIN32

namespace {

// A byte of the table engine's lock page (at 1 GiB, a page of 1024 bytes) past the bytes the
// engine locks (the first 512): no data is ever stored there, and the engine never locks it.
constexpr off_t kInUseByte = 0x40000000 + 0x300;

struct Mark {
    int fd = -1;
    bool held = false;
    int count = 0;
};

QMutex g_mutex;
QHash<QByteArray, Mark> g_marks; // by device and inode

QByteArray keyOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino));
}

// A descriptor for a shared (read) or an exclusive (write) lock: a record lock needs the
// matching access.
int openForLock(const QString &path, bool exclusive)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    return fd >= 0 || !exclusive ? fd : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

// A lock of the in-use byte owned by the descriptor (not by the process), taken at once or not.
bool lockByte(int fd, bool exclusive)
{
    int rc;
#ifdef F_OFD_SETLK
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kInUseByte;
    lock.l_len = 1;
    do
        rc = ::fcntl(fd, F_OFD_SETLK, &lock);
    while (rc != 0 && errno == EINTR);
    if (rc == 0 || (errno != EINVAL && errno != ENOSYS))
        return rc == 0;
    // No descriptor-owned record locks here: a whole-file lock.
#endif
    do
        rc = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

void FileInUseMark::mark(const QString &path)
{
    unmark();
    const QByteArray key = keyOf(path);
    if (key.isEmpty())
        return;
    QMutexLocker lock(&g_mutex);
    Mark &m = g_marks[key];
    ++m.count;
    m_key = key;
    if (m.held)
        return;
    if (m.fd < 0)
        m.fd = openForLock(path, false);
    if (m.fd >= 0)
        m.held = lockByte(m.fd, false);
}

void FileInUseMark::unmark()
{
    if (m_key.isEmpty())
        return;
    QMutexLocker lock(&g_mutex);
    const auto it = g_marks.find(m_key);
    m_key.clear();
    if (it == g_marks.end() || --it->count > 0)
        return;
    if (it->fd >= 0)
        ::close(it->fd);
    g_marks.erase(it);
}

bool ExclusiveFileUse::acquire(const QString &path)
{
    release();
    const QByteArray key = keyOf(path);
    if (key.isEmpty())
        return true;
    {
        // This process has the file open itself: in use. (Opening and closing a descriptor of
        // it here would also drop the engine's locks on it.)
        QMutexLocker lock(&g_mutex);
        if (g_marks.contains(key))
            return false;
    }
    m_fd = openForLock(path, true);
    if (m_fd < 0)
        return true;
    if (lockByte(m_fd, true))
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
void FileInUseMark::mark(const QString &) {}
void FileInUseMark::unmark() {}
bool ExclusiveFileUse::acquire(const QString &) { return true; }
void ExclusiveFileUse::release() {}

#endif

} // namespace korvan
