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

// One download job: every file of a server folder that matches a mask, into a local folder.
struct FtpJob {
    QString host;
    int port = 21;
    QString user;
    QString password; // never logged, never part of a message
    // "folder\mask" or "folder/mask"; the folder part may be empty.
    QString url;
    QString targetDir;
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

// Downloads the matching files of one job with libcurl, headless. Each file goes to a temporary
// file in the target folder that is renamed over the old file only once it arrived complete and
// was flushed to disk; a lost connection, a short file, Cancel or a write failure leave the old
// file as it was.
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
