#pragma once

#include <QString>
#include <QTextStream>

namespace korvan {

// "korvan-data download DIR": fetches the update files into DIR from the server named in
// DIR/korvan.ini, without a window. Prints one line per file fetched or skipped (with the
// reason) on OUT and, when the download failed, the text the window's error box shows
// (downloadFailureText) on ERR.
// Returns 0 when every matching file was fetched without a problem, 1 when some were fetched but
// not all (or a problem was recorded beside them), 3 when nothing was fetched or writing locally
// failed.
int runDownloadCommand(const QString &dataFolder, QTextStream &out, QTextStream &err);

} // namespace korvan
