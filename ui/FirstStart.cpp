/*
 * Prepares the data folder before first use. A missing location is rejected. For a user-home
 * location with none of the table files, the folder is created and the manager list named in its
 * settings is imported on a worker thread while a busy progress dialog shows. An import error is
 * rethrown on the calling thread as StoreError.
 */
#include "FirstStart.h"

#include "Connection.h"
#include "DataFolder.h"
#include "ListImport.h"
#include "DataLocation.h"
#include "Settings.h"
#include "StoreError.h"
#include "TableDef.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>

#include <memory>
#include <optional>

namespace korvan {

bool FirstStart::lacksEveryTable(const QString &folder)
{
    // If any one of the three files exists, this is not a first start.
    for (const TableDef *def : {&managerTableDef(), &settingsTableDef(), &exportTableDef()}) {
        if (QFileInfo::exists(fileInFolder(folder, def->fileName)))
            return false;
    }
    return true;
}

void FirstStart::prepare(const DataLocation &location)
{
    if (location.kind == DataLocation::Kind::Missing)
        throw StoreError(location.missingText());
    if (location.kind != DataLocation::Kind::UserHome || !lacksEveryTable(location.folder))
        return;

    createDataFolder(location.folder);
    // The settings are read only after the folder is created, so they come from the new folder.
    const QString list = Settings::load(location.folder).firstStartList;
    // With no list, or a path that is not a file, the new tables stay empty and no error is
    // raised.
    if (list.isEmpty() || !QFileInfo(list).isFile())
        return;

    QProgressDialog progress(QStringLiteral("Filling the new data folder %1\nwith the QSL managers of %2 ...")
                                 .arg(QDir::toNativeSeparators(location.folder), QDir::toNativeSeparators(list)),
                             QString(), 0, 0, QApplication::activeWindow());
    progress.setWindowTitle(QStringLiteral("KORVAN: first start"));
    progress.setAccessibleName(QStringLiteral("First start progress"));
    progress.setMinimumDuration(0);
    // Neither auto-close nor auto-reset is wanted, since the dialog closes only after the worker
    // has ended.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.show();

    // The worker writes failure and this thread reads it only after wait(), so the two never touch
    // it at once.
    std::optional<QString> failure;
    QEventLoop loop;
    // The lambda captures locals by reference, which holds only because wait() runs before they go
    // out of scope.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            importList(location.folder, list);
        } catch (const StoreError &e) {
            failure = e.message();
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
    }));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    // The queued quit arrives in this loop even when the worker ends before it runs. A program
    // quitting meanwhile leaves the loop early and still waits here for the worker.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // wait() also covers a loop left early, so the worker's captured locals stay alive until it
    // ends.
    worker->wait();
    progress.close();
    // The worker's message is passed on together with the list's path.
    if (failure)
        throw StoreError(QStringLiteral("The manager list \"%1\" could not be read into the new data folder: %2")
                             .arg(QDir::toNativeSeparators(list), *failure));
}

} // namespace korvan
