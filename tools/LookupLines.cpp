/*
 * Drives the window's Tdm module without the window. openManagerCursors must run first: it points
 * all three connections at the folder, then opens the tables. printLookup searches, then reads
 * mgr1t's current record and every row of mgr3t.
 */
#include "LookupLines.h"

#include "CallSign.h"
#include "Text8.h"
#include "Unit1.h"

#include <QTextStream>

using namespace korvan;

void openManagerCursors(Tdm &module, const QString &folder)
{
    for (Connection *c : {&module.mgr1c, &module.mgr2c, &module.mgr3c})
        c->setConnectPath(folder);
    module.mgr1t.open();
    module.mgr2t.open();
    module.mgr3t.open();
}

bool printLookup(Tdm &module, const QString &text, QTextStream &out)
{
    // The search field forces upper case on everything typed.
    const SplitCallSignResult split = splitCallSign(upperEachLetter(text));
    // quickSearch positions mgr1t; this records whether it landed on an exact hit.
    const bool exact = quickSearch(module, split.text);
    const bool empty = module.mgr1t.isEmpty();
    out << "search: " << split.text << '\n';
    out << "match: " << (empty ? "empty" : exact ? "exact" : "nearest") << '\n';
    if (!empty) {
        out << "record: " << module.mgr1tRUFZEICHEN.AsString() << ';' << module.mgr1tMANAGER.AsString() << ';'
            << module.mgr1tHINWEIS.AsString() << ';' << module.mgr1tdate.AsString() << '\n';
        QStringList calls;
        // Walks mgr3t from its first row to its end, which moves that cursor.
        for (module.mgr3t.First(); !module.mgr3t.Eof(); module.mgr3t.Next())
            calls.append(module.mgr3tRUFZEICHEN.AsString());
        out << "calls: " << calls.join(u' ') << '\n';
    }
    // A nearest hit or an empty table gives false.
    return exact && !empty;
}
