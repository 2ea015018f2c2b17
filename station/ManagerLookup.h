#pragma once

#include "SqliteDb.h"

#include <QString>

namespace korvan {

// Exact look-ups of a data folder's manager table on one handle, held for the whole job, each a
// probe of the call-sign index with a cached statement.
class ManagerLookup {
public:
    explicit ManagerLookup(const QString &folder);

    enum class Hit { None, One, Several };
    // The managers stored for CALL (in the form the table stores calls), compared as the search's
    // exact key: the first 15 characters, trailing blanks ignored. MANAGER receives the manager when
    // there is exactly one (several records of it count once).
    Hit managerOf(const QString &call, QString *manager);
    // True when a record holds CALL with MANAGER.
    bool holds(const QString &call, const QString &manager);

    SqliteDb &db() { return m_db; }

private:
    SqliteDb m_db;
};

} // namespace korvan
