/*
 * Builds a new data folder: makes the path, refuses when any of the three table files is already
 * there, then writes the settings and creates the manager table with the settings' table password,
 * the settings table with none, and an empty export file.
 */
#include "DataFolder.h"

#include "Connection.h"
#include "DbfTable.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "StoreError.h"
#include "TableDef.h"

#include <QDir>
#include <QFileInfo>

namespace korvan {

void createDataFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw StoreError(QStringLiteral("Cannot create the data folder \"%1\"").arg(folder));
    const QDir dir(folder);
    // Every file is checked before anything is written, so a refusal leaves neither the ini file
    // nor a table behind.
    for (const TableDef *def : {&managerTableDef(), &settingsTableDef(), &exportTableDef()}) {
        const QString existing = fileInFolder(folder, def->fileName); // in any spelling
        if (QFileInfo::exists(existing))
            throw StoreError(QStringLiteral("The table file \"%1\" exists already").arg(existing));
    }
    // Loaded before the manager table is made, since that table's password comes from these
    // settings.
    const Settings settings = Settings::load(folder); // writes korvan.ini with the defaults
    createTableFile(dir.filePath(managerTableDef().fileName), managerTableDef(), settings.tablePassword);
    createTableFile(dir.filePath(settingsTableDef().fileName), settingsTableDef(), QString());
    DbfTable::create(dir.filePath(exportTableDef().fileName));
}

} // namespace korvan
