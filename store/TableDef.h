#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace korvan {

enum class FieldType { Text, Boolean, Integer, Date };

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int width = 0; // text fields: characters of 8-bit text
    bool hidden = false; // in the file, but not among the cursor's fields
};

struct IndexDef {
    QString name;
    QStringList columns; // key segments, most significant first
    // Columns stored after the segments so that a walk along the index reads the index alone;
    // they order records whose segments are equal (before the record number does).
    QStringList include = {};

    QStringList orderColumns() const { return columns + include; }
};

// A table's schema: file, fields in file order, indexes.
struct TableDef {
    QString fileName;  // the table file in the data folder ("Mgr.ADT")
    QString sqlTable;  // the table inside the file
    bool encrypted = false;
    QList<FieldDef> fields;
    QList<IndexDef> indexes;
    // A one-row table of the same file that holds the record count, kept by triggers; empty when
    // the table has none.
    QString countTable = {};

    const IndexDef *index(const QString &name) const;
    // The statement that creates INDEX on this table.
    QString createIndexSql(const IndexDef &index) const;
    // The fields a cursor exposes, in file order (hidden ones left out).
    QList<FieldDef> visibleFields() const;
};

// The manager table "Mgr.ADT": OK, RUFZEICHEN, MANAGER, HINWEIS, date, and the indexes
// RUFZEICHEN, MANAGER, COMB (RUFZEICHEN;MANAGER;HINWEIS, date stored after), REVCOM
// (MANAGER;RUFZEICHEN, HINWEIS and date stored after).
const TableDef &managerTableDef();
// The settings table "SET.ADT": Text1, Text2, Logisch1..4, Text3, Text4, integer1.
const TableDef &settingsTableDef();
// The export table "mgr.dbf": RUFZEICHEN 12, MANAGER 10, HINWEIS 15, DATUM (date).
const TableDef &exportTableDef();

} // namespace korvan
