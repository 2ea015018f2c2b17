#pragma once

#include "TableDef.h"

#include <QtGlobal>

#include <optional>

namespace korvan {

class SqliteDb;

// The record count of a table, kept exact in a one-row table of the same file (DEF.countTable,
// one column "n") by an insert and a delete trigger ("<countTable>_insert", "<countTable>_delete").
// Reading it costs one page whatever the table's size, and it stays exact when other programs
// write to the file, since the engine runs the triggers for every writer.

// Gives the file its count table when it lacks it or holds it in another form: inside
// BEGIN IMMEDIATE, with one count, so two programs opening the file at once agree. False when the
// file cannot be written (read-only): the caller then counts itself.
bool ensureCountTable(SqliteDb &db, const TableDef &def);

// The count the file holds; nothing when DEF has no count table or the file lacks it.
std::optional<qint64> readCount(SqliteDb &db, const TableDef &def);

// Removes the count table and its triggers, inside the caller's transaction: a bulk load then pays
// no trigger per row.
void dropCountTable(SqliteDb &db, const TableDef &def);

// Creates the count table and its triggers and sets the count once by counting, inside the
// caller's transaction (after a bulk load; and for a new, empty file).
void createCountTable(SqliteDb &db, const TableDef &def);

} // namespace korvan
