#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace korvan {

// The counters of a dataset copy, as its progress window shows them.
struct ImportCounters {
    qint64 added = 0;
    qint64 updated = 0;
    qint64 deleted = 0;
    qint64 errors = 0;
    qint64 processed = 0;
    qint64 skipped = 0;
};

} // namespace korvan

Q_DECLARE_METATYPE(korvan::ImportCounters)
