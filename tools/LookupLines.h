#pragma once

#include <QString>

class QTextStream;
class Tdm;

// Opens the three manager cursors of FOLDER as the window does.
void openManagerCursors(Tdm &module, const QString &folder);

// Runs the window's search on TEXT, as if typed into the search field (upper case forced, the
// call split), and prints the lines "search:", "match:" and, on a table with records, "record:"
// and "calls:" (the other call signs of the manager). True on an exact hit.
bool printLookup(Tdm &module, const QString &text, QTextStream &out);
