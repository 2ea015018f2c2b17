#pragma once

#include "TableDef.h"

#include <QDate>
#include <QString>
#include <QStringView>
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
    void setFieldText(int index, QStringView text); // a text field, as setField
    void setFieldDate(int index, QDate date);       // a date field; a null date leaves it empty
    void post();
    void cancel();

    // Write-behind (off by default): post() gathers records and writes them, followed by the
    // header that counts them, in runs; flush() writes what is gathered now, and so does
    // switching write-behind off. Whatever is in the file is counted only after it is written in
    // full. A failed write fails the post() or flush() that writes the run and leaves the file
    // with the records counted before it: recordCount() tells how many those are.
    static constexpr qsizetype kWriteBehindBytes = 256 * 1024; // about the size of a run
    void setWriteBehind(bool on);
    bool writeBehind() const;
    void flush();
    // The errno of the last write that failed (ENOSPC for a full disk), 0 when none failed since
    // the table was opened.
    int lastWriteError() const;
    // The table's file.
    QString filePath() const;

    // Creates an empty "mgr.dbf" with the export layout at PATH (used by the data tool and tests).
    static void create(const QString &path);

private:
    struct Impl;
    Impl *d;
};

} // namespace korvan
