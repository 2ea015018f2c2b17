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

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <climits>
#include <cstdio>
#include <functional>

using namespace korvan;

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

const char kUsage[] = "usage: korvan-data create DIR\n"
                      "       korvan-data import DIR FILE   (a list, or an ADIF log)\n"
                      "       korvan-data lookup DIR TEXT...\n"
                      "       korvan-data mend DIR\n"
                      "       korvan-data dump DIR\n"
                      "       korvan-data download DIR\n"
                      "       korvan-data export DIR\n"
                      "       korvan-data follow DIR [--port N] [--group ADDR]\n"
                      "       korvan-data annotate DIR LOG.adi\n"
                      "       korvan-data --help | --version\n";

int usage()
{
    err << kUsage;
    return 2;
}

int create(const QStringList &args)
{
    const QString &folder = args.at(0);
    createDataFolder(folder);
    out << "created " << QDir::toNativeSeparators(folder) << '\n';
    return 0;
}

int import(const QStringList &args)
{
    if (isAdifFile(args.at(1)))
        return runAdifImportCommand(args.at(0), args.at(1), out, err);
    const ListImportReport report = importList(args.at(0), args.at(1));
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
int lookup(const QStringList &args)
{
    Tdm module;
    openManagerCursors(module, args.at(0));
    bool allExact = true;
    for (const QString &text : args.mid(1))
        allExact = printLookup(module, text, out) && allExact;
    return allExact ? 0 : 1;
}

int mend(const QStringList &args)
{
    return runMendCommand(args.at(0), out);
}

int dump(const QStringList &args)
{
    dumpList(args.at(0), out);
    return 0;
}

int download(const QStringList &args)
{
    return runDownloadCommand(args.at(0), out, err);
}

int exportTable(const QStringList &args)
{
    return runExportCommand(args.at(0), out, err);
}

int follow(const QStringList &args)
{
    return runFollowCommand(args.at(0), args.mid(1), out, err);
}

int annotate(const QStringList &args)
{
    return runAnnotateCommand(args.at(0), args.at(1), err);
}

// A command gets the words after its name (DIR first), options of its own included: everything
// after the command's name is passed to it as it stands.
struct Command {
    const char *name;
    int leastArguments; // DIR included
    int mostArguments;
    std::function<int(const QStringList &)> run;
};

const Command kCommands[] = {
    {"create", 1, 1, create},     {"import", 2, 2, import},     {"lookup", 2, INT_MAX, lookup},
    {"mend", 1, 1, mend},
    {"dump", 1, 1, dump},         {"download", 1, 1, download}, {"export", 1, 1, exportTable},
    {"follow", 1, 5, follow},     {"annotate", 2, 2, annotate},
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVAN_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates, fills, queries, updates and exports a KORVAN data folder DIR without a window.\n\n"
        "Commands:\n"
        "  create DIR        a new data folder with empty tables\n"
        "  import DIR FILE   append the records of a list (call;manager[;note][;date])\n"
        "                    or the QSL_VIA managers of an ADIF log (.adi)\n"
        "  lookup DIR TEXT...\n"
        "                    the window's search on each TEXT, printed (exit status 1 without\n"
        "                    an exact match)\n"
        "  mend DIR          bring stored call signs into the form the search finds\n"
        "  dump DIR          the manager table as a list that import reads back\n"
        "  download DIR      the update download of the window's \"Download\" button\n"
        "  export DIR        the window's \"Export\" into DIR/mgr.dbf, with its counters\n"
        "  follow DIR [--port N] [--group ADDR]\n"
        "                    look up each DX call the weak-signal program reports over UDP\n"
        "  annotate DIR LOG.adi\n"
        "                    the log with each QSO's QSL manager, on standard output\n\n"
        "See korvan-data(1)."));
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("One of the commands above."),
                                 QStringLiteral("COMMAND DIR [ARGUMENT]"));
    if (!parser.parse(app.arguments())) {
        err << parser.errorText() << '\n';
        return usage();
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        out << parser.helpText();
        return 0;
    }
    if (parser.isSet(version)) {
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }

    const QStringList args = parser.positionalArguments();
    const Command *command = nullptr;
    for (const Command &c : kCommands) {
        if (!args.isEmpty() && args.at(0) == QLatin1String(c.name) && args.size() - 1 >= c.leastArguments
            && args.size() - 1 <= c.mostArguments)
            command = &c;
    }
    if (!command)
        return usage();
    try {
        const int status = command->run(args.mid(1));
        out.flush();
        return status;
    } catch (const StoreError &e) {
        out.flush();
        err << e.message() << '\n';
        return 3; // nothing could be done
    }
}
