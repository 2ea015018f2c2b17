#pragma once

#include "TableDef.h"

#include <QString>
#include <QVariant>

namespace korvan {

class Connection;

// The export table "mgr.dbf": a dBase III table written through shapelib. Opening is shared
// (an advisory shared file lock); with Exclusive set, the next opening is exclusive and is refused
// at once while another program or handle holds the file. Errors read "<name>: <text>".
class DbfTable {
public:
    DbfTable(QString name, const TableDef &def, Connection *connection);
    ~DbfTable();
    DbfTable(const DbfTable &) = delete;
    DbfTable &operator=(const DbfTable &) = delete;

    const QString &name() const;
    const TableDef &def() const;
    Connection *connection() const;

    void open();
    void close();           // a pending new record is discarded
    bool active() const;
    void setActive(bool on) { on ? open() : close(); }

    // Only while closed; makes the next opening exclusive.
    void setExclusive(bool on);
    bool exclusive() const;

    // On the closed table: opens the file exclusively, removes every record, keeps the layout,
    // and releases the file. The engine's error when exclusive use is refused.
    void emptyTable();

    int fieldCount() const;
    int fieldIndex(const QString &name) const; // case-insensitive, -1 when absent
    const FieldDef &field(int index) const;
    int recordCount() const;

    // Appending: append() starts a new record with every field empty, setField() assigns
    // (text cut to the width and written in the file's 8-bit code page; a date as QDate or a text
    // the user's date format reads), post() writes it, cancel() drops it.
    void append();
    void setField(int index, const QVariant &value);
    void post();
    void cancel();

    // Creates an empty "mgr.dbf" with the export layout at PATH (used by the data tool and tests).
    static void create(const QString &path);

private:
    struct Impl;
    Impl *d;
};

} // namespace korvan
