/*
 * Opens a table file and refuses, with one message format, any file that is not the schema's
 * table. It checks in order: empty file, unreadable database, missing table, then missing fields.
 * Any refusal throws StoreError; after the schema check fails, the handle is closed first. Extra
 * columns in the file are accepted.
 */
#include "TableFile.h"

#include "SqliteDb.h"
#include "StoreError.h"
#include "TableDef.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace korvan {

namespace {

// Chosen by the table name alone, so the export definition, whose table is also mgr, is called a
// manager table too.
QString kindOf(const TableDef &def)
{
    if (def.sqlTable == u"mgr")
        return QStringLiteral("a manager table");
    if (def.sqlTable == u"settings")
        return QStringLiteral("a settings table");
    return QStringLiteral("a table of this program");
}

[[noreturn]] void refuse(const QString &owner, const QString &path, const TableDef &def, const QString &why)
{
    throw StoreError(QStringLiteral("%1: \"%2\" is not %3 (%4)").arg(owner, QDir::toNativeSeparators(path), kindOf(def), why));
}

} // namespace

void openTableFile(SqliteDb &db, const QString &path, const TableDef &def, const QString &password, const QString &owner)
{
    const QFileInfo info(path);
    // The engine opens a 0-byte file as an empty database, so without this test such a file would
    // pass open() and fail only at the table check.
    if (info.isFile() && info.size() == 0)
        refuse(owner, path, def, QStringLiteral("the file is empty"));
    try {
        db.open(path, def.encrypted, password, owner);
    } catch (const NotADatabaseError &) {
        refuse(owner, path, def,
               def.encrypted ? QStringLiteral("another kind of file, a damaged one, or the table password in korvan.ini is not its password")
                             : QStringLiteral("another kind of file, or a damaged one"));
    }
    QSet<QString> columns;
    {
        // The table name is the schema's constant, never input.
        Query q(db, QStringLiteral("PRAGMA table_info(\"%1\")").arg(def.sqlTable).toStdString());
        while (q.step())
            columns.insert(q.column(1, FieldType::Text).toString().toLower());
    }
    QStringList missing;
    for (const FieldDef &field : def.fields)
        if (!columns.contains(field.name.toLower()))
            missing.append(field.name);
    if (columns.isEmpty()) {
        // Closed before refusing so that no handle or in-use mark outlives the error.
        db.close();
        refuse(owner, path, def, QStringLiteral("it holds no table \"%1\"").arg(def.sqlTable));
    }
    if (!missing.isEmpty()) {
        db.close();
        refuse(owner, path, def, QStringLiteral("its table lacks the fields %1").arg(missing.join(QStringLiteral(", "))));
    }
}

} // namespace korvan
