#include "TestData.h"

#include "DbfTable.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "TableDef.h"

#include <QDir>
#include <QFile>

namespace korvan::test {

void addManagers(const QString &folder, const QList<ManagerRow> &rows)
{
    SqliteDb db;
    const TableDef &def = managerTableDef();
    db.open(QDir(folder).filePath(def.fileName), def.encrypted, Settings::load(folder).tablePassword, def.fileName);
    db.exec("BEGIN");
    for (const ManagerRow &r : rows) {
        Query q(db, "INSERT INTO mgr (RUFZEICHEN, MANAGER, HINWEIS, \"date\") VALUES (?, ?, ?, ?)");
        q.bindText(r.call).bindText(r.manager).bindText(r.note).bindText(r.date);
        q.step();
    }
    db.exec("COMMIT");
}

TempDataFolder::TempDataFolder(const QList<ManagerRow> &rows, bool withExport)
{
    m_path = QDir(m_dir.path()).filePath(QStringLiteral("data"));
    QDir().mkpath(m_path);
    const Settings settings = Settings::load(m_path);
    createTableFile(file(managerTableDef().fileName), managerTableDef(), settings.tablePassword);
    createTableFile(file(settingsTableDef().fileName), settingsTableDef(), QString());
    if (withExport)
        DbfTable::create(file(exportTableDef().fileName));
    if (!rows.isEmpty())
        addManagers(m_path, rows);
}

void damagePages(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return;
    QByteArray bytes = f.readAll();
    for (qsizetype page = 8; page * 1024 < bytes.size(); page += 4)
        bytes[page * 1024 + 500] = char(bytes[page * 1024 + 500] ^ 0x10);
    f.seek(0);
    f.write(bytes);
}

QString TempDataFolder::file(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

} // namespace korvan::test
