/*
 * Mends the folder's stored call signs and prints how many of all records changed, returning 0.
 */
#include "MendCommand.h"

#include "MendCallSigns.h"

int runMendCommand(const QString &folder, QTextStream &out)
{
    const korvan::MendReport report = korvan::mendStoredCallSigns(folder);
    out << "mended " << report.rewritten << " of " << report.records << " call signs\n";
    return 0;
}
