/*
 * Opens the manager table of a folder with the password from its settings. Inside one transaction
 * it reads every record's call sign and collects those whose storedCallSign form differs, then
 * updates them by rowid before committing.
 */
#include "MendCallSigns.h"

#include "CallSign.h"
#include "Connection.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "TableDef.h"
#include "TableFile.h"

#include <QList>

namespace korvan {

MendReport mendStoredCallSigns(const QString &folder)
{
    const TableDef &def = managerTableDef();
    const Settings settings = Settings::load(folder);
    SqliteDb db;
    openTableFile(db, fileInFolder(folder, def.fileName), def, settings.tablePassword, def.fileName);

    MendReport report;
    Transaction transaction(db);
    struct Change {
        qint64 rowid;
        QString call;
    };
    // Changes are gathered first and written only after the reading query has ended, so no update
    // runs while the SELECT is still stepping over the table.
    QList<Change> changes;
    {
        Query q(db, "SELECT rowid, RUFZEICHEN FROM mgr");
        while (q.step()) {
            ++report.records;
            const QString call = q.column(1, FieldType::Text).toString();
            const QString stored = storedCallSign(call);
            if (stored != call)
                changes.append({q.columnInt(0), stored});
        }
    }
    for (const Change &c : changes) {
        Query q(db, "UPDATE mgr SET RUFZEICHEN = ? WHERE rowid = ?");
        q.bindText(c.call).bindInt(c.rowid);
        q.step();
    }
    transaction.commit();
    report.rewritten = int(changes.size());
    return report;
}

} // namespace korvan
