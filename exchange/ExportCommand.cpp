/*
 * Exports the manager table without a window. One connection reads the table through a Cursor in
 * COMB order, a second writes mgr.dbf, and ImportFromDataSet copies records between them with the
 * fixed mappings. The counters are printed on OUT whenever the copy runs. A write error recorded
 * by the copier, or a StoreError thrown anywhere in the sequence, gives exit code 3 with its text
 * on ERR.
 */
#include "ExportCommand.h"

#include "ExportFailure.h"

#include "Connection.h"
#include "Cursor.h"
#include "DbfTable.h"
#include "ImportFromDataSet.h"
#include "StoreError.h"
#include "TableDef.h"

#include <QFileInfo>
#include <QTextStream>

namespace korvan {

QStringList exportMappings()
{
    return {QStringLiteral("RUFZEICHEN=RUFZEICHEN"), QStringLiteral("MANAGER=MANAGER"),
            QStringLiteral("HINWEIS=HINWEIS"), QStringLiteral("DATUM=date")};
}

int runExportCommand(const QString &dataFolder, QTextStream &out, QTextStream &err)
{
    try {
        Connection managerConnection(QStringLiteral("mgr1c"));
        managerConnection.setConnectPath(dataFolder);
        managerConnection.connect();
        Cursor source(QStringLiteral("mgr1t"), managerTableDef(), QStringLiteral("COMB"), &managerConnection);

        Connection exportConnection(QStringLiteral("mgrexportconnection"));
        exportConnection.setConnectPath(dataFolder);
        exportConnection.connect();
        DbfTable target(QStringLiteral("mgrexporttable"), exportTableDef(), &exportConnection);
        const QString file = exportConnection.filePath(exportTableDef().fileName);
        // The file has to exist before the table is emptied and opened.
        if (!QFileInfo::exists(file))
            DbfTable::create(file);

        source.open();
        target.emptyTable();
        target.open();

        ImportFromDataSet copier;
        copier.setShowProgress(false);
        copier.setDataSet(&target);
        copier.setSourceDataset(&source);
        copier.setMappings(exportMappings());
        const ImportCounters c = copier.Execute();
        // Made while both tables are still open, because it reads the target's path and the
        // source's record count.
        const QString failure = copier.writeError()
                                    ? exportWriteFailureText(target.filePath(), c.added, source.RecordCount(), copier.writeError())
                                    : QString();
        target.close();
        source.close();

        out << "Added: " << c.added << '\n'
            << "Updated: " << c.updated << '\n'
            << "Deleted: " << c.deleted << '\n'
            << "Errors: " << c.errors << '\n'
            << "Processed: " << c.processed << '\n'
            << "Skipped: " << c.skipped << '\n';
        out.flush();
        if (!failure.isEmpty()) {
            err << failure << '\n';
            err.flush();
            return 3;
        }
        // With no write error, 1 means some records counted as errors, for example 4647 processed
        // with 3 errors.
        return c.errors == 0 ? 0 : 1;
    } catch (const StoreError &e) {
        // OUT is flushed before ERR is written, which keeps the two streams in order when they
        // share a terminal.
        out.flush();
        err << e.message() << '\n';
        err.flush();
        return 3;
    }
}

} // namespace korvan
