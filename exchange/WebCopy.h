#pragma once

#include "FtpTransfer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace korvan {

struct Settings;

// One download: the files of a server folder matching a mask, e.g. "korvan2020data\mgr.ad*".
struct WebCopyItem {
    enum Protocol { MultiFtp };
    Protocol protocol = MultiFtp;
    QString url;
    QString ftpHost;
    QString ftpUserId;
    QString ftpPassword; // never logged or shown
    QString targetDir;
    int ftpPort = 21;
    bool active = true;
    bool copyNewerOnly = false;  // kept for the callers; every match is fetched
    QString targetFilename;      // kept for the callers; the server's names are used
};

// The program's file-download component: runs its items one after the other, keeping every window
// of the program responsive. It knows no windows: it reports through its signals, and the
// window's WebCopyProgress shows the small progress window (with the dlg* texts) when showDialog
// is on.
//
//   WebCopy1->clearItems();
//   WebCopy1->addItem() = WebCopy::updateItem(settings, dataFolder);
//   WebCopy1->Execute(); // throws StoreError only when writing locally failed
class WebCopy : public QObject {
    Q_OBJECT

public:
    explicit WebCopy(QObject *parent = nullptr);
    ~WebCopy() override;

    QList<WebCopyItem> &items() { return m_items; }
    void clearItems() { m_items.clear(); }
    WebCopyItem &addItem();

    // The update download of the manager table and its companions, from the settings' server.
    static WebCopyItem updateItem(const Settings &settings, const QString &dataFolder);

    bool ftpPassive = true; // the transfer always uses passive data connections
    bool binary = true;     // and binary mode
    bool showDialog = true;
    QString dlgCaption = QStringLiteral("Downloading");
    QString dlgDwnload = QStringLiteral("Checking for update ZAV");
    QString dlgCancel = QStringLiteral("Cancel");
    QString dlgProgressLabel = QStringLiteral("Progress :");
    QString dlgFileOfLabel = QStringLiteral("of");
    QString dlgRateLabel = QStringLiteral("Transfer rate :");

    // Runs every active item in turn and returns once all have ended and every written file is
    // closed. Serves the event loop meanwhile. Transfer failures (server away, login refused,
    // nothing matching, a lost connection) raise nothing: see results(). A local write failure
    // ends the run (finished is emitted first) and throws StoreError. A call while one runs
    // returns at once.
    void Execute();

    // Stops the file in progress (its old local copy stays); the next files are still fetched.
    void cancel();
    bool isRunning() const { return m_running; }

    // One result per active item of the last Execute().
    const QList<FtpTransferResult> &results() const { return m_results; }
    // What the error box says about the last Execute(): downloadFailureText of every item that
    // failed, empty when every item succeeded.
    QString failureText() const;

signals:
    // Execute begins; then, per active item: itemStarted, for each file fileStarted and progress,
    // itemFinished; finished once all have ended, or a local write failure ended the run.
    void started();
    void itemStarted(int index);
    void fileStarted();
    void progress(qint64 received, qint64 total, double bytesPerSecond);
    void itemFinished(int index);
    void finished();

private:
    QList<WebCopyItem> m_items;
    QList<FtpTransferResult> m_results;
    QList<QPair<QString, int>> m_servers; // host and port of each result
    bool m_running = false;
    QPointer<FtpTransfer> m_transfer;
};

} // namespace korvan
