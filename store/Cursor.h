#pragma once

#include "TableDef.h"

#include <QString>
#include <QVarLengthArray>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvan {

class Connection;

// A cursor over one table file: one active index, one current record, Bof/Eof, a state
// (browse, edit, insert), an after-scroll handler and an optional link to a master cursor.
// It never loads the table: every move is one or two indexed probes by key, and the rows a grid
// shows around the current record are fetched by key as well.
//
// Where the cursor stands:
// - open: on the first record in index order (Bof set); its link is applied; unless the cursor is
//   empty, the after-scroll handler runs once. An empty cursor has Bof and Eof set.
// - close: no current record; a pending edit or insert is dropped; no handler runs.
// - First / Last: on the first / last record; Bof / Eof set; the handler runs once.
// - Next / Prior: one record on in index order. At the last (first) record the move is refused,
//   the cursor stays and Eof (Bof) is set; the handler still runs once. When Eof (Bof) is already
//   set, the call does nothing at all.
// - FindNearest(T): on the first record whose first key segment, cut to T's length (at most the
//   field width), is >= T; the last record when none is; the handler runs once, also on an empty
//   cursor. Bof and Eof are cleared unless the cursor is empty.
// - FindKey(T): on the first record whose first key segment equals T (blank-filled to the
//   width): the handler runs once, true. A miss returns false and stays, without handler; only
//   when Eof (else Bof) was set before, it goes to the last (first) record and runs the handler.
// - GotoCurrent(other): on the very record (by record number) that OTHER stands on; on the last
//   record when this cursor cannot hold it; the view is rebuilt with the record near its middle;
//   the handler runs once. "Tables are not the same" when the two are not over one table file.
// - Delete: on the record that followed, or the new last record; the handler runs once.
// - AppendRecord / Post / Refresh: on the written (reread) record; no handler runs.
// Ties in an index are broken by record number, so every record has one place in every order.
//
// Text fields are fixed-width 8-bit fields: an assigned value is cut to the width and any
// character 8-bit text cannot hold becomes "?"; trailing blanks are not stored, so reading yields
// the text without them. With binary order on these values a text sorts before every longer text
// that begins with it.
//
// Any operation on a closed cursor throws "Operation bei geschlossener Datenmenge nicht
// ausführbar"; engine errors read "<cursor name>: <engine text>". Moves in edit or insert state
// first post a modified record (or drop an unmodified one).
//
// Listeners (the data sources, the master link) hear of every move and every rebuild of the
// view; a move tells them before the after-scroll handler runs.
class Cursor {
public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum class Event { Moved, Rebuilt, FieldChanged, Opened, Closed };
    using Listener = std::function<void(Event, int field)>;

    // A record's values, held in place (no allocation of their own for a record of a few fields).
    using Values = QVarLengthArray<QVariant, 6>;
    struct Row {
        qint64 recNo = 0;
        Values values; // one per visible field
    };

    Cursor(QString name, const TableDef &def, QString indexName, Connection *connection);
    ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    // Set-up, while closed.
    const QString &name() const { return m_name; }
    const TableDef &def() const { return m_def; }
    Connection *connection() const { return m_connection; }
    QString indexName() const { return m_indexName; }
    void setIndexName(const QString &name);
    // Detail link: this cursor holds only the records whose first segment of its active index
    // equals MASTERFIELD (matched without regard to case) of MASTER's current record.
    void setMasterLink(Cursor *master, const QString &masterField);
    std::function<void(Cursor &)> afterScroll;
    // Rows of the grid that shows this cursor (1 when none does).
    void setViewRows(int rows);
    int viewRows() const { return m_viewRows; }

    int addListener(Listener listener);
    void removeListener(int id);

    // While disabled (calls nest), the listeners hear nothing: the grids stay as they are and a
    // detail cursor does not follow. EnableControls tells them once of what happened meanwhile.
    // The after-scroll handler still runs on every move. A run of Next reads ahead in batches
    // meanwhile; what other programs write during such a walk may not be seen by it.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disabled > 0; }

    // From BeginReadSnapshot to EndReadSnapshot (or close), every read of this cursor sees one
    // state of the table: one read transaction on the cursor's handle, so a count and a walk
    // agree. Other programs' writes wait meanwhile (and fail after their busy timeout). Only for
    // reading: a write of this cursor fails while the snapshot is held.
    void BeginReadSnapshot();
    void EndReadSnapshot();

    // Lifecycle.
    void open();
    void close();
    bool active() const { return m_state != State::Inactive; }
    void setActive(bool on) { on ? open() : close(); }
    State state() const { return m_state; }

    // Moves.
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const;
    bool Bof() const;
    bool FindKey(const QString &value);
    void FindNearest(const QString &value);
    void GotoCurrent(Cursor &other);

    // True when the cursor has no current record (an empty table, or an empty detail set).
    bool isEmpty() const;
    // Whether the table holds any record at all; one probe, whatever the table's size.
    bool hasRecords() const;
    // Records of the whole table, link not taken into account: read from the file's count table
    // (kept exact by triggers, also for other programs' writes), which opening gives a file that
    // lacks it; a read-only file is counted once and again only after something was written.
    qint64 RecordCount() const;
    qint64 recNo() const;

    // Editing.
    void AppendRecord(const QVector<QVariant> &values);
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void Refresh();

    // Fields of the current record (the edit buffer while editing).
    int fieldCount() const { return int(m_fields.size()); }
    const FieldDef &field(int index) const { return m_fields.at(index); }
    int fieldIndex(const QString &name) const; // case-insensitive, -1 when absent
    QVariant fieldValue(int index) const;
    QString fieldText(int index) const;
    void setFieldText(int index, const QString &text);
    void setFieldAnsi(int index, const QByteArray &text);
    void setFieldValue(int index, const QVariant &value);

    // The rows a grid shows: at most viewRows() records around the current one, fetched by key
    // and kept until the next move or change. viewCurrent() is the current record's row in it.
    const std::vector<Row> &view() const;
    int viewCurrent() const;
    // A grid's click on the row VIEWROW showing record RECNO: makes that record the current one,
    // keeping the view's rows; the after-scroll handler runs once. Nothing happens for the
    // current record itself, or for a record that is gone meanwhile.
    void moveToRecord(qint64 recNo, int viewRow);

    // Full path of the table file, for GotoCurrent's same-table test.
    QString tablePath() const;

    struct Impl;

private:
    void requireActive() const;
    void checkBrowseMode();
    void setCurrent(std::optional<Row> row, bool bof, bool eof);
    const Values *shownValues() const; // the buffer while editing, else the current record's
    void notify(Event event, int field = -1);
    void scrolled();
    friend struct CursorOps;
    void applyLink(bool force);
    void invalidateView() const;
    void beginRead() const;
    void dropCaches() const;
    bool stepInView(bool forward);

    QString m_name;
    const TableDef &m_def;
    QString m_indexName;
    Connection *m_connection;
    QList<FieldDef> m_fields;
    State m_state = State::Inactive;

    std::optional<Row> m_current;   // the record the cursor stands on
    Values m_buffer;                // edit or insert buffer
    bool m_modified = false;
    bool m_bof = true;
    bool m_eof = true;

    Cursor *m_master = nullptr;
    QString m_masterField;
    int m_masterListener = -1;
    bool m_restricted = false;
    QVariant m_linkValue;           // the value the link applied last
    bool m_linkApplied = false;

    int m_viewRows = 1;
    mutable int m_viewOffset = 0;   // rows above the current one in the view
    mutable std::vector<Row> m_view;
    mutable int m_viewCurrent = -1;
    mutable bool m_viewValid = false;
    mutable int m_viewAsked = -1;   // the offset the valid view was built for

    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextListener = 1;
    int m_disabled = 0;
    bool m_pendingMoved = false;
    bool m_pendingRebuilt = false;

    std::unique_ptr<Impl> d;
};

} // namespace korvan
