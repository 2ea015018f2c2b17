/*
 * Looks up each DX call that a StationListener reports and prints the lookup lines to out. The
 * order of steps matters: options are read, then the folder is checked, the manager cursors are
 * opened, listening starts, the handler is connected, and the signal pipe is set up before the Qt
 * event loop runs. SIGINT and SIGTERM write one byte into a socket pair, and a QSocketNotifier on
 * its other end quits the loop.
 */
#include "FollowCommand.h"

#include "LookupLines.h"
#include "Settings.h"
#include "StationListener.h"
#include "StoreError.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using namespace korvan;

namespace {

// Both ends stay -1 until socketpair succeeds; onSignal writes to the second end.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only write() is used, since a signal handler may do little else; its result is ignored
    // because nothing could be done about a failure here.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int runFollowCommand(const QString &folder, const QStringList &options, QTextStream &out, QTextStream &err)
{
    const Settings settings = Settings::load(folder);
    QString port = settings.followUdp.isEmpty() ? QStringLiteral("2237") : settings.followUdp;
    QString group = settings.followGroup;
    // Options come in pairs, so "--port 2238 --group X" sets both. An odd count or an unknown flag
    // gives status 2, and a repeated flag keeps its last value.
    for (qsizetype i = 0; i < options.size(); i += 2) {
        if (i + 1 >= options.size() || (options.at(i) != u"--port" && options.at(i) != u"--group")) {
            err << "usage: korvan-data follow DIR [--port N] [--group ADDR]\n";
            return 2;
        }
        (options.at(i) == u"--port" ? port : group) = options.at(i + 1);
    }
    if (!QDir(folder).exists()) {
        err << "The data folder \"" << folder << "\" does not exist\n";
        return 2;
    }

    Tdm module;
    openManagerCursors(module, folder);
    StationListener listener;
    const QString problem = listener.listen(port, group);
    if (!problem.isEmpty()) {
        err << problem << '\n';
        return 3;
    }
    // The lambda captures module, out and err by reference; they outlive it because this function
    // only returns after the loop ends.
    QObject::connect(&listener, &StationListener::dxCallHeard, &listener, [&](const QString &call) {
        // A look-up that fails (a table another program keeps busy) is said on stderr, and following
        // goes on; the block is printed whole or not at all.
        QString block;
        try {
            QTextStream lines(&block);
            printLookup(module, call, lines);
        } catch (const StoreError &e) {
            err << call << ": " << e.message() << '\n';
            err.flush();
            return;
        }
        out << block << '\n';
        out.flush();
    });

    // Ctrl+C and termination end the loop through a pipe, the one thing a signal handler may touch.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        err << "Cannot watch for Ctrl+C\n";
        return 3;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Reports the port the listener actually uses, not the text that was asked for.
    err << "following the DX call on UDP port " << listener.port() << '\n';
    err.flush();
    QCoreApplication::exec();
    // Default handlers are restored before the pipe is closed, so a late signal ends the process
    // instead of writing to a closed descriptor.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    out.flush();
    return 0;
}
