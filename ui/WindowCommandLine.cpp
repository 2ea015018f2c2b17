#include "WindowCommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace korvan {

namespace {

// The options every Qt GUI program takes; QApplication reads them later.
void acceptToolkitOptions(QCommandLineParser &parser)
{
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
                             "qwindowtitle", "title", "qwindowicon", "icon", "style", "stylesheet", "display", "session",
                             "name", "qwindowalpha"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

} // namespace

WindowCommandLine WindowCommandLine::parse(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Find who handles the QSL cards of a station: type a call sign and press Enter.\n"
                       "Without --data the tables are read from the folder \"data\" beside the program,\n"
                       "else (for an installed program) from $XDG_DATA_HOME/korvan, by default\n"
                       "~/.local/share/korvan. See korvan(1)."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Use the data folder <DIR>."), QStringLiteral("DIR"));
    parser.addOption(data);
    acceptToolkitOptions(parser);

    QTextStream out(stdout);
    QTextStream err(stderr);
    WindowCommandLine result;
    if (!parser.parse(app.arguments())) {
        err << parser.errorText() << '\n' << "usage: korvan [--data DIR] | --help | --version\n";
        result.exitCode = 2;
    } else if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        out << parser.helpText();
        result.exitCode = 0;
    } else if (parser.isSet(version)) {
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion() << '\n';
        result.exitCode = 0;
    } else if (!parser.positionalArguments().isEmpty()) {
        err << "korvan takes no arguments: " << parser.positionalArguments().join(u' ') << '\n'
            << "usage: korvan [--data DIR] | --help | --version\n";
        result.exitCode = 2;
    } else if (parser.isSet(data) && parser.value(data).isEmpty()) {
        err << "--data needs a folder\nusage: korvan [--data DIR] | --help | --version\n";
        result.exitCode = 2;
    } else {
        result.dataFolder = parser.value(data);
    }
    return result;
}

} // namespace korvan
