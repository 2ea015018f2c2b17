// korvan-data: creates a data folder, imports and dumps manager lists, answers look-ups the way
// the window does, mends stored call signs, and runs the update download and the export without
// the window.
//
// Exit status of every command: 0 done in full, 1 done in part (lines skipped, only a nearest
// hit, files not fetched, records not exported), 2 a usage error, 3 nothing could be done.

#include "AdifCommands.h"
#include "AdifImport.h"
#include "DataFolder.h"
#include "ListImport.h"
#include "MendCommand.h"
#include "DownloadCommand.h"
#include "ExportCommand.h"
#include "FollowCommand.h"
#include "LookupLines.h"
#include "StoreError.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>

using namespace korvan;

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

int usage()
{
    err << "usage: korvan-data create DIR\n"
           "       korvan-data import DIR FILE   (a list, or an ADIF log)\n"
           "       korvan-data lookup DIR TEXT...\n"
           "       korvan-data mend DIR\n"
           "       korvan-data dump DIR\n"
           "       korvan-data download DIR\n"
           "       korvan-data export DIR\n"
           "       korvan-data follow DIR [--port N] [--group ADDR]\n"
           "       korvan-data annotate DIR LOG.adi\n";
    return 2;
}

int create(const QString &folder)
{
    createDataFolder(folder);
    out << "created " << QDir::toNativeSeparators(folder) << '\n';
    return 0;
}

int import(const QString &folder, const QString &file)
{
    const ListImportReport report = importList(folder, file);
    for (const QString &line : report.skipped)
        err << line << '\n';
    out << "imported " << report.imported << " records";
    if (report.skippedCount)
        out << ", skipped " << report.skippedCount << " lines";
    out << '\n';
    return report.exitStatus();
}

// Opens the three manager cursors as the window does and runs its search on each TEXT in turn.
// 0 when every search was an exact hit.
int lookup(const QString &folder, const QStringList &texts)
{
    Tdm module;
    openManagerCursors(module, folder);
    bool allExact = true;
    for (const QString &text : texts)
        allExact = printLookup(module, text, out) && allExact;
    return allExact ? 0 : 1;
}

int dump(const QString &folder)
{
    dumpList(folder, out);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString command = args.at(0);
    const QString folder = args.at(1);
    try {
        int status = 2;
        if (command == u"create" && args.size() == 2)
            status = create(folder);
        else if (command == u"import" && args.size() == 3 && isAdifFile(args.at(2)))
            status = runAdifImportCommand(folder, args.at(2), out, err);
        else if (command == u"import" && args.size() == 3)
            status = import(folder, args.at(2));
        else if (command == u"lookup" && args.size() >= 3)
            status = lookup(folder, args.mid(2));
        else if (command == u"mend" && args.size() == 2)
            status = runMendCommand(folder, out);
        else if (command == u"dump" && args.size() == 2)
            status = dump(folder);
        else if (command == u"download" && args.size() == 2)
            status = runDownloadCommand(folder, out, err);
        else if (command == u"export" && args.size() == 2)
            status = runExportCommand(folder, out, err);
        else if (command == u"follow")
            status = runFollowCommand(folder, args.mid(2), out, err);
        else if (command == u"annotate" && args.size() == 3)
            status = runAnnotateCommand(folder, args.at(2), err);
        else
            return usage();
        out.flush();
        return status;
    } catch (const StoreError &e) {
        out.flush();
        err << e.message() << '\n';
        return 3; // nothing could be done
    }
}
