#pragma once

#include <QString>

namespace korvan {

struct MendReport {
    int records = 0;   // records read
    int rewritten = 0; // call signs that changed
};

// Rewrites every call sign of the manager table of FOLDER that is not in its stored form
// (storedCallSign: upper case, the longer of the first two parts first, later parts dropped),
// so a table written by an older version or brought in by a download is found by what its own
// records say. One transaction: on an error nothing is changed. Nothing else of a record changes;
// records that thereby become equal are all kept.
MendReport mendStoredCallSigns(const QString &folder);

} // namespace korvan
