#pragma once

#include <QStringList>

class QTextStream;

// korvan-data follow DIR [--port N] [--group ADDR]: listens for the station's weak-signal program
// as the window does and, for each new DX call, prints the lines of "lookup" and an empty line,
// flushed at once. The port defaults to "[follow] udp=" of DIR's korvan.ini, else 2237. Runs until
// interrupted (Ctrl+C or a termination signal), then exits 0. OPTIONS are the arguments after DIR.
int runFollowCommand(const QString &folder, const QStringList &options, QTextStream &out, QTextStream &err);
