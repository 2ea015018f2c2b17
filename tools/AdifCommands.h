#pragma once

#include <QString>

class QTextStream;

// korvan-data import DIR LOG, for an ADIF log: each QSO or tag not stored goes to ERR as
// "FILE:LINE: reason", the summary to OUT. Exit codes as for lists: 0 all stored, 1 some skipped,
// 3 nothing could be imported.
int runAdifImportCommand(const QString &folder, const QString &logFile, QTextStream &out, QTextStream &err);

// korvan-data annotate DIR LOG: the log on stdout with QSL_VIA filled in (see annotateAdif), each
// broken tag as "FILE:LINE: reason" and the summary on ERR. 0 when every QSO was read, 1 when a
// broken tag left some QSO as it was, 3 when the log or the table cannot be read.
int runAnnotateCommand(const QString &folder, const QString &logFile, QTextStream &err);
