#pragma once

#include <QString>

namespace korvan::bench {

// Synthetic manager lists and data folders for the benchmarks. Everything is deterministic: the
// same record count gives the same records on every machine.
//
// A record is "call;manager;note;date": call signs of realistic shapes (prefixes such as DL, W,
// VK, 9A, OH0, EA8, a digit unless the prefix ends in one, a 1-3 letter suffix; a few with /P or
// /M, a few in the DL/G4ABC form), some call signs repeated with another manager, managers drawn
// from a much smaller pool of call signs (a manager has many calls), notes often empty, dates
// written YYYY-MM-DD (the import stores them as date texts).

// Writes RECORDS lines (no header) to PATH. Throws std::runtime_error when the file cannot be written.
void writeSyntheticList(const QString &path, int records);

// Creates a data folder at FOLDER (it must not hold tables yet) and imports RECORDS synthetic
// records into its manager table. Returns the seconds the import of the list took (writing the
// list and creating the empty tables not included). Throws when the import does not take every line.
double buildDataFolder(const QString &folder, int records);

// A data folder with RECORDS synthetic records, built once and kept under /tmp
// (/tmp/korvan-bench-1m-<layout tag>/data for a million) for every benchmark to reuse. It is rebuilt when its
// record count is not RECORDS or its manager table was changed since it was built, so treat it as
// read-only: copy the table before writing to it. Throws when it cannot be built.
QString benchDataFolder(int records);

// Hands a folder made by buildDataFolder(FOLDER, RECORDS) to the cache of benchDataFolder when the
// cache lacks a valid one (moved there), else removes it. Lets a benchmark that times the import
// fill the cache without importing twice.
void offerToCache(const QString &folder, int records);

} // namespace korvan::bench
