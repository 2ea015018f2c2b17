#pragma once

#include <QString>
#include <QTextStream>

namespace korvan {

// "korvan-data download DIR": fetches the update files into DIR from the server named in
// DIR/korvan.ini, without a window. Prints one line per file fetched or skipped (with the
// reason) on OUT and the reasons nothing could be fetched on ERR.
// Returns 0 when at least one file matched and every match was fetched, 1 otherwise, 2 when
// writing locally failed.
int runDownloadCommand(const QString &dataFolder, QTextStream &out, QTextStream &err);

} // namespace korvan
