#pragma once

#include <QString>

namespace korvan {

// What the user reads when writing the export file FILE failed with the system's error number
// ERROR after WRITTEN of TOTAL records were in the file: the disk that holds the file (where it
// is mounted and its device) and the counts, e.g.
//
//   The disk /media/stick (/dev/sdb1) is full: 1200 of 4647 records were written to
//   "/media/stick/data/mgr.dbf".
//
// Any other error names the disk and the system's text the same way.
QString exportWriteFailureText(const QString &file, qint64 written, qint64 total, int error);

} // namespace korvan
