#pragma once

#include <QString>

#include <optional>

namespace korvan {

// Checks a file that is to become the manager table (a fetched copy, before it replaces the old
// one) without changing its content: it opens read-only with the table password, and passes when
// - the engine's quick check finds the file sound;
// - it holds the table "mgr" with the fields OK, RUFZEICHEN, MANAGER, HINWEIS, date in this order;
// - it holds the indexes RUFZEICHEN, MANAGER, COMB and REVCOM on "mgr", each with its key
//   segments first (a COMB without the date behind them is an older file's and is rebuilt on open);
// - it is not in write-ahead-log mode (the table must never get a "-wal" beside it);
// - it holds no view and no trigger other than the record count's: a table "mgrcount" of one
//   column "n" and one row that equals the records of "mgr", kept by the triggers
//   "mgrcount_insert" and "mgrcount_delete" on "mgr" that do nothing but change that count.
//   A file without the count table and its triggers passes as well.
// For a file in write-ahead-log mode the engine makes a "-wal" and a "-shm" beside it, which the
// caller removes: the check is for a file no one else uses, never for a table in use.
// Returns why the file fails, or nothing when it passes.
std::optional<QString> managerTableProblem(const QString &path, const QString &password);

} // namespace korvan
