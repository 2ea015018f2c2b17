#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace korvan {

// The field mappings of the export of the manager table into "mgr.dbf".
QStringList exportMappings();

// The export without the window: empties "mgr.dbf" of DATAFOLDER (creating it when missing),
// copies every manager record into it in COMB order, and prints the counters. 0 when every record
// was written, 1 when some could not be converted, 3 when writing the file failed (a full disk:
// exportWriteFailureText on ERR) or on any other error (its text on ERR).
int runExportCommand(const QString &dataFolder, QTextStream &out, QTextStream &err);

} // namespace korvan
