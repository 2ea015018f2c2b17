#include "DbfTable.h"

#include "Connection.h"
#include "DateText.h"
#include "StoreError.h"
#include "Text8.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <shapefil.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvan {

namespace {

// ---------------------------------------------------------------------------------------------
// File access for shapelib. The default hooks go through stdio, whose buffer decides when bytes
// reach the file; these hooks write with pwrite in the order shapelib asks, so a record is in the
// file before the header that counts it. Consecutive writes are gathered into one system call,
// and the 32-byte file header is kept so that updating the record count needs no read.

constexpr qint64 kHeaderSize = 32;
constexpr qsizetype kMaxPending = 1024 * 1024;
constexpr char kCodePage[] = "LDID/87";

struct DbfFile {
    int fd = -1;
    qint64 pos = 0;
    QByteArray pending;       // bytes not yet written, starting at pendingAt
    qint64 pendingAt = 0;
    unsigned char header[kHeaderSize] = {};
    bool headerKnown = false; // header[] holds the file's first 32 bytes
    int error = 0;            // the first errno of a failed read or write
};

#ifdef _WIN32
qint64 writeAt(int fd, const char *data, qint64 size, qint64 at)
{
    if (_lseeki64(fd, at, SEEK_SET) < 0)
        return -1;
    return _write(fd, data, unsigned(size));
}
qint64 readAt(int fd, char *data, qint64 size, qint64 at)
{
    if (_lseeki64(fd, at, SEEK_SET) < 0)
        return -1;
    return _read(fd, data, unsigned(size));
}
#else
qint64 writeAt(int fd, const char *data, qint64 size, qint64 at)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += n;
    }
    return done;
}
qint64 readAt(int fd, char *data, qint64 size, qint64 at)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size_t(size - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}
#endif

bool truncateAt(int fd, qint64 size)
{
#ifdef _WIN32
    return _chsize_s(fd, size) == 0;
#else
    int rc;
    do
        rc = ::ftruncate(fd, off_t(size));
    while (rc != 0 && errno == EINTR);
    return rc == 0;
#endif
}

bool flushPending(DbfFile *f)
{
    if (f->pending.isEmpty())
        return true;
    const qint64 n = writeAt(f->fd, f->pending.constData(), f->pending.size(), f->pendingAt);
    const bool ok = n == f->pending.size();
    if (!ok && !f->error)
        f->error = errno ? errno : EIO;
    f->pending.resize(0); // keeps the buffer for the next run
    return ok;
}

// The file shapelib is about to open, already opened and locked by DbfTable (ownership passes
// to the hooks). Every other name (the ".cpg" probe, files of create) is opened normally.
thread_local int t_adoptFd = -1;
thread_local const char *t_adoptPath = nullptr;

SAFile hookOpen(const char *fileName, const char *access)
{
    if (t_adoptPath && std::strcmp(fileName, t_adoptPath) == 0 && t_adoptFd >= 0) {
        auto *f = new DbfFile;
        f->fd = t_adoptFd;
        t_adoptFd = -1;
        return reinterpret_cast<SAFile>(f);
    }
    const bool write = std::strchr(access, 'w') != nullptr;
    const bool update = std::strchr(access, '+') != nullptr;
    int flags = write ? (O_RDWR | O_CREAT | O_TRUNC) : (update ? O_RDWR : O_RDONLY);
#ifdef _WIN32
    flags |= O_BINARY;
    const int fd = _open(fileName, flags, _S_IREAD | _S_IWRITE);
#else
    flags |= O_CLOEXEC;
    const int fd = ::open(fileName, flags, 0666);
#endif
    if (fd < 0)
        return nullptr;
    auto *f = new DbfFile;
    f->fd = fd;
    return reinterpret_cast<SAFile>(f);
}

SAOffset hookRead(void *p, SAOffset size, SAOffset count, SAFile file)
{
    auto *f = reinterpret_cast<DbfFile *>(file);
    const qint64 bytes = qint64(size * count);
    if (bytes == 0)
        return 0;
    if (f->pos == 0 && bytes == kHeaderSize && f->headerKnown) {
        std::memcpy(p, f->header, kHeaderSize);
        f->pos += bytes;
        return count;
    }
    if (!flushPending(f))
        return 0;
    const qint64 n = readAt(f->fd, static_cast<char *>(p), bytes, f->pos);
    if (n < 0) {
        if (!f->error)
            f->error = errno ? errno : EIO;
        return 0;
    }
    if (f->pos == 0 && n >= kHeaderSize) {
        std::memcpy(f->header, p, kHeaderSize);
        f->headerKnown = true;
    }
    f->pos += n;
    return SAOffset(n / qint64(size));
}

SAOffset hookWrite(void *p, SAOffset size, SAOffset count, SAFile file)
{
    auto *f = reinterpret_cast<DbfFile *>(file);
    const qint64 bytes = qint64(size * count);
    if (bytes == 0)
        return 0;
    if (f->pos < kHeaderSize) {
        // Keep the copy of the header in step with what is written over it.
        const qint64 from = f->pos;
        const qint64 to = std::min(kHeaderSize, f->pos + bytes);
        std::memcpy(f->header + from, p, size_t(to - from));
        if (from == 0 && to == kHeaderSize)
            f->headerKnown = true;
    }
    // A write that starts inside or right behind the pending run joins it: the next record lands
    // on the end-of-file mark written behind the one before.
    const qint64 runEnd = f->pendingAt + f->pending.size();
    if (f->pending.isEmpty() || f->pos < f->pendingAt || f->pos > runEnd || f->pending.size() > kMaxPending) {
        if (!flushPending(f))
            return 0;
        f->pendingAt = f->pos;
    }
    const qsizetype at = qsizetype(f->pos - f->pendingAt);
    if (at + bytes > f->pending.size())
        f->pending.resize(at + qsizetype(bytes));
    std::memcpy(f->pending.data() + at, p, size_t(bytes));
    f->pos += bytes;
    return count;
}

SAOffset hookSeek(SAFile file, SAOffset offset, int whence)
{
    auto *f = reinterpret_cast<DbfFile *>(file);
    qint64 base = 0;
    if (whence == SEEK_CUR) {
        base = f->pos;
    } else if (whence == SEEK_END) {
        if (!flushPending(f))
            return SAOffset(-1);
#ifdef _WIN32
        struct _stat64 st;
        if (_fstat64(f->fd, &st) != 0)
            return SAOffset(-1);
#else
        struct stat st;
        if (::fstat(f->fd, &st) != 0)
            return SAOffset(-1);
#endif
        base = st.st_size;
    }
    f->pos = base + qint64(offset);
    return 0;
}

SAOffset hookTell(SAFile file)
{
    return SAOffset(reinterpret_cast<DbfFile *>(file)->pos);
}

int hookFlush(SAFile file)
{
    return flushPending(reinterpret_cast<DbfFile *>(file)) ? 0 : -1;
}

int hookClose(SAFile file)
{
    auto *f = reinterpret_cast<DbfFile *>(file);
    const bool ok = flushPending(f);
#ifdef _WIN32
    _close(f->fd);
#else
    ::close(f->fd); // also releases the lock taken on this descriptor
#endif
    delete f;
    return ok ? 0 : -1;
}

int hookRemove(const char *fileName)
{
    return std::remove(fileName);
}

void hookError(const char *)
{
    // Failures are reported through the return values and the file's error; stay quiet.
}

double hookAtof(const char *text)
{
    return std::atof(text);
}

SAHooks fileHooks()
{
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    hooks.FOpen = hookOpen;
    hooks.FRead = hookRead;
    hooks.FWrite = hookWrite;
    hooks.FSeek = hookSeek;
    hooks.FTell = hookTell;
    hooks.FFlush = hookFlush;
    hooks.FClose = hookClose;
    hooks.Remove = hookRemove;
    hooks.Error = hookError;
    hooks.Atof = hookAtof;
    return hooks;
}

DbfFile *fileOf(DBFHandle h)
{
    return reinterpret_cast<DbfFile *>(h->fp);
}

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

void stampToday(DBFHandle h)
{
    const QDate today = QDate::currentDate();
    DBFSetLastModifiedDate(h, today.year() - 1900, today.month(), today.day());
}

struct FileField {
    QByteArray name;
    char type = 'C';
    int width = 0;
    int decimals = 0;
};

// Writes an empty table with FIELDS to PATH (replaced when it exists) through a temporary file
// in the same folder, so that PATH is either the old file or the complete new one.
void writeEmptyFile(const QString &path, const std::vector<FileField> &fields, const QString &errorPrefix)
{
    const QFileInfo info(path);
    const QString temp = info.dir().filePath(
        QStringLiteral(".%1-%2.dbf").arg(info.completeBaseName(), QUuid::createUuid().toString(QUuid::Id128).left(12)));
    const QByteArray tempName = nativePath(temp);
    SAHooks hooks = fileHooks();
    DBFHandle h = DBFCreateLL(tempName.constData(), kCodePage, &hooks);
    if (!h)
        throw StoreError(errorPrefix + QStringLiteral("Cannot create the table file \"%1\": %2")
                                           .arg(QDir::toNativeSeparators(temp), QString::fromLocal8Bit(std::strerror(errno))));
    stampToday(h);
    bool ok = true;
    for (const FileField &f : fields)
        ok = ok && DBFAddNativeFieldType(h, f.name.constData(), f.type, f.width, f.decimals) >= 0;
    DBFUpdateHeader(h);
    DbfFile *file = fileOf(h);
    ok = ok && flushPending(file) && file->error == 0;
#ifndef _WIN32
    ok = ok && ::fsync(file->fd) == 0;
#endif
    DBFClose(h);
    if (ok) {
#ifdef _WIN32
        ok = MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(temp).utf16()),
                         reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                         MOVEFILE_REPLACE_EXISTING);
#else
        ok = ::rename(tempName.constData(), nativePath(path).constData()) == 0;
#endif
    }
    if (!ok) {
        const int code = errno;
        QFile::remove(temp);
        throw StoreError(errorPrefix + QStringLiteral("Cannot write the table file \"%1\": %2")
                                           .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(code))));
    }
}

std::vector<FileField> fieldsOf(const TableDef &def)
{
    std::vector<FileField> out;
    for (const FieldDef &f : def.fields) {
        FileField ff;
        ff.name = f.name.toLatin1();
        switch (f.type) {
        case FieldType::Text: ff.type = 'C'; ff.width = f.width; break;
        case FieldType::Date: ff.type = 'D'; ff.width = 8; break;
        case FieldType::Boolean: ff.type = 'L'; ff.width = 1; break;
        case FieldType::Integer: ff.type = 'N'; ff.width = 11; break;
        }
        out.push_back(ff);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------

struct DbfTable::Impl {
    QString name;
    TableDef def;
    Connection *connection = nullptr;
    bool exclusive = false;
    DBFHandle h = nullptr;
    std::vector<int> fileField;   // per def field: its index in the file
    std::vector<int> fileWidth;   // per def field: its width in the file
    bool appending = false;
    std::vector<QByteArray> values; // the pending record, per def field, already in file form
    bool writeBehind = false;
    int counted = 0;                // records the header in the file counts
    int writeError = 0;             // errno of the last failed write, 0 when none failed

    QString prefix() const { return name + QStringLiteral(": "); }
    QString path() const;
    QString displayFile() const { return QFileInfo(path()).fileName(); }
    [[noreturn]] void fail(const QString &text) const { throw StoreError(prefix() + text); }
    int lockFile(bool exclusiveLock); // an open, locked descriptor of the file
    void requireActive() const;
    void requireField(int index) const;
    void requireAppending() const;
    void writeCount();                          // posted records, then the header that counts them
    [[noreturn]] void rollBack(int code);       // back to the counted records, then fail
};

QString DbfTable::Impl::path() const
{
    return connection ? connection->filePath(def.fileName) : def.fileName;
}

int DbfTable::Impl::lockFile(bool exclusiveLock)
{
    const QString file = path();
    if (!QFileInfo(file).isFile())
        fail(QStringLiteral("The table file \"%1\" does not exist").arg(QDir::toNativeSeparators(file)));
#ifdef _WIN32
    const int fd = _wsopen(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(file).utf16()),
                           _O_RDWR | _O_BINARY, exclusiveLock ? _SH_DENYRW : _SH_DENYWR, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        if (errno == EACCES)
            fail(QStringLiteral("%1 is in use by another program").arg(displayFile()));
        fail(QStringLiteral("Cannot open the table file \"%1\": %2").arg(QDir::toNativeSeparators(file), QString::fromLocal8Bit(std::strerror(errno))));
    }
    return fd;
#else
    const int fd = ::open(nativePath(file).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("Cannot open the table file \"%1\": %2")
                 .arg(QDir::toNativeSeparators(file), QString::fromLocal8Bit(std::strerror(errno))));
    int rc;
    do
        rc = ::flock(fd, (exclusiveLock ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            fail(exclusiveLock ? QStringLiteral("%1 is in use by another program and cannot be opened exclusively").arg(displayFile())
                               : QStringLiteral("%1 is in exclusive use by another program").arg(displayFile()));
        fail(QStringLiteral("Cannot lock the table file \"%1\": %2").arg(QDir::toNativeSeparators(file), QString::fromLocal8Bit(std::strerror(code))));
    }
    return fd;
#endif
}

void DbfTable::Impl::requireActive() const
{
    if (!h)
        throw StoreError(kClosedDataSet);
}

void DbfTable::Impl::requireAppending() const
{
    requireActive();
    if (!appending)
        fail(QStringLiteral("The table is not in append mode"));
}

// The posted records (with the end-of-file mark behind the last) go to the file first, then the
// header with the new count: the header never counts a record the file does not hold in full.
void DbfTable::Impl::writeCount()
{
    DbfFile *file = fileOf(h);
    DBFUpdateHeader(h);
    if (file->error)
        rollBack(file->error);
    counted = DBFGetRecordCount(h);
}

// Forgets the records posted since the header last counted, cuts the file back to the counted
// ones and fails with the error CODE of the write that went wrong.
void DbfTable::Impl::rollBack(int code)
{
    DbfFile *file = fileOf(h);
    file->pending.resize(0);
    h->nRecords = counted;
    h->nCurrentRecord = -1;
    h->bCurrentRecordModified = 0;
    file->error = 0;
    const qint64 end = qint64(h->nHeaderLength) + qint64(h->nRecordLength) * counted;
    if (truncateAt(file->fd, end)) {
        const char eof = 0x1A;
        writeAt(file->fd, &eof, 1, end);
    }
    DBFUpdateHeader(h);
    file->error = 0;
    writeError = code;
    fail(QStringLiteral("Cannot write to %1: %2").arg(displayFile(), QString::fromLocal8Bit(std::strerror(code))));
}

void DbfTable::Impl::requireField(int index) const
{
    if (index < 0 || index >= int(def.fields.size()))
        fail(QStringLiteral("Field index %1 out of range").arg(index));
}

DbfTable::DbfTable(QString name, const TableDef &def, Connection *connection) : d(new Impl)
{
    d->name = std::move(name);
    d->def = def;
    d->connection = connection;
}

DbfTable::~DbfTable()
{
    close();
    delete d;
}

const QString &DbfTable::name() const { return d->name; }
const TableDef &DbfTable::def() const { return d->def; }
Connection *DbfTable::connection() const { return d->connection; }
bool DbfTable::active() const { return d->h != nullptr; }
bool DbfTable::exclusive() const { return d->exclusive; }
int DbfTable::fieldCount() const { return int(d->def.fields.size()); }

void DbfTable::setExclusive(bool on)
{
    if (d->h)
        d->fail(QStringLiteral("Cannot change the exclusive setting of an open table"));
    d->exclusive = on;
}

int DbfTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < int(d->def.fields.size()); ++i)
        if (d->def.fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const FieldDef &DbfTable::field(int index) const
{
    d->requireField(index);
    return d->def.fields.at(index);
}

void DbfTable::open()
{
    if (d->h)
        return;
    d->writeError = 0;
    const int fd = d->lockFile(d->exclusive);
    const QByteArray file = nativePath(d->path());
    t_adoptFd = fd;
    t_adoptPath = file.constData();
    SAHooks hooks = fileHooks();
    DBFHandle h = DBFOpenLL(file.constData(), "rb+", &hooks);
    if (t_adoptFd >= 0) { // shapelib never asked for the file
#ifdef _WIN32
        _close(t_adoptFd);
#else
        ::close(t_adoptFd);
#endif
    }
    t_adoptFd = -1;
    t_adoptPath = nullptr;
    if (!h)
        d->fail(QStringLiteral("%1 is not a dBase table").arg(d->displayFile()));

    std::vector<int> index, width;
    for (const FieldDef &f : d->def.fields) {
        const int i = DBFGetFieldIndex(h, f.name.toLatin1().constData());
        if (i < 0) {
            DBFClose(h);
            d->fail(QStringLiteral("%1 has no field %2").arg(d->displayFile(), f.name));
        }
        int w = 0;
        DBFGetFieldInfo(h, i, nullptr, &w, nullptr);
        index.push_back(i);
        width.push_back(w);
    }
    stampToday(h);
    d->h = h;
    d->fileField = std::move(index);
    d->fileWidth = std::move(width);
    d->values.assign(d->def.fields.size(), QByteArray());
    d->appending = false;
    d->counted = DBFGetRecordCount(h);
}

void DbfTable::close()
{
    if (!d->h)
        return;
    d->appending = false;
    if (d->writeBehind) {
        try {
            flush();
        } catch (const StoreError &) {
            // Put back to the counted records; the failure was the caller's to see at flush().
        }
    }
    DBFClose(d->h); // writes the header only when something was written
    d->h = nullptr;
}

void DbfTable::emptyTable()
{
    if (d->h)
        d->fail(QStringLiteral("The table must be closed to be emptied"));
    const int fd = d->lockFile(true);
    const QByteArray file = nativePath(d->path());
    t_adoptFd = fd;
    t_adoptPath = file.constData();
    SAHooks hooks = fileHooks();
    DBFHandle h = DBFOpenLL(file.constData(), "rb+", &hooks);
    const bool adopted = t_adoptFd < 0;
    t_adoptFd = -1;
    t_adoptPath = nullptr;
    if (!h) {
        if (!adopted) {
#ifdef _WIN32
            _close(fd);
#else
            ::close(fd);
#endif
        }
        d->fail(QStringLiteral("%1 is not a dBase table").arg(d->displayFile()));
    }
    // Emptied in place, so the file stays the one it was (a link to it, its owner and mode stay).
    // The header says first that the table is empty, then the records go: the header never
    // counts a record the file no longer holds.
    DbfFile *f = fileOf(h);
    h->nRecords = 0;
    h->nCurrentRecord = -1;
    h->bCurrentRecordModified = 0;
    stampToday(h);
    DBFUpdateHeader(h);
    const qint64 end = h->nHeaderLength;
    const char eof = 0x1A;
    bool ok = f->error == 0 && truncateAt(f->fd, end) && writeAt(f->fd, &eof, 1, end) == 1;
    const int code = f->error ? f->error : errno;
    DBFClose(h); // releases the lock
    if (!ok)
        d->fail(QStringLiteral("Cannot empty %1: %2").arg(d->displayFile(), QString::fromLocal8Bit(std::strerror(code))));
}

int DbfTable::lastWriteError() const
{
    return d->writeError;
}

QString DbfTable::filePath() const
{
    return d->path();
}

int DbfTable::recordCount() const
{
    d->requireActive();
    return DBFGetRecordCount(d->h);
}

void DbfTable::append()
{
    d->requireActive();
    if (d->appending)
        post();
    for (QByteArray &v : d->values)
        v.resize(0); // keeps each field's buffer for the next record
    d->appending = true;
}

namespace {

bool isEmptyValue(const QVariant &value)
{
    return value.isNull() || (value.metaType().id() == QMetaType::QString && value.toString().isEmpty());
}

} // namespace

void DbfTable::setField(int index, const QVariant &value)
{
    d->requireAppending();
    d->requireField(index);
    const FieldDef &f = d->def.fields.at(index);
    const int width = d->fileWidth.at(index);
    switch (f.type) {
    case FieldType::Text:
        setFieldText(index, value.toString());
        return;
    case FieldType::Date: {
        QDate date;
        if (value.metaType().id() == QMetaType::QDate || value.metaType().id() == QMetaType::QDateTime) {
            date = value.toDate();
        } else {
            const QString text = value.toString().trimmed();
            if (!text.isEmpty()) {
                date = parseDateText(text);
                if (!date.isValid())
                    d->fail(QStringLiteral("'%1' is not a valid date").arg(text));
            }
        }
        setFieldDate(index, date);
        return;
    }
    case FieldType::Boolean: {
        QByteArray &bytes = d->values[index];
        bytes.resize(0);
        if (!isEmptyValue(value))
            bytes.append(value.toBool() ? 'T' : 'F');
        return;
    }
    case FieldType::Integer: {
        QByteArray bytes;
        if (!isEmptyValue(value)) {
            bool ok = false;
            const qlonglong n = value.toLongLong(&ok);
            if (!ok)
                d->fail(QStringLiteral("'%1' is not a valid integer").arg(value.toString()));
            bytes = QByteArray::number(n).rightJustified(width, ' ');
            if (bytes.size() > width)
                d->fail(QStringLiteral("%1 does not fit field %2").arg(value.toString(), f.name));
        }
        d->values[index] = bytes;
        return;
    }
    }
}

void DbfTable::setFieldText(int index, QStringView text)
{
    d->requireAppending();
    d->requireField(index);
    if (d->def.fields.at(index).type != FieldType::Text)
        return setField(index, text.toString());
    QByteArray &bytes = d->values[index];
    bytes.resize(0);
    appendCp1252(bytes, text, d->fileWidth.at(index));
}

void DbfTable::setFieldDate(int index, QDate date)
{
    d->requireAppending();
    d->requireField(index);
    if (d->def.fields.at(index).type != FieldType::Date)
        return setField(index, date);
    char digits[8]; // yyyyMMdd
    if (date.isValid()) {
        int year = 0, month = 0, day = 0;
        date.getDate(&year, &month, &day);
        if (year < 1 || year > 9999)
            d->fail(QStringLiteral("'%1' is not a valid date").arg(date.toString(Qt::ISODate)));
        int n = year * 10000 + month * 100 + day;
        for (int i = 7; i >= 0; --i, n /= 10)
            digits[i] = char('0' + n % 10);
    }
    QByteArray &bytes = d->values[index];
    bytes.resize(0);
    if (date.isValid())
        bytes.append(digits, 8);
}

void DbfTable::post()
{
    d->requireActive();
    if (!d->appending)
        return;
    DBFHandle h = d->h;
    DbfFile *file = fileOf(h);
    const int record = DBFGetRecordCount(h);
    static const char blankDate[] = "        ";
    // Every field is written, a date as its raw eight characters (eight blanks when empty); a
    // text shorter than its field is filled with blanks by shapelib.
    bool ok = true;
    for (int i = 0; i < int(d->values.size()) && ok; ++i) {
        const QByteArray &v = d->values[i];
        const char *raw = d->def.fields.at(i).type == FieldType::Date && v.isEmpty() ? blankDate : v.constData();
        ok = DBFWriteAttributeDirectly(h, record, d->fileField[i], const_cast<char *>(raw)) != 0; // read only
    }
    d->appending = false;
    if (!ok || file->error)
        d->rollBack(file->error ? file->error : EIO);
    // Without write-behind every post is counted in the file before it returns; with it, once a
    // run of records has gathered (and at flush()).
    if (!d->writeBehind || file->pending.size() >= kWriteBehindBytes)
        d->writeCount();
}

void DbfTable::flush()
{
    d->requireActive();
    if (DBFGetRecordCount(d->h) != d->counted)
        d->writeCount();
}

void DbfTable::setWriteBehind(bool on)
{
    if (d->writeBehind && !on && d->h) {
        d->writeBehind = false;
        flush();
    }
    d->writeBehind = on;
}

bool DbfTable::writeBehind() const
{
    return d->writeBehind;
}

void DbfTable::cancel()
{
    d->appending = false;
}

void DbfTable::create(const QString &path)
{
    writeEmptyFile(path, fieldsOf(exportTableDef()), QString());
}

} // namespace korvan
