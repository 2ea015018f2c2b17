#include "CountTable.h"

#include "SqliteDb.h"
#include "StoreError.h"

#include <sqlcipher/sqlite3.h>

namespace korvan {

namespace {

struct CountSql {
    QString table, insertTrigger, deleteTrigger;
    QString createTable, createInsert, createDelete;
};

CountSql countSql(const TableDef &def)
{
    CountSql s;
    s.table = def.countTable;
    s.insertTrigger = def.countTable + QStringLiteral("_insert");
    s.deleteTrigger = def.countTable + QStringLiteral("_delete");
    s.createTable = QStringLiteral("CREATE TABLE \"%1\" (n INTEGER NOT NULL)").arg(s.table);
    s.createInsert = QStringLiteral("CREATE TRIGGER \"%1\" AFTER INSERT ON \"%2\" BEGIN UPDATE \"%3\" SET n = n + 1; END")
                         .arg(s.insertTrigger, def.sqlTable, s.table);
    s.createDelete = QStringLiteral("CREATE TRIGGER \"%1\" AFTER DELETE ON \"%2\" BEGIN UPDATE \"%3\" SET n = n - 1; END")
                         .arg(s.deleteTrigger, def.sqlTable, s.table);
    return s;
}

void exec(SqliteDb &db, const QString &sql)
{
    db.exec(sql.toUtf8().constData());
}

// Whether the file holds the count table and both triggers in exactly this build's form, with
// one row.
bool countTableInPlace(SqliteDb &db, const CountSql &s)
{
    int matching = 0;
    {
        Query q(db, "SELECT name, sql FROM sqlite_master WHERE name IN (?, ?, ?)");
        q.bindText(s.table).bindText(s.insertTrigger).bindText(s.deleteTrigger);
        while (q.step()) {
            const QString name = q.column(0, FieldType::Text).toString();
            const QString sql = q.column(1, FieldType::Text).toString();
            if ((name == s.table && sql == s.createTable) || (name == s.insertTrigger && sql == s.createInsert)
                || (name == s.deleteTrigger && sql == s.createDelete))
                ++matching;
        }
    }
    if (matching != 3)
        return false;
    Query rows(db, "SELECT count(*) FROM \"" + s.table.toStdString() + "\"");
    return rows.step() && rows.columnInt(0) == 1;
}

} // namespace

bool ensureCountTable(SqliteDb &db, const TableDef &def)
{
    if (def.countTable.isEmpty())
        return false;
    const CountSql s = countSql(def);
    if (countTableInPlace(db, s))
        return true;
    if (sqlite3_db_readonly(db.handle(), "main") == 1)
        return false;
    try {
        Transaction transaction(db);
        if (!countTableInPlace(db, s)) { // another program may have made it meanwhile
            dropCountTable(db, def);
            createCountTable(db, def);
        }
        transaction.commit();
    } catch (const StoreError &) {
        if ((sqlite3_errcode(db.handle()) & 0xff) == SQLITE_READONLY)
            return false;
        throw;
    }
    return true;
}

std::optional<qint64> readCount(SqliteDb &db, const TableDef &def)
{
    if (def.countTable.isEmpty())
        return std::nullopt;
    Query q(db, "SELECT n FROM \"" + def.countTable.toStdString() + "\"");
    if (!q.step())
        return std::nullopt;
    return q.columnInt(0);
}

void dropCountTable(SqliteDb &db, const TableDef &def)
{
    if (def.countTable.isEmpty())
        return;
    const CountSql s = countSql(def);
    exec(db, QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(s.insertTrigger));
    exec(db, QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(s.deleteTrigger));
    exec(db, QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(s.table));
}

void createCountTable(SqliteDb &db, const TableDef &def)
{
    if (def.countTable.isEmpty())
        return;
    const CountSql s = countSql(def);
    exec(db, s.createTable);
    exec(db, QStringLiteral("INSERT INTO \"%1\" (n) SELECT count(*) FROM \"%2\"").arg(s.table, def.sqlTable));
    exec(db, s.createInsert);
    exec(db, s.createDelete);
}

} // namespace korvan
