/*
 * Downloads the files of an FTP folder that match a mask into a local data folder through libcurl,
 * and reports them by signals and an FtpTransferResult. FtpTransfer::run, on the caller's thread
 * or on one from start(), builds a Worker that drives one easy handle through a multi handle. The
 * Worker lists the folder, checks each matching name, and fetches it into a locked temporary file
 * that replaces the target only once complete, synced and, for the manager table, checked.
 * cancel() stops only the current file; abort() also skips every later one. Both wake the worker's
 * poll through m_wake under m_wakeMutex. After a fatal local error, no further file is fetched.
 */
#include "FtpTransfer.h"

#include "FileInUse.h"
#include "ManagerTableCheck.h"
#include "TableDef.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace korvan {

// Counts the entries with fetched set; a file skipped for any reason adds nothing.
int FtpTransferResult::fetchedCount() const
{
    int n = 0;
    for (const FtpFileResult &f : files)
        n += f.fetched ? 1 : 0;
    return n;
}

// Problems recorded beside the files do not make this false; only a fatal error, an empty file
// list or an unfetched file does.
bool FtpTransferResult::allFetched() const
{
    return !fatalError && !files.isEmpty() && fetchedCount() == files.size();
}

// Case and surrounding blanks are ignored, and any other text, the empty text included, gives
// Require: " OFF " gives Off and "yes" gives Require.
FtpTls ftpTlsFromSetting(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == u"try")
        return FtpTls::Try;
    if (v == u"off")
        return FtpTls::Off;
    return FtpTls::Require;
}

// The suffix test ignores case, so "MGR.ADT-WAL" counts as a journal name.
bool isEngineJournalName(const QString &name)
{
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

FtpUrlParts splitFtpUrl(const QString &url)
{
    QString text = url;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    return {text.left(slash + 1), text.mid(slash + 1)};
}

namespace {

// Each "*" first matches nothing. On a mismatch, the latest star takes one more name character and
// matching resumes after it. For example, with "Mgr.ADT" against "*.adt", the star grows over
// "Mgr", then "." and "adt" match case-folded, and mask and name are used up together.
bool globMatch(QStringView name, QStringView mask)
{
    // Iterative "*" / "?" matcher with one backtrack point; characters compared case-folded.
    qsizetype n = 0, m = 0, starMask = -1, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starMask = m++;
            starName = n;
        } else if (m < mask.size()
                   && (mask[m] == QLatin1Char('?') || mask[m].toCaseFolded() == name[n].toCaseFolded())) {
            ++m;
            ++n;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left at the end of the mask match the empty rest, so "*.*" accepts "a.".
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

} // namespace

bool matchesFtpMask(const QString &name, const QString &mask)
{
    return globMatch(name, mask);
}

// Checks run in order, and the first one that fails gives the reason. The length limit applies
// both to UTF-16 units and to UTF-8 bytes, so 100 characters of three UTF-8 bytes each (300 bytes)
// are refused.
std::optional<QString> unsafeFileNameReason(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("empty file name");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("not a file name");
    if (name.size() > 255 || name.toUtf8().size() > 255)
        return QStringLiteral("file name longer than 255 characters");
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return QStringLiteral("file name with a folder or drive part");
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return QStringLiteral("file name with a control character");
        // U+FFFD is what QString::fromUtf8 puts in place of bytes that are not UTF-8, as in
        // listedNames.
        if (c == QChar::ReplacementCharacter)
            return QStringLiteral("file name that is not valid UTF-8");
    }
    return std::nullopt;
}

namespace {

constexpr long kConnectTimeoutS = 30;
constexpr long kResponseTimeoutS = 60;
// Combined with the speed limit of 1 byte per second set in setUp, a transfer that receives
// nothing for this many seconds is ended.
constexpr long kStallTimeoutS = 60;
constexpr long kBufferSize = 128 * 1024;
// The shortest gap between two progress signals of one transfer.
constexpr qint64 kProgressIntervalMs = 100;
// Longest wait for network events between two looks at the transfer. libcurl can leave a
// passive data connection unopened until its own wait ends (a second); this cuts that short.
constexpr int kPollCapMs = 20;

// call_once keeps curl_global_init to a single call per process, even when transfers start on
// several threads.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let unique_ptr release the easy and multi handles.
struct CurlDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
struct CurlMultiDeleter {
    void operator()(CURLM *m) const { curl_multi_cleanup(m); }
};
using CurlMultiHandle = std::unique_ptr<CURLM, CurlMultiDeleter>;

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A server's text may end up in a reason: keep it to one printable line.
QString printable(const char *text)
{
    // Trims the text and turns each remaining control character, for example a line end inside
    // curl's error buffer, into a space.
    QString s = QString::fromUtf8(text).trimmed();
    for (QChar &c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return s;
}

// Common codes get fixed wording; any other code gets curl's own text plus the error buffer's
// detail in parentheses. The buffer is read only in that fallback, so a caller passing nullptr for
// a handled code, as fetch does for CURLE_PARTIAL_FILE, never hands it to printable.
QString curlReason(CURLcode rc, const char *errorBuffer)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("the server name could not be resolved");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("the server could not be reached");
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("the server refused the login");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("the server did not answer in time");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("the file arrived incomplete");
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("cancelled");
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return QStringLiteral("the server refused to send the file");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("the connection was lost");
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("the server does not offer TLS, which the settings require (tls=require); the login was not sent");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("the server's certificate was refused (not trusted, or not made out to the server's name)");
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("the certificate file of the settings (cafile=) could not be read");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("the TLS connection to the server failed");
    case CURLE_FILESIZE_EXCEEDED:
        return QStringLiteral("the file is larger than any table could be");
    default:
        break;
    }
    QString text = QString::fromUtf8(curl_easy_strerror(rc));
    const QString detail = printable(errorBuffer);
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + QLatin1Char(')');
    return text;
}

// Errors of the local file system that mean "this file cannot be replaced" rather than "the
// disk is failing".
bool isPermissionError(int err)
{
    // fetch uses this to choose between a failure of one file and a fatal error that stops the
    // run.
    return err == EACCES || err == EPERM || err == EROFS || err == EBUSY || err == ETXTBSY;
}

// Used beside access(), because access() lets root write even where no write bit is set; this
// check keeps a file marked read-only from being replaced by root too.
bool hasWriteBit(mode_t mode)
{
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

mode_t processUmask()
{
    // umask() can only be read by setting it, which races with other threads; the kernel shows it.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value after the "Umask:" label is octal, so "Umask:\t0022" gives 022.
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return static_cast<mode_t>(value);
            }
        }
    }
    // 022 is assumed when /proc cannot be read or holds no such line.
    return 022;
}

// Repeats write() until every byte is out, since one call may write fewer. EINTR is retried; any
// other error is stored in *ERR and stops the loop.
bool writeAll(int fd, const char *data, size_t size, int *err)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// An fsync on the folder makes a rename inside it durable; failure to open or sync the folder is
// ignored.
void syncFolder(const QByteArray &dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Bytes the current user may still write into the folder DIR, -1 when unknown.
qint64 freeBytes(const QByteArray &dir)
{
    struct statvfs fs {};
    if (::statvfs(dir.constData(), &fs) != 0)
        return -1;
    // f_bavail counts the blocks an unprivileged user may still use, in units of f_frsize.
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

// Removes the temporary files of downloads in DIR that no download holds any more (it was killed,
// or its machine went down): exactly those whose lock this process can take. Returns a reason
// for each one that could not be removed.
QStringList removeLeftoverTempFiles(const QString &dir)
{
    QStringList problems;
    const QStringList entries = QDir(dir).entryList({kDownloadTempPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        const QByteArray path = QFile::encodeName(QDir(dir).filePath(entry));
        // O_NOFOLLOW makes a symlink of that name fail to open, and O_NONBLOCK keeps opening a
        // FIFO from hanging; entries that cannot be opened are left alone.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        // The LOCK_NB lock below fails at once while a running download holds its file's lock, so
        // only abandoned files count as ours.
        struct stat held {}, named {};
        // Still the file of that name once locked: a download may have renamed it meanwhile.
        const bool ours = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0
                          && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
                          && held.st_ino == named.st_ino && S_ISREG(named.st_mode);
        // ENOENT means the file is already gone, so it is not reported.
        if (ours && ::unlink(path.constData()) != 0 && errno != ENOENT)
            problems << QStringLiteral("a temporary file of an earlier download (%1) could not be removed: %2").arg(entry, errnoText(errno));
        ::close(fd);
    }
    return problems;
}

// For example, "/pub/my data/" gives "%2Fpub/my%20data/", and an empty folder gives empty text,
// which leaves the URL at the login folder.
QByteArray percentEncodedFolder(const QString &folder)
{
    // Each segment is encoded on its own so that libcurl changes into them one by one; a leading
    // "/" (an absolute folder) becomes "%2F".
    QByteArray out;
    QString rest = folder;
    if (rest.startsWith(QLatin1Char('/'))) {
        out += "%2F";
        rest.remove(0, 1);
    }
    const QStringList segments = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &segment : segments)
        out += QUrl::toPercentEncoding(segment) + '/';
    return out;
}

} // namespace

// Holds the easy and multi handles and the state of the transfer under way for one run. The static
// callbacks receive it as their user pointer and record in its flags why a transfer stopped; fetch
// and run read those flags afterwards.
struct FtpTransfer::Worker {
    FtpTransfer &owner;
    const FtpJob &job;
    FtpTransferResult &result;
    CurlHandle curl;
    CurlMultiHandle multi; // declared after curl: cleaned up first
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray baseUrl;

    // State of the transfer under way, read by the callbacks.
    enum class Sink { Listing, File } sink = Sink::Listing;
    QByteArray listing;
    // The temporary file being filled. It is shared by reference with fetch's TempFile, which
    // closes it and sets it back to -1.
    int fd = -1;
    int writeErrno = 0;
    // Bytes accepted in the current transfer, checked against the bound in write and against the
    // announced length in fetch.
    qint64 received = 0;
    bool cancelled = false;
    bool callbackFailed = false;
    bool tooLong = false;      // the listing or the file passed its bound
    qint64 spaceNeeded = -1;   // the file's announced size when the disk lacks room for it
    bool spaceChecked = false;
    // The target folder as bytes, for the free-space check in progress.
    QByteArray dirPath;
    QElapsedTimer clock;
    qint64 lastProgressMs = -1;
    // Time and byte count of the last progress signal, used to throttle the signals.
    curl_off_t lastProgressBytes = -1;

    Worker(FtpTransfer &o, FtpTransferResult &r) : owner(o), job(o.m_job), result(r) {}
    // Clears m_wake under the mutex before the members, the multi handle among them, are
    // destroyed, so a cancel from another thread never wakes a freed handle.
    ~Worker()
    {
        const std::lock_guard lock(owner.m_wakeMutex);
        owner.m_wake = nullptr;
    }
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // No exception may pass into libcurl. Returning fewer bytes than offered, here 0, makes
    // libcurl end the transfer with a write error.
    static size_t onWrite(char *data, size_t size, size_t count, void *self) noexcept
    {
        auto *w = static_cast<Worker *>(self);
        try {
            return w->write(data, size * count);
        } catch (...) {
            w->callbackFailed = true;
            return 0;
        }
    }

    // A nonzero return makes libcurl end the transfer as aborted by a callback.
    static int onProgress(void *self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t) noexcept
    {
        auto *w = static_cast<Worker *>(self);
        try {
            return w->progress(dlTotal, dlNow);
        } catch (...) {
            w->callbackFailed = true;
            return 1;
        }
    }

    // Sets cancelled so the file's reason reads "cancelled" rather than curl's abort text.
    bool stopRequested()
    {
        if (owner.m_cancel.load() || owner.m_abort.load()) {
            cancelled = true;
            return true;
        }
        return false;
    }

    size_t write(const char *data, size_t size)
    {
        if (stopRequested())
            return 0;
        // For example, with a bound of 100 bytes, 90 received and a chunk of 20, the total of 110
        // passes the bound, so tooLong is set and returning 0 ends the transfer.
        const qint64 bound = sink == Sink::Listing ? kMaxFtpListingBytes : job.maxFileBytes;
        if (received + static_cast<qint64>(size) > bound) {
            tooLong = true;
            return 0;
        }
        if (sink == Sink::Listing) {
            listing.append(data, static_cast<qsizetype>(size));
        } else if (!writeAll(fd, data, size, &writeErrno)) {
            return 0;
        }
        received += static_cast<qint64>(size);
        return size;
    }

    int progress(curl_off_t total, curl_off_t now)
    {
        if (stopRequested())
            return 1;
        if (sink != Sink::File)
            return 0;
        // Done once, on the first call with a known size. For example, with 50 MiB announced, 1
        // MiB received and 40 MiB free, the remaining 49 MiB exceed the room, so spaceNeeded
        // records 50 MiB and the transfer stops.
        if (total > 0 && !spaceChecked) {
            // The size is known: a file the disk cannot hold stops before it fills the disk.
            spaceChecked = true;
            const qint64 free = freeBytes(dirPath);
            if (free >= 0 && static_cast<qint64>(total) - received > free) {
                spaceNeeded = static_cast<qint64>(total);
                return 1;
            }
        }
        const qint64 elapsed = clock.elapsed();
        const bool done = total > 0 && now >= total;
        const bool due = lastProgressMs < 0 || elapsed - lastProgressMs >= kProgressIntervalMs;
        // A signal goes out on the first call, once 100 ms have passed, or at completion, but
        // never twice for the same byte count.
        if (now == lastProgressBytes || (!due && !done))
            return 0;
        lastProgressMs = elapsed;
        lastProgressBytes = now;
        // The average since the transfer began: 2,000,000 bytes after 4000 ms give 500,000 bytes
        // per second.
        const double rate = elapsed > 0 ? static_cast<double>(now) * 1000.0 / static_cast<double>(elapsed) : 0.0;
        emit owner.progress(static_cast<qint64>(now), static_cast<qint64>(total), rate);
        return 0;
    }

    bool setUp()
    {
        initCurlOnce();
        curl.reset(curl_easy_init());
        multi.reset(curl_multi_init());
        if (!curl || !multi)
            return false;
        {
            const std::lock_guard lock(owner.m_wakeMutex);
            // Published before any transfer starts, so cancel() and abort() can interrupt the poll
            // in perform.
            owner.m_wake = multi.get();
        }
        CURL *h = curl.get();
        QByteArray host = job.host.trimmed().toUtf8();
        // An IPv6 literal needs brackets in the URL, so "::1" becomes "[::1]".
        if (host.contains(':') && !host.startsWith('['))
            host = '[' + host + ']';
        // A port outside 1..65535 falls back to 21, the FTP default.
        const int port = job.port > 0 && job.port < 65536 ? job.port : 21;
        baseUrl = "ftp://" + host + ':' + QByteArray::number(port) + '/';
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        // libcurl must not use signals, since the transfer may run on a thread of its own.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
        // libcurl copies string options, so the temporary UTF-8 copies may be dropped after each
        // call.
        curl_easy_setopt(h, CURLOPT_USERNAME, job.user.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, job.password.toUtf8().constData());
        // TLS where the server offers it (try), always (require: no login without it), or never.
        const long tls = job.tls == FtpTls::Require ? CURLUSESSL_ALL : job.tls == FtpTls::Off ? CURLUSESSL_NONE : CURLUSESSL_TRY;
        curl_easy_setopt(h, CURLOPT_USE_SSL, tls);
        if (!job.caFile.isEmpty())
            curl_easy_setopt(h, CURLOPT_CAINFO, QFile::encodeName(job.caFile).constData());
        // A server announcing a larger size is refused with CURLE_FILESIZE_EXCEEDED before any
        // byte is written. write() still checks the bound for files sent without a size.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(job.maxFileBytes));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutS);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallTimeoutS);
        curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
        // With MULTICWD, libcurl changes into each folder segment in turn, which matches the
        // encoding done by percentEncodedFolder.
        curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Worker::onWrite);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        return true;
    }

    CURLcode perform(const QByteArray &url)
    {
        // Every per-transfer flag and counter starts fresh, so nothing from the listing or the
        // previous file leaks into this transfer's verdict.
        errorBuffer[0] = '\0';
        received = 0;
        cancelled = false;
        callbackFailed = false;
        tooLong = false;
        spaceNeeded = -1;
        spaceChecked = false;
        writeErrno = 0;
        lastProgressMs = -1;
        lastProgressBytes = -1;
        clock.start();
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());

        // The transfer runs through the multi interface so that a Cancel wakes it at once and
        // no wait inside libcurl lasts longer than kPollCapMs.
        CURLcode rc = CURLE_OK;
        if (curl_multi_add_handle(multi.get(), curl.get()) != CURLM_OK)
            return CURLE_FAILED_INIT;
        for (bool done = false; !done;) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                rc = CURLE_FAILED_INIT;
                break;
            }
            int queued = 0;
            while (CURLMsg *msg = curl_multi_info_read(multi.get(), &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    rc = msg->data.result;
                    done = true;
                }
            }
            if (done)
                break;
            // If no transfer is running and no done message came, the case is treated as the
            // server sending nothing.
            if (running == 0) {
                rc = CURLE_GOT_NOTHING;
                break;
            }
            if (stopRequested()) {
                // Taking the handle out mid-transfer drops its connection; the next file
                // starts a new one.
                rc = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            // Returns after 20 ms at most, or at once when wakeWorker calls curl_multi_wakeup.
            curl_multi_poll(multi.get(), nullptr, 0, kPollCapMs, nullptr);
        }
        // The easy handle is always taken out again, so the next perform can add it.
        curl_multi_remove_handle(multi.get(), curl.get());
        return rc;
    }

    CURLcode list(const QByteArray &url)
    {
        sink = Sink::Listing;
        listing.clear();
        // DIRLISTONLY asks for names only. It is switched off afterwards so that file fetches are
        // not taken for listings.
        curl_easy_setopt(curl.get(), CURLOPT_DIRLISTONLY, 1L);
        const CURLcode rc = perform(url);
        curl_easy_setopt(curl.get(), CURLOPT_DIRLISTONLY, 0L);
        return rc;
    }

    // The listing's lines; a name that is not valid UTF-8 keeps a U+FFFD, which the name check
    // refuses.
    QStringList listedNames() const
    {
        QStringList names;
        // For example, "a.ADT\r\nb.ADT\r\n" gives a.ADT and b.ADT; the empty piece after the last
        // line end is dropped.
        for (QByteArray line : listing.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                names << QString::fromUtf8(line);
        }
        return names;
    }

    void run()
    {
        if (!setUp()) {
            result.problems << QStringLiteral("the transfer library could not be started");
            return;
        }
        const FtpUrlParts parts = splitFtpUrl(job.url);
        QByteArray folder = percentEncodedFolder(parts.folder);

        // Set here for the free-space check, whether or not the folder exists yet.
        dirPath = QFile::encodeName(QDir::cleanPath(job.targetDir));
        if (QDir(job.targetDir).exists())
            result.problems << removeLeftoverTempFiles(QDir::cleanPath(job.targetDir));

        // A cancel given before this point does not stop the listing.
        owner.m_cancel = false;
        CURLcode rc = list(baseUrl + folder);
        // Only an access refusal for a named folder, and not a cancel, leads to the retry in the
        // login folder.
        if (rc == CURLE_REMOTE_ACCESS_DENIED && !folder.isEmpty() && !cancelled) {
            // The folder is missing (or closed to us): look where the login left us.
            result.problems << QStringLiteral("the server folder \"%1\" could not be opened; listed the login folder")
                                   .arg(parts.folder);
            folder.clear();
            rc = list(baseUrl);
        }
        if (rc != CURLE_OK) {
            // A listing that failed leaves files empty, so this reason is the only record.
            result.problems << (tooLong ? QStringLiteral("the server's listing is too long") : curlReason(rc, errorBuffer));
            return;
        }
        const QStringList names = listedNames();
        for (const QString &name : names) {
            // Names outside the mask are skipped without any entry in the result.
            if (!matchesFtpMask(name, parts.mask))
                continue;
            FtpFileResult file;
            file.name = name;
            // The checks run in order: an abort, an earlier fatal error, an unsafe name and a
            // journal name each keep the file from being fetched, and the reason is recorded.
            if (owner.m_abort.load()) {
                file.reason = QStringLiteral("cancelled");
            } else if (result.fatalError) {
                file.reason = QStringLiteral("not fetched after the local write failure");
            } else if (const auto unsafe = unsafeFileNameReason(name)) {
                file.reason = *unsafe;
            } else if (isEngineJournalName(name)) {
                file.reason = QStringLiteral("a journal of the table engine is never fetched");
            } else {
                fetch(folder, file);
            }
            result.files << file;
            // Emitted on the thread that runs the transfer, once per matching name.
            emit owner.fileFinished(file.name, file.fetched, file.reason);
        }
        // An empty file list also makes downloadFailed report a failure.
        if (result.files.isEmpty())
            result.problems << QStringLiteral("no file on the server matches \"%1\"").arg(parts.mask);
    }

    // The local spelling of NAME: an existing entry that differs only in letter case is replaced
    // rather than joined by a second file.
    static QString localNameFor(const QString &dir, const QString &name)
    {
        const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // An exact match wins. Otherwise the first entry with the same letters in sorted order is
        // chosen: for entries "mgr.adt" and "MGR.ADT" and the name "Mgr.ADT", "MGR.ADT" sorts
        // first.
        if (entries.contains(name))
            return name;
        QStringList sameLetters;
        for (const QString &entry : entries) {
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                sameLetters << entry;
        }
        if (sameLetters.isEmpty())
            return name;
        sameLetters.sort();
        return sameLetters.first();
    }

    // Removes each entry named TABLENAME plus -journal, -wal or -shm, in any letter case. A
    // removal that fails puts its reason on FILE without undoing the fetch, and the last failure
    // wins.
    static void removeStaleJournals(const QString &dir, const QString &tableName, FtpFileResult &file)
    {
        static const QStringList suffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
        const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &entry : entries) {
            for (const QString &suffix : suffixes) {
                if (entry.compare(tableName + suffix, Qt::CaseInsensitive) != 0)
                    continue;
                const QByteArray path = QFile::encodeName(QDir(dir).filePath(entry));
                if (::unlink(path.constData()) != 0 && errno != ENOENT) {
                    const int err = errno;
                    file.reason = QStringLiteral("the old journal %1 could not be removed: %2").arg(entry, errnoText(err));
                }
            }
        }
    }

    // Marks a failure of one file only; fatal also sets fatalError, which makes run skip every
    // later file.
    void fail(FtpFileResult &file, const QString &reason) { file.reason = reason; }

    void fatal(FtpFileResult &file, const QString &what, int err)
    {
        file.reason = what + QStringLiteral(": ") + errnoText(err);
        result.fatalError = QStringLiteral("Could not write the file %1 in the data folder %2: %3")
                                .arg(file.localName.isEmpty() ? file.name : file.localName,
                                     QDir::toNativeSeparators(job.targetDir), errnoText(err));
    }

    void fetch(const QByteArray &folder, FtpFileResult &file)
    {
        owner.m_cancel = false; // a Cancel stops one file; the next one starts afresh
        const QString dir = QDir::cleanPath(job.targetDir);
        // errno may be 0 after a failed mkpath, in which case EIO is reported.
        if (!QDir(dir).exists() && !QDir().mkpath(dir)) {
            const int err = errno ? errno : EIO;
            file.reason = QStringLiteral("the data folder could not be created");
            result.fatalError = QStringLiteral("Could not create the data folder %1: %2")
                                    .arg(QDir::toNativeSeparators(dir), errnoText(err));
            return;
        }
        const QByteArray dirPath = QFile::encodeName(dir);
        file.localName = localNameFor(dir, file.name);
        const QString target = QDir(dir).filePath(file.localName);
        const QByteArray targetPath = QFile::encodeName(target);

        struct stat dirInfo {};
        // The folder needs both a write bit and write access, or neither the temporary file nor
        // the rename could work.
        if (::stat(dirPath.constData(), &dirInfo) != 0 || !hasWriteBit(dirInfo.st_mode)
            || ::access(dirPath.constData(), W_OK) != 0) {
            fail(file, QStringLiteral("the data folder is read-only"));
            file.localName.clear();
            return;
        }
        // New files get 0644 less the umask, so umask 027 gives 0640; an existing regular file
        // keeps its own bits below.
        mode_t mode = 0644 & ~processUmask();
        // A table another copy of the program has open stays as it is.
        ExclusiveFileUse inUse;
        auto takeTarget = [&] {
            if (inUse.acquire(target))
                return true;
            fail(file, QStringLiteral("the local file is in use by another program"));
            file.localName.clear();
            return false;
        };
        struct stat old {};
        // lstat looks at the name itself, so a symlink is neither a folder nor a regular file and
        // keeps the default mode.
        if (::lstat(targetPath.constData(), &old) == 0) {
            if (S_ISDIR(old.st_mode)) {
                fail(file, QStringLiteral("a folder of that name is in the way"));
                file.localName.clear();
                return;
            }
            if (S_ISREG(old.st_mode)) {
                if (!hasWriteBit(old.st_mode) || ::access(targetPath.constData(), W_OK) != 0) {
                    fail(file, QStringLiteral("the local file is read-only"));
                    file.localName.clear();
                    return;
                }
                mode = old.st_mode & 07777;
            }
            // Checked now, so it is not fetched for nothing, and again right before the replacing.
            if (!takeTarget())
                return;
            inUse.release(); // a program may open the file while it transfers
        }

        // The new content goes to a temporary file beside the target; it replaces the target only
        // once complete, on disk and checked. The file is locked while it exists, so another
        // download's clean-up leaves it alone. Any early return removes it.
        struct TempFile {
            // Refers to Worker::fd, which write() fills; the destructor closes it and resets it to
            // -1 for the next file.
            int &fd;
            QByteArray path;
            ~TempFile()
            {
                if (!path.isEmpty())
                    ::unlink(path.constData()); // under the lock, so no clean-up took it before
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
            }
        } temp{fd, {}};
        // Up to three tries. A failing mkostemp ends them at once, while a file lost to a clean-up
        // before it was locked is dropped and a new name is tried.
        for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
            temp.path = dirPath + '/' + QFile::encodeName(kDownloadTempPrefix) + "XXXXXX";
            fd = ::mkostemp(temp.path.data(), O_CLOEXEC);
            if (fd < 0)
                break;
            struct stat st {};
            // Another download's clean-up may have taken the file before it was locked.
            if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
                ::close(fd);
                fd = -1;
                temp.path.clear();
            }
        }
        if (fd < 0) {
            // errno may hold nothing after the retries, in which case EEXIST is reported.
            const int err = errno ? errno : EEXIST;
            // Cleared so the destructor unlinks no name this call does not hold.
            temp.path.clear();
            if (isPermissionError(err)) {
                fail(file, QStringLiteral("the data folder is read-only"));
                file.localName.clear();
            } else {
                fatal(file, QStringLiteral("no temporary file"), err);
            }
            return;
        }

        // Sent only once a temporary file exists, just before the data transfer.
        emit owner.started(file.name);
        sink = Sink::File;
        const CURLcode rc = perform(baseUrl + folder + QUrl::toPercentEncoding(file.name));
        sink = Sink::Listing;
        // A local write error is checked first, because it is fatal whatever code libcurl returned
        // for it.
        if (writeErrno != 0) {
            fatal(file, QStringLiteral("writing failed"), writeErrno);
            return;
        }
        if (rc != CURLE_OK) {
            // The checks go in order: too long first, then lack of room, then a cancel or curl's
            // reason. The MiB in the room message are rounded up, so 52,428,801 bytes give 51.
            if (tooLong || rc == CURLE_FILESIZE_EXCEEDED)
                fail(file, QStringLiteral("the file is larger than %1 MiB, far larger than any table; it was not fetched")
                               .arg(job.maxFileBytes / (1024 * 1024)));
            else if (spaceNeeded >= 0)
                fail(file, QStringLiteral("the data folder lacks the room for the file (%1 MiB); it was not fetched")
                               .arg((spaceNeeded + 1024 * 1024 - 1) / (1024 * 1024)));
            else
                fail(file, cancelled ? QStringLiteral("cancelled")
                           : callbackFailed ? QStringLiteral("internal error while receiving")
                                            : curlReason(rc, errorBuffer));
            file.localName.clear();
            return;
        }
        // Stays -1 when the server announced no size, which skips the comparison.
        curl_off_t expected = -1;
        curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        if (expected >= 0 && expected != received) {
            fail(file, curlReason(CURLE_PARTIAL_FILE, nullptr));
            file.localName.clear();
            return;
        }
        // Permissions are set and the data flushed before the rename, so the target name ends up
        // pointing at data already on disk.
        if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
            fatal(file, QStringLiteral("flushing failed"), errno);
            return;
        }
        // A server may list a table that is half uploaded, cut short without telling, or not a
        // table at all: the old table stays unless the new one opens with the key and is sound.
        if (file.localName.compare(managerTableDef().fileName, Qt::CaseInsensitive) == 0) {
            // The check runs on the temporary file with the table key, and the -wal and -shm files
            // it may leave beside that file are removed either way.
            const auto problem = managerTableProblem(QFile::decodeName(temp.path), job.tablePassword);
            for (const char *sidecar : {"-wal", "-shm"}) // made by the check for a file in that mode
                ::unlink((temp.path + sidecar).constData());
            if (problem) {
                fail(file, QStringLiteral("the fetched table failed its check (%1); the old table stays").arg(*problem));
                file.localName.clear();
                return;
            }
        }
        // Held from here until the old file and its journals are gone.
        if (!takeTarget())
            return;
        // rename replaces the target in one step, since the temporary file lies in the same
        // folder; the target's lock was taken again just before.
        if (::rename(temp.path.constData(), targetPath.constData()) != 0) {
            const int err = errno;
            // EISDIR, a folder that took the name in the meantime, fails only this file, as
            // permission errors do.
            if (isPermissionError(err) || err == EISDIR) {
                fail(file, QStringLiteral("the local file could not be replaced: ") + errnoText(err));
                file.localName.clear();
            } else {
                fatal(file, QStringLiteral("replacing failed"), err);
            }
            return;
        }
        ::close(fd); // its data is on disk: a late error of close() changes nothing
        fd = -1;
        temp.path.clear();
        // Makes the rename itself durable.
        syncFolder(dirPath);
        file.fetched = true;
        // Journals named after the replaced table are removed afterwards, so none stays beside the
        // new table. The file counts as fetched even when that removal fails.
        if (file.localName.compare(QLatin1String("Mgr.ADT"), Qt::CaseInsensitive) == 0)
            removeStaleJournals(dir, file.localName, file);
    }
};

FtpTransfer::FtpTransfer(FtpJob job, QObject *parent) : QObject(parent), m_job(std::move(job)) {}

// Aborts and then waits, so a running thread is done with the members before they are destroyed.
FtpTransfer::~FtpTransfer()
{
    abort();
    wait();
}

void FtpTransfer::start()
{
    // A second call is ignored while a thread object exists, even after its run has ended.
    if (m_thread)
        return;
    m_finished = false;
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start();
}

FtpTransferResult FtpTransfer::run()
{
    m_finished = false;
    m_result = {};
    {
        // Scoped so that the Worker's destructor clears m_wake before finished is emitted.
        Worker worker(*this, m_result);
        try {
            worker.run();
        } catch (const std::exception &e) {
            // An exception from the worker ends the run with what was gathered so far, plus this
            // problem.
            m_result.problems << QStringLiteral("internal error: ") + QString::fromUtf8(e.what());
        }
    }
    m_finished = true;
    emit finished();
    return m_result;
}

void FtpTransfer::cancel()
{
    m_cancel = true;
    wakeWorker();
}

void FtpTransfer::abort()
{
    m_abort = true;
    wakeWorker();
}

// The mutex keeps the Worker from clearing m_wake and destroying the multi handle during the
// wakeup.
void FtpTransfer::wakeWorker()
{
    const std::lock_guard lock(m_wakeMutex);
    if (m_wake)
        curl_multi_wakeup(static_cast<CURLM *>(m_wake));
}

void FtpTransfer::wait()
{
    // Only a transfer started by start() has a thread to wait for.
    if (m_thread)
        m_thread->wait();
}

FtpTransferResult FtpTransfer::result() const
{
    // Returns a copy of the last run's result.
    return m_result;
}

} // namespace korvan
