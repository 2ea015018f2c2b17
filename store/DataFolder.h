#pragma once

#include <QString>

namespace korvan {

// Creates a data folder with an empty manager table "Mgr.ADT" (encrypted with the table password
// of its "korvan.ini"), settings table "SET.ADT", export table "mgr.dbf" and "korvan.ini".
// Refuses to touch a table file that exists.
void createDataFolder(const QString &folder);

} // namespace korvan
