#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace korvan {

// Creates a data folder with an empty manager table "Mgr.ADT" (encrypted with the table password
// of its "korvan.ini"), settings table "SET.ADT", export table "mgr.dbf" and "korvan.ini".
// Refuses to touch a table file that exists.
void createDataFolder(const QString &folder);

struct ImportReport {
    int imported = 0;
    QStringList skipped; // "line N: reason"
};

// Appends the records of a text list, one a line: call sign, manager, and optionally a note and a
// date, separated by ";" (or "," or a tab, detected from the first line; a field may be quoted
// with double quotes). A header line naming the columns is skipped. Call signs and managers are
// turned to upper case; a date written YYYY-MM or YYYY-MM-DD becomes the date text of that day
// (the first of the month when no day is given), any other date text is kept as written.
// Lines with too few fields or text 8-bit fields cannot hold are skipped and reported. The whole
// import is one transaction: a fatal error leaves the table as it was.
ImportReport importList(const QString &folder, const QString &listFile);

// Writes every manager record as a line that importList reads back unchanged, in record order,
// after a header line.
void dumpList(const QString &folder, QTextStream &out);

} // namespace korvan
