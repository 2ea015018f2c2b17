/*
 * Turns an FtpTransferResult into the error text shown after a failed download. downloadFailed
 * decides whether anything is reported at all, and downloadFailureText then lists the job's
 * problems, each file not fetched, and the fatal write error, each passed through printable.
 */
#include "DownloadFailure.h"

#include <QStringList>

namespace korvan {

namespace {

// A text from the server (a file name) as it may be shown: no control characters.
QString printable(QString text)
{
    // Newlines and other control characters become '?', so a name chosen by the server cannot
    // split one line of the report into two.
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    return text;
}

} // namespace

bool downloadFailed(const FtpTransferResult &result)
{
    if (result.fatalError || !result.problems.isEmpty() || result.files.isEmpty())
        return true;
    for (const FtpFileResult &file : result.files)
        if (!file.fetched)
            return true;
    return false;
}

QString downloadFailureText(const QString &host, int port, const FtpTransferResult &result)
{
    if (!downloadFailed(result))
        return {};
    QStringList lines{QStringLiteral("The download from %1 port %2 failed:").arg(printable(host)).arg(port)};
    for (const QString &problem : result.problems)
        lines << QStringLiteral("- ") + printable(problem);
    for (const FtpFileResult &file : result.files)
        if (!file.fetched)
            lines << QStringLiteral("- %1 was not replaced: %2").arg(printable(file.name), printable(file.reason));
    if (result.fatalError)
        lines << QStringLiteral("- ") + printable(*result.fatalError);
    // Only the header line is present, for example for a result with no files, no problems and no
    // fatal error.
    if (lines.size() == 1)
        lines << QStringLiteral("- no file was fetched");
    return lines.join(u'\n');
}

} // namespace korvan
