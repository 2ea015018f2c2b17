/*
 * Runs a download without a window. It builds an FtpJob from the folder's saved update settings
 * and the fixed update URL, runs the FtpTransfer on the calling thread, prints one line per
 * matching file, and turns downloadFailureText's verdict into the exit code.
 */
#include "DownloadCommand.h"

#include "DownloadFailure.h"

#include "FtpTransfer.h"
#include "Settings.h"

namespace korvan {

int runDownloadCommand(const QString &dataFolder, QTextStream &out, QTextStream &err)
{
    const Settings settings = Settings::load(dataFolder);
    FtpJob job;
    job.host = settings.updateHost;
    job.port = settings.updatePort;
    job.user = settings.updateUser;
    job.password = settings.updatePassword;
    job.url = kUpdateUrl;
    job.targetDir = dataFolder;

    FtpTransfer transfer(job);
    const FtpTransferResult result = transfer.run();

    for (const FtpFileResult &file : result.files) {
        if (file.fetched) {
            out << "fetched " << file.localName;
            if (file.localName != file.name)
                out << " (as " << file.name << " on the server)";
            if (!file.reason.isEmpty())
                out << "; " << file.reason;
        } else {
            out << "skipped " << file.name << ": " << file.reason;
        }
        out << Qt::endl;
    }
    const QString failure = downloadFailureText(job.host, job.port, result);
    if (failure.isEmpty())
        return 0;
    // Reached only when the download failed. For example, two files with one fetched and one in
    // use give 1, while a fatal local write error gives 3 even after earlier files arrived.
    err << failure << Qt::endl;
    // Some files fetched: done in part; nothing fetched, or a local write failure: nothing done.
    return result.fatalError || result.fetchedCount() == 0 ? 3 : 1;
}

} // namespace korvan
