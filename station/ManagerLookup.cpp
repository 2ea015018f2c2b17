#include "ManagerLookup.h"

#include "Connection.h"
#include "Settings.h"
#include "Text8.h"

namespace korvan {

ManagerLookup::ManagerLookup(const QString &folder)
{
    const TableDef &def = managerTableDef();
    m_db.open(fileInFolder(folder, def.fileName), def.encrypted, Settings::load(folder).tablePassword, def.fileName);
}

ManagerLookup::Hit ManagerLookup::managerOf(const QString &call, QString *manager)
{
    Query q(m_db, "SELECT DISTINCT MANAGER FROM mgr WHERE RUFZEICHEN = ? LIMIT 2");
    q.bindText(fitField(call, 15));
    if (!q.step())
        return Hit::None;
    const QString first = q.column(0, FieldType::Text).toString();
    if (q.step())
        return Hit::Several;
    if (manager)
        *manager = first;
    return Hit::One;
}

bool ManagerLookup::holds(const QString &call, const QString &manager)
{
    Query q(m_db, "SELECT 1 FROM mgr WHERE MANAGER = ? AND RUFZEICHEN = ? LIMIT 1");
    q.bindText(fitField(manager, 15)).bindText(fitField(call, 15));
    return q.step();
}

} // namespace korvan
