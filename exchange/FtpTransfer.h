#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

namespace korvan {

// Where the update lives on the server: the folder and the mask of the manager table's files,
// written the way the program has always written it (backslash as separator).
inline const QString kUpdateUrl = QStringLiteral("korvan2020data\\mgr.ad*");

// TLS on the control and data connections: Try uses it where the server offers it and goes on in
// plain FTP where it does not; Require sends no login without it; Off never asks for it.
enum class FtpTls { Try, Require, Off };
// "try", "require", "off" (the setting tls= of [update]); anything else reads as Require.
FtpTls ftpTlsFromSetting(const QString &value);

// No real folder's listing comes near this; a longer one is refused.
constexpr qint64 kMaxFtpListingBytes = 1024 * 1024;
// Far larger than any manager table; a larger file is refused before the disk fills.
constexpr qint64 kMaxFtpFileBytes = qint64(2) * 1024 * 1024 * 1024;

// The temporary files of downloads in the data folder start with this. Each is locked (flock)
// by the download that writes it; a download removes every one it can lock, left by one that
// was killed.
inline const QString kDownloadTempPrefix = QStringLiteral(".korvan-download-");

// One download job: every file of a server folder that matches a mask, into a local folder.
struct FtpJob {
    QString host;
    int port = 21;
    QString user;
    QString password; // never logged, never part of a message
    // "folder\mask" or "folder/mask"; the folder part may be empty.
    QString url;
    QString targetDir;
    FtpTls tls = FtpTls::Try;
    QString caFile;        // a PEM certificate file to trust for the server; empty: the system's
    // The key of the manager table: a fetched "Mgr.ADT" (in any letter case) replaces the old
    // one only when it opens with this key and passes managerTableProblem().
    QString tablePassword;
    qint64 maxFileBytes = kMaxFtpFileBytes;
};

// What became of one listed name that matched the mask.
struct FtpFileResult {
    QString name;      // as the server listed it
    QString localName; // the local file written (an existing file's spelling wins), empty if none
    bool fetched = false;
    QString reason;    // why it was not fetched; empty when it was
};

struct FtpTransferResult {
    QList<FtpFileResult> files;
    // Why nothing (or not everything) could be fetched on the level of the job: the server not
    // reachable, the login refused, the listing failed, no name matching, the folder missing.
    QStringList problems;
    // Set when writing locally failed (disk full, input/output error): the caller reports it.
    std::optional<QString> fatalError;

    int fetchedCount() const;
    // True when at least one file matched and every match was fetched.
    bool allFetched() const;
};

// The folder part (everything up to and including the last separator, "\" read as "/") and the
// mask (the rest) of a job's url.
struct FtpUrlParts {
    QString folder;
    QString mask;
};
FtpUrlParts splitFtpUrl(const QString &url);

// "*" any run of characters, "?" one character, letter case ignored.
bool matchesFtpMask(const QString &name, const QString &mask);

// A name the server listed is only used as a local file name when it is a plain name: not empty,
// not "." or "..", at most 255 characters, no "/", "\", ":" or control character. Returns the
// reason when it is not.
std::optional<QString> unsafeFileNameReason(const QString &name);

// True for the names of the table engine's journals ("-journal", "-wal", "-shm" at the end, in any
// letter case): never fetched, since such a file would act as a live journal on the new table.
bool isEngineJournalName(const QString &name);

// Downloads the matching files of one job with libcurl, headless. Each file goes to a temporary
// file in the target folder that is renamed over the old file only once it arrived complete, was
// flushed to disk and, for the manager table, passed its check; a lost connection, a short or
// damaged file, Cancel or a write failure leave the old file as it was. Every failure is
// recorded in the result: on the level of the job in problems, per file in its reason.
//
// start() runs the job on a worker thread; the signals then arrive queued in the receiver's
// thread. run() does the same on the calling thread and returns the result.
class FtpTransfer : public QObject {
    Q_OBJECT

public:
    explicit FtpTransfer(FtpJob job, QObject *parent = nullptr);
    // Stops a running transfer (at its next block) and waits for the worker.
    ~FtpTransfer() override;

    FtpTransfer(const FtpTransfer &) = delete;
    FtpTransfer &operator=(const FtpTransfer &) = delete;

    void start();
    FtpTransferResult run();

    // Stops the file in progress before its next block; its old local file stays. The files
    // after it are still fetched. Safe from any thread.
    void cancel();
    // Stops the whole job at the next block: no further file is fetched. Safe from any thread.
    void abort();

    // True once the job has ended and every file it wrote is closed.
    bool isFinished() const { return m_finished.load(); }
    // Blocks until a job begun with start() has ended.
    void wait();
    // The outcome; complete once isFinished().
    FtpTransferResult result() const;

signals:
    void started(const QString &file);
    void progress(qint64 received, qint64 total, double bytesPerSecond);
    void fileFinished(const QString &name, bool ok, const QString &reason);
    void finished();

private:
    struct Worker;
    friend struct Worker;
    void wakeWorker();

    const FtpJob m_job;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_wakeMutex;
    void *m_wake = nullptr; // the worker's libcurl multi handle while it runs
    std::unique_ptr<QThread> m_thread;
    FtpTransferResult m_result;
};

} // namespace korvan
