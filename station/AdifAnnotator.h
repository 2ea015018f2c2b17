#pragma once

#include "AdifReader.h"

#include <QByteArrayView>
#include <QString>

class QIODevice;

namespace korvan {

class ManagerLookup;

struct AnnotateSummary {
    int qsos = 0;       // QSOs read whole
    int annotated = 0;  // QSL_VIA filled in
    int alreadySet = 0; // QSL_VIA there and not empty: left as it is
    int ambiguous = 0;  // the call is stored with two or more managers
    int noHit = 0;      // no CALL, or no record holds it exactly
    int broken = 0;     // QSOs with a broken tag, left as they are
    std::vector<AdifProblem> problems;
};

// Writes LOG to OUT with the manager filled in for every QSO that has no QSL_VIA, or an empty
// one, and whose CALL, in the form the table stores calls, is an exact hit on exactly one manager.
// An empty "<QSL_VIA:0>" is replaced where it stands; otherwise "<QSL_VIA:n>MANAGER" goes just
// before the QSO's <EOR>. Every other byte is written as it was: header, order, other fields,
// spacing and line ends. A nearest match is never written. Throws StoreError when OUT fails.
// Look-ups share a read transaction in runs of a few hundred; none is held while OUT is written.
AnnotateSummary annotateAdif(QByteArrayView log, ManagerLookup &lookup, QIODevice &out);

} // namespace korvan
