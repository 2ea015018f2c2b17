/*
 * Runs the download items one after another: each active item becomes an FtpTransfer that is
 * waited on in a local event loop, and its result is stored with the item's host and port. Execute
 * blocks re-entry through m_running. A scope guard clears m_running and emits finished on every
 * exit, including the StoreError thrown for a fatal local error. cancel reaches the transfer in
 * progress through m_transfer, which is set only while that transfer exists. failureText pairs
 * results and servers by index.
 */
#include "WebCopy.h"

#include "DownloadFailure.h"

#include "Settings.h"
#include "StoreError.h"

#include <QEventLoop>

namespace korvan {

WebCopy::WebCopy(QObject *parent) : QObject(parent) {}

WebCopy::~WebCopy() = default;

WebCopyItem &WebCopy::addItem()
{
    m_items.append(WebCopyItem{});
    return m_items.last();
}

WebCopyItem WebCopy::updateItem(const Settings &settings, const QString &dataFolder)
{
    WebCopyItem item;
    item.url = kUpdateUrl;
    item.ftpHost = settings.updateHost;
    item.ftpPort = settings.updatePort;
    item.ftpUserId = settings.updateUser;
    item.ftpPassword = settings.updatePassword;
    item.targetDir = dataFolder;
    return item;
}

void WebCopy::cancel()
{
    if (m_transfer)
        m_transfer->cancel();
}

void WebCopy::Execute()
{
    if (m_running)
        return;
    m_running = true;
    m_results.clear();
    m_servers.clear();
    // Its destructor resets m_running and emits finished. Both therefore happen whether the loop
    // runs to its end or leaves by the throw below.
    struct Running {
        WebCopy &self;
        ~Running()
        {
            self.m_running = false;
            emit self.finished();
        }
    } running{*this};

    emit started();

    const QList<WebCopyItem> items = m_items; // the list may change while the loop runs
    for (int i = 0; i < items.size(); ++i) {
        const WebCopyItem &item = items[i];
        if (!item.active)
            continue;
        emit itemStarted(i);

        FtpJob job;
        job.host = item.ftpHost;
        job.port = item.ftpPort;
        job.user = item.ftpUserId;
        job.password = item.ftpPassword;
        job.url = item.url;
        job.targetDir = item.targetDir;
        FtpTransfer transfer(job);
        // Lets cancel() reach this transfer; it is reset to null before the transfer goes out of
        // scope.
        m_transfer = &transfer;

        QEventLoop loop;
        // Queued connections deliver these signals through the event loop that exec() runs below.
        connect(&transfer, &FtpTransfer::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        connect(&transfer, &FtpTransfer::started, this, &WebCopy::fileStarted, Qt::QueuedConnection);
        connect(&transfer, &FtpTransfer::progress, this, &WebCopy::progress, Qt::QueuedConnection);
        transfer.start();
        if (!transfer.isFinished())
            loop.exec();
        if (!transfer.isFinished()) {
            // Someone else ended the loop: the program is shutting down. Stop at the next block.
            transfer.abort();
        }
        // Waits until the transfer has fully ended, so its files are closed before its result is
        // read.
        transfer.wait();
        m_transfer = nullptr;
        m_results << transfer.result();
        // Kept in step with m_results, so failureText can name the server of each result.
        m_servers.append({item.ftpHost, item.ftpPort});
        emit itemFinished(i);

        // Thrown after itemFinished, and the guard then emits finished. No later item is run.
        if (const auto &fatal = m_results.last().fatalError)
            throw StoreError(*fatal);
    }
}

QString WebCopy::failureText() const
{
    QStringList texts;
    // Items whose failure text is empty (those that succeeded) add nothing, so the joined text is
    // empty when no item failed.
    for (qsizetype i = 0; i < m_results.size() && i < m_servers.size(); ++i) {
        const QString text = downloadFailureText(m_servers.at(i).first, m_servers.at(i).second, m_results.at(i));
        if (!text.isEmpty())
            texts << text;
    }
    return texts.join(u'\n');
}

} // namespace korvan
