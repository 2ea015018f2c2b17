#pragma once

#include <QString>

namespace korvan {

class SqliteDb;
struct TableDef;

// Opens the table file PATH of DEF on DB (see SqliteDb::open) and makes sure it is such a table:
// a file of 0 bytes, a file that is no table of ours (or keyed with another password), or a
// database without DEF's table and fields is refused with
//   "<owner>: "<path>" is not a manager table" (and why),
// rather than with the engine's text about a missing table at the first statement. Writes
// nothing.
void openTableFile(SqliteDb &db, const QString &path, const TableDef &def, const QString &password, const QString &owner);

} // namespace korvan
