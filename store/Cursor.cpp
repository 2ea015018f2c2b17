#include "Cursor.h"

#include "Connection.h"
#include "CountTable.h"
#include "SqliteDb.h"
#include "StoreError.h"
#include "TableFile.h"
#include "Text8.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>

#include <sqlcipher/sqlite3.h>

namespace korvan {

namespace {

// Bumped by every write through any cursor of this process.
std::atomic<quint64> writeGeneration{1};

const QString kNotEditing = QStringLiteral("Datenmenge ist nicht im Bearbeitungs- oder Einfügemodus");

std::string quoted(const QString &name)
{
    return "\"" + name.toStdString() + "\"";
}

} // namespace

// The SQL of one cursor, built from the schema when the cursor opens or its restriction changes.
// Only identifiers of the schema go into the text; every value is bound.
struct Cursor::Impl {
    SqliteDb db;
    std::string table;
    QString path; // the table file, as found when the cursor opened
    std::string selectList;
    std::vector<int> keyFields[2]; // fields of the order: unrestricted [0], restricted [1]
    int restrictField = -1;      // field of the link's restriction, -1 when none
    mutable qint64 count = -1;
    std::unique_ptr<ReadTransaction> snapshot; // held between Begin- and EndReadSnapshot
    bool counted = false; // the file keeps its count in its count table

    // What the cached rows (the view, the read-ahead, the current record, the last nearest
    // search) were read under: the file's data version on this handle and this process's write
    // counter. When either moved, they are dropped at the next read.
    mutable qint64 seenVersion = -1;
    mutable quint64 seenGeneration = 0;
    mutable bool currentFresh = false; // the current record was read under what was seen
    mutable bool nearestValid = false; // the current record is FindNearest's answer to nearestKey
    QString nearestKey;

    // Read-ahead for runs of Next: the records that follow the current one, fetched in one query,
    // valid while nothing in this process has written to a table since (writeGeneration).
    std::vector<Cursor::Row> ahead; // nearest last
    bool aheadReachesEnd = false;
    quint64 aheadGeneration = 0;
    int nextRun = 0;
    void dropAhead()
    {
        ahead.clear();
        aheadReachesEnd = false;
        nextRun = 0;
    }

    // Statement texts for the unrestricted [0] and restricted [1] form.
    struct Sql {
        std::string first, last, nextSame, priorSame, nextBeyond, priorBeyond, byRecNo, byKey, nearest, exact;
    } sql[2];
    std::string insert, update, remove, countAll, anyRecord;

    void build(const QList<FieldDef> &fields, const QString &indexName, const QStringList &indexColumns,
               const QString &restrictColumn);
};

void Cursor::Impl::build(const QList<FieldDef> &fields, const QString &indexName, const QStringList &indexColumns,
                         const QString &restrictColumn)
{
    auto fieldOf = [&](const QString &name) {
        for (int i = 0; i < fields.size(); ++i)
            if (fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    selectList = "rowid AS recno_";
    for (const FieldDef &f : fields)
        selectList += ", " + quoted(f.name);

    restrictField = restrictColumn.isEmpty() ? -1 : fieldOf(restrictColumn);
    const std::string from = "SELECT " + selectList + " FROM " + table + " WHERE ";

    // [0] the whole index order, for the cursor without its link's restriction; [1] the order
    // after the restricted segment, which is one value throughout the restricted set.
    for (int r = 0; r < 2; ++r) {
        std::vector<int> &keys = keyFields[r];
        keys.clear();
        for (const QString &c : indexColumns) {
            const int f = fieldOf(c);
            if (f >= 0 && !(r && f == restrictField))
                keys.push_back(f);
        }
        std::string ascending, descending, keyList, keyEquals, params;
        for (const int f : keys) {
            const std::string col = quoted(fields.at(f).name);
            ascending += col + ", ";
            descending += col + " DESC, ";
            keyList += (keyList.empty() ? "" : ", ") + col;
            keyEquals += col + " = ? AND ";
            params += params.empty() ? "?" : ", ?";
        }
        ascending += "rowid";
        descending += "rowid DESC";
        const std::string row = keys.size() == 1 ? keyList : "(" + keyList + ")";
        const std::string rowParams = keys.size() == 1 ? "?" : "(" + params + ")";

        const std::string where = r && restrictField >= 0 ? quoted(fields.at(restrictField).name) + " = ? AND " : std::string();
        Sql &s = sql[r];
        s.first = from + where + "1 ORDER BY " + ascending + " LIMIT ?";
        s.last = from + where + "1 ORDER BY " + descending + " LIMIT ?";
        // Along this cursor's own index: the planner would take any index that holds every key
        // field, and another index's pages are not those the cursor just read.
        const std::string fromOwnIndex = indexName.isEmpty() || keys.empty()
                                             ? from
                                             : "SELECT " + selectList + " FROM " + table + " INDEXED BY " + quoted(indexName) + " WHERE ";
        s.nextSame = fromOwnIndex + where + keyEquals + "rowid > ? ORDER BY rowid LIMIT ?";
        s.priorSame = fromOwnIndex + where + keyEquals + "rowid < ? ORDER BY rowid DESC LIMIT ?";
        if (!keys.empty()) {
            // The records beside a position of another key: a row value over the key alone, so the
            // probe is one seek in the index (over (key, rowid) it would scan a run of equal keys).
            s.nextBeyond = from + where + row + " > " + rowParams + " ORDER BY " + ascending + " LIMIT ?";
            s.priorBeyond = from + where + row + " < " + rowParams + " ORDER BY " + descending + " LIMIT ?";
            const std::string firstKey = quoted(fields.at(keys.front()).name);
            s.nearest = from + where + firstKey + " >= ? ORDER BY " + ascending + " LIMIT ?";
            s.exact = from + where + firstKey + " = ? ORDER BY " + ascending + " LIMIT ?";
        }
        s.byRecNo = from + where + "rowid = ?";
        // Through the index even though the record number alone would find the record: the
        // planner would read the table instead.
        s.byKey = "SELECT " + selectList + " FROM " + table + " INDEXED BY " + quoted(indexName) + " WHERE " + where
                  + keyEquals + "rowid = ?";
    }

    std::string columns, placeholders, assignments;
    for (const FieldDef &f : fields) {
        columns += (columns.empty() ? "" : ", ") + quoted(f.name);
        placeholders += placeholders.empty() ? "?" : ", ?";
        assignments += (assignments.empty() ? "" : ", ") + quoted(f.name) + " = ?";
    }
    insert = "INSERT INTO " + table + " (" + columns + ") VALUES (" + placeholders + ")";
    update = "UPDATE " + table + " SET " + assignments + " WHERE rowid = ?";
    remove = "DELETE FROM " + table + " WHERE rowid = ?";
    countAll = "SELECT count(*) FROM " + table;
    anyRecord = "SELECT 1 FROM " + table + " LIMIT 1";
}

Cursor::Cursor(QString name, const TableDef &def, QString indexName, Connection *connection)
    : m_name(std::move(name)), m_def(def), m_indexName(std::move(indexName)), m_connection(connection),
      m_fields(def.visibleFields()), d(std::make_unique<Impl>())
{
    d->table = quoted(def.sqlTable);
}

Cursor::~Cursor()
{
    if (m_master)
        m_master->removeListener(m_masterListener);
}

void Cursor::setIndexName(const QString &name)
{
    m_indexName = name;
}

void Cursor::setMasterLink(Cursor *master, const QString &masterField)
{
    if (m_master)
        m_master->removeListener(m_masterListener);
    m_master = master;
    m_masterField = masterField;
    m_masterListener = -1;
    if (!m_master)
        return;
    m_masterListener = m_master->addListener([this](Event event, int field) {
        if (!active())
            return;
        switch (event) {
        case Event::Closed:
            applyLink(true);
            break;
        case Event::FieldChanged:
            if (field == m_master->fieldIndex(m_masterField))
                applyLink(false);
            break;
        default:
            applyLink(false);
        }
    });
}

void Cursor::setViewRows(int rows)
{
    rows = std::max(rows, 1);
    if (rows == m_viewRows)
        return;
    m_viewRows = rows;
    m_viewOffset = std::min(m_viewOffset, rows - 1);
    invalidateView();
}

int Cursor::addListener(Listener listener)
{
    m_listeners.emplace_back(m_nextListener, std::move(listener));
    return m_nextListener++;
}

void Cursor::removeListener(int id)
{
    std::erase_if(m_listeners, [id](const auto &l) { return l.first == id; });
}

void Cursor::DisableControls()
{
    ++m_disabled;
}

void Cursor::EnableControls()
{
    if (m_disabled == 0 || --m_disabled > 0)
        return;
    const bool moved = m_pendingMoved, rebuilt = m_pendingRebuilt;
    m_pendingMoved = m_pendingRebuilt = false;
    if (rebuilt)
        notify(Event::Rebuilt);
    else if (moved)
        notify(Event::Moved);
}

void Cursor::BeginReadSnapshot()
{
    requireActive();
    if (!d->snapshot) {
        // A read held for the current key would end at the next turn of the event loop and take
        // the snapshot with it: the snapshot begins a transaction of its own.
        SqliteDb::endHeldReads();
        d->snapshot = std::make_unique<ReadTransaction>(d->db);
    }
}

void Cursor::EndReadSnapshot()
{
    d->snapshot.reset();
}

void Cursor::notify(Event event, int field)
{
    if (m_disabled > 0) {
        (event == Event::Moved ? m_pendingMoved : m_pendingRebuilt) = true;
        return;
    }
    const auto listeners = m_listeners; // a listener may add or remove listeners
    for (const auto &[id, listener] : listeners)
        listener(event, field);
}

void Cursor::scrolled()
{
    if (afterScroll)
        afterScroll(*this);
}

void Cursor::requireActive() const
{
    if (m_state == State::Inactive)
        throw StoreError(kClosedDataSet);
}

void Cursor::invalidateView() const
{
    m_viewValid = false;
    m_viewAsked = -1;
}

void Cursor::setCurrent(std::optional<Row> row, bool bof, bool eof)
{
    d->dropAhead();
    d->nearestValid = false;
    d->currentFresh = row.has_value();
    m_current = std::move(row);
    m_bof = bof || !m_current;
    m_eof = eof || !m_current;
    invalidateView();
}

// At a key's first read on this handle (a held read transaction begun now; every read where
// none is held): when another handle committed or this process wrote since the cached rows were
// read, they are dropped.
void Cursor::beginRead() const
{
    if (d->db.holdsRead())
        return;
    d->db.holdRead();
    const qint64 version = d->db.dataVersion();
    const quint64 generation = writeGeneration;
    if (version != d->seenVersion || generation != d->seenGeneration) {
        d->seenVersion = version;
        d->seenGeneration = generation;
        dropCaches();
    }
}

void Cursor::dropCaches() const
{
    invalidateView();
    d->dropAhead();
    d->currentFresh = false;
    d->nearestValid = false;
    d->count = -1;
}

QString Cursor::tablePath() const
{
    if (active())
        return d->path;
    return QDir::cleanPath(QFileInfo(m_connection->filePath(m_def.fileName)).absoluteFilePath());
}

// ---- reading by key ------------------------------------------------------------------------

namespace {

struct Reader {
    SqliteDb &db;
    const QList<FieldDef> &fields;

    std::vector<Cursor::Row> rows(Query &q, int limit) const
    {
        std::vector<Cursor::Row> out;
        while (int(out.size()) < limit && q.step()) {
            Cursor::Row r;
            r.recNo = q.columnInt(0);
            r.values.reserve(fields.size());
            for (int i = 0; i < fields.size(); ++i)
                r.values.append(q.column(i + 1, fields.at(i).type));
            out.push_back(std::move(r));
        }
        return out;
    }
};

} // namespace

// Helpers that need the cursor's private state live in this local class, so the header stays small.
struct CursorOps {
    Cursor &c;
    Cursor::Impl &d;

    const Cursor::Impl::Sql &sql() const { return d.sql[c.m_restricted ? 1 : 0]; }
    const std::vector<int> &keys() const { return d.keyFields[c.m_restricted ? 1 : 0]; }

    // ROW's key in this cursor's order, bound in turn.
    void bindKey(Query &q, const Cursor::Row &row) const
    {
        for (const int f : keys())
            q.bind(row.values.at(f));
    }

    Query &bindRestriction(Query &q) const
    {
        if (c.m_restricted && d.restrictField >= 0)
            q.bind(c.m_linkValue);
        return q;
    }

    std::vector<Cursor::Row> fetch(const std::string &text, int limit, const std::function<void(Query &)> &binds = {}) const
    {
        Query q(d.db, text);
        bindRestriction(q);
        if (binds)
            binds(q);
        q.bindInt(limit); // every statement fetched here ends in "LIMIT ?"
        return Reader{d.db, c.m_fields}.rows(q, limit);
    }

    std::vector<Cursor::Row> edge(bool last, int limit) const { return fetch(last ? sql().last : sql().first, limit); }

    // Up to LIMIT records after (or before) ROW in index order, nearest first: those of ROW's key
    // with a greater (smaller) record number, then those of a greater (smaller) key. Two index
    // probes, each read straight along the index, in one read transaction (the key's held read,
    // when there is one), so they see one state of the file.
    std::vector<Cursor::Row> beside(const Cursor::Row &row, bool after, int limit) const
    {
        const Cursor::Impl::Sql &s = sql();
        auto sameKey = [&](Query &q) {
            bindKey(q, row);
            q.bindInt(row.recNo);
        };
        if (keys().empty())
            return fetch(after ? s.nextSame : s.priorSame, limit, sameKey);
        ReadTransaction transaction(d.db);
        std::vector<Cursor::Row> out = fetch(after ? s.nextSame : s.priorSame, limit, sameKey);
        if (int(out.size()) < limit) {
            std::vector<Cursor::Row> more =
                fetch(after ? s.nextBeyond : s.priorBeyond, limit - int(out.size()), [&](Query &q) { bindKey(q, row); });
            if (out.empty())
                return more;
            out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
        return out;
    }

    // A run of records after ROW for a walk.
    std::vector<Cursor::Row> ahead(const Cursor::Row &row, int limit) const { return beside(row, true, limit); }

    std::optional<Cursor::Row> byRecNo(qint64 recNo, bool restricted) const
    {
        const std::string &text = d.sql[restricted && c.m_restricted ? 1 : 0].byRecNo;
        Query q(d.db, text);
        if (restricted)
            bindRestriction(q);
        q.bindInt(recNo);
        auto rows = Reader{d.db, c.m_fields}.rows(q, 1);
        if (rows.empty())
            return std::nullopt;
        return std::move(rows.front());
    }

    // The record ROW names (its record number), found along this cursor's index by ROW's key, so
    // the moves that follow find the index pages around it already read; nothing when the record
    // is not in this cursor's set or its key is no longer ROW's.
    std::optional<Cursor::Row> byKey(const Cursor::Row &row) const
    {
        if (keys().empty())
            return std::nullopt;
        Query q(d.db, sql().byKey);
        bindRestriction(q);
        bindKey(q, row);
        q.bindInt(row.recNo);
        auto rows = Reader{d.db, c.m_fields}.rows(q, 1);
        if (rows.empty())
            return std::nullopt;
        return std::move(rows.front());
    }

    std::optional<Cursor::Row> one(std::vector<Cursor::Row> rows) const
    {
        if (rows.empty())
            return std::nullopt;
        return std::move(rows.front());
    }

    QVariant fitted(int field, const QVariant &value) const
    {
        const FieldDef &f = c.m_fields.at(field);
        switch (f.type) {
        case FieldType::Text: return fitField(value.toString(), f.width);
        case FieldType::Boolean: return value.isNull() ? QVariant() : QVariant(value.toBool());
        case FieldType::Integer: return value.isNull() ? QVariant() : QVariant(value.toLongLong());
        default: return value;
        }
    }

    Cursor::Values emptyValues() const
    {
        Cursor::Values values;
        for (int i = 0; i < c.m_fields.size(); ++i)
            values.append(fitted(i, QVariant()));
        return values;
    }

    // Writes VALUES as a new record and returns its record number.
    template <typename Values>
    qint64 insert(const Values &values)
    {
        {
            Query q(d.db, d.insert);
            for (int i = 0; i < c.m_fields.size(); ++i)
                q.bind(fitted(i, i < values.size() ? values.at(i) : QVariant()));
            q.step();
        }
        d.count = -1;
        ++writeGeneration;
        return sqlite3_last_insert_rowid(d.db.handle());
    }

    int keyWidth() const
    {
        if (keys().empty())
            return 0;
        return c.m_fields.at(keys().front()).width;
    }
};

// ---- lifecycle -----------------------------------------------------------------------------

void Cursor::open()
{
    if (active())
        return;
    if (!m_connection->isConnected())
        m_connection->connect();
    const IndexDef *index = m_def.index(m_indexName);
    if (!m_indexName.isEmpty() && !index)
        throw StoreError(m_name + QStringLiteral(": Index %1 not found").arg(m_indexName));
    QString restrictColumn;
    if (m_master && index && !index->columns.isEmpty())
        restrictColumn = index->columns.front();
    d->build(m_fields, index ? index->name : QString(), index ? index->orderColumns() : QStringList(), restrictColumn);
    d->path = tablePath();
    openTableFile(d->db, d->path, m_def, m_connection->settings().tablePassword, m_name);
    try {
        // Room for every inner page of the table and its indexes at a million records (some
        // 2 MB) beside the leaves read last: a probe then reads one leaf at most. Only pages read
        // take memory.
        d->db.exec("PRAGMA cache_size = -8192");
        ensureIndexes(d->db, m_def);
        d->counted = ensureCountTable(d->db, m_def);
    } catch (...) {
        d->db.close();
        throw;
    }
    d->count = -1;
    d->seenVersion = -1;
    invalidateView();

    CursorOps ops{*this, *d};
    m_linkApplied = false;
    m_restricted = false;
    try {
        if (m_master && m_master->active() && d->restrictField >= 0) {
            m_linkValue = m_master->fieldValue(m_master->fieldIndex(m_masterField));
            m_linkValue = ops.fitted(d->restrictField, m_linkValue);
            m_linkApplied = true;
            m_restricted = true;
        }
        m_state = State::Browse;
        beginRead();
        setCurrent(ops.one(ops.edge(false, 1)), true, false);
    } catch (...) {
        m_state = State::Inactive;
        d->db.close();
        throw;
    }
    m_viewOffset = 0;
    m_modified = false;
    notify(Event::Opened);
    if (m_current)
        scrolled();
}

void Cursor::close()
{
    if (!active())
        return;
    m_state = State::Inactive;
    m_buffer.clear();
    m_modified = false;
    d->snapshot.reset();
    d->db.close();
    setCurrent(std::nullopt, true, true);
    m_restricted = false;
    m_linkApplied = false;
    notify(Event::Closed);
}

// Moving off a record in edit or insert state keeps what was typed: a modified record is posted.
void Cursor::checkBrowseMode()
{
    if (m_state == State::Edit || m_state == State::Insert) {
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

// ---- moves ---------------------------------------------------------------------------------

void Cursor::First()
{
    requireActive();
    checkBrowseMode();
    beginRead();
    CursorOps ops{*this, *d};
    setCurrent(ops.one(ops.edge(false, 1)), true, false);
    m_viewOffset = 0;
    notify(Event::Moved);
    scrolled();
}

void Cursor::Last()
{
    requireActive();
    checkBrowseMode();
    beginRead();
    CursorOps ops{*this, *d};
    setCurrent(ops.one(ops.edge(true, 1)), false, true);
    m_viewOffset = m_viewRows - 1;
    notify(Event::Moved);
    scrolled();
}

void Cursor::Next()
{
    requireActive();
    checkBrowseMode();
    if (m_eof)
        return;
    beginRead();
    if (m_disabled == 0 && stepInView(true)) {
        notify(Event::Moved);
        scrolled();
        return;
    }
    CursorOps ops{*this, *d};
    if (d->aheadGeneration != writeGeneration || m_disabled == 0)
        d->dropAhead();
    std::optional<Row> next;
    int run = d->nextRun + 1;
    if (!d->ahead.empty()) {
        next = std::move(d->ahead.back());
        d->ahead.pop_back();
    } else if (!d->aheadReachesEnd || run == 1) {
        // A walk over the table with the controls held back (the export) reads ahead, never much
        // more than it has walked already; any other step reads one record, so it sees what
        // other programs wrote.
        const int batch = m_disabled > 0 ? std::min(run, 256) : 1;
        std::vector<Row> rows = ops.ahead(*m_current, batch);
        d->aheadReachesEnd = int(rows.size()) < batch;
        if (!rows.empty()) {
            next = std::move(rows.front());
            d->ahead.assign(std::make_move_iterator(rows.rbegin()), std::make_move_iterator(rows.rend() - 1));
        }
        d->aheadGeneration = writeGeneration;
    }
    if (next) {
        std::vector<Row> ahead = std::move(d->ahead);
        const bool reachesEnd = d->aheadReachesEnd;
        setCurrent(std::move(next), false, false);
        d->ahead = std::move(ahead);
        d->aheadReachesEnd = reachesEnd;
        d->aheadGeneration = writeGeneration;
        d->nextRun = run;
        m_viewOffset = std::min(m_viewOffset + 1, m_viewRows - 1);
    } else {
        m_eof = true;
    }
    notify(Event::Moved);
    scrolled();
}

void Cursor::Prior()
{
    requireActive();
    checkBrowseMode();
    if (m_bof)
        return;
    beginRead();
    if (m_disabled == 0 && stepInView(false)) {
        notify(Event::Moved);
        scrolled();
        return;
    }
    CursorOps ops{*this, *d};
    if (auto prior = ops.one(ops.beside(*m_current, false, 1))) {
        setCurrent(std::move(prior), false, false);
        m_viewOffset = std::max(m_viewOffset - 1, 0);
    } else {
        m_bof = true;
    }
    notify(Event::Moved);
    scrolled();
}

// A step that the grid's view serves: to a record the view shows, taken from it; or across the
// view's edge, when the view is a full window, fetching only the row that scrolls in. The view
// then stands as a rebuild around the new record would leave it. False when the view cannot
// serve the step; true also when the step is refused at the end (Eof or Bof set).
bool Cursor::stepInView(bool forward)
{
    if (!m_viewValid || m_viewCurrent < 0 || m_state != State::Browse || !d->currentFresh || !m_current
        || m_view[std::size_t(m_viewCurrent)].recNo != m_current->recNo)
        return false;
    const int n = int(m_view.size());
    const int target = m_viewCurrent + (forward ? 1 : -1);
    std::vector<Row> view = std::move(m_view);
    if (target >= 0 && target < n) {
        Row row = view[std::size_t(target)];
        setCurrent(std::move(row), false, false);
        m_view = std::move(view);
        m_viewCurrent = m_viewOffset = m_viewAsked = target;
        m_viewValid = true;
        return true;
    }
    if (n < m_viewRows) {
        m_view = std::move(view);
        return false; // the whole set is in view: a plain step finds the end
    }
    CursorOps ops{*this, *d};
    std::optional<Row> next = ops.one(ops.beside(*m_current, forward, 1));
    if (!next) {
        m_view = std::move(view);
        (forward ? m_eof : m_bof) = true;
        return true;
    }
    if (forward) {
        view.erase(view.begin());
        view.push_back(*next);
    } else {
        view.pop_back();
        view.insert(view.begin(), *next);
    }
    setCurrent(std::move(next), false, false);
    m_view = std::move(view);
    m_viewCurrent = m_viewOffset = m_viewAsked = forward ? n - 1 : 0;
    m_viewValid = true;
    return true;
}

bool Cursor::Eof() const
{
    requireActive();
    return m_eof;
}

bool Cursor::Bof() const
{
    requireActive();
    return m_bof;
}

void Cursor::FindNearest(const QString &value)
{
    requireActive();
    checkBrowseMode();
    beginRead();
    CursorOps ops{*this, *d};
    if (!ops.keys().empty()) {
        const QString key = fitField(value, ops.keyWidth());
        std::optional<Row> found = ops.one(ops.fetch(ops.sql().nearest, 1, [&](Query &q) { q.bindText(key); }));
        if (!found)
            found = ops.one(ops.edge(true, 1));
        if (found) {
            setCurrent(std::move(found), false, false);
            m_viewOffset = (m_viewRows - 1) / 2;
            d->nearestValid = true;
            d->nearestKey = key;
        } else {
            // The set is empty now (others may have deleted its last records): the cursor must
            // not go on standing on a record that is gone.
            setCurrent(std::nullopt, true, true);
        }
    }
    notify(Event::Moved);
    scrolled();
}

bool Cursor::FindKey(const QString &value)
{
    requireActive();
    checkBrowseMode();
    beginRead();
    CursorOps ops{*this, *d};
    if (!ops.keys().empty()) {
        const QString key = fitField(value, ops.keyWidth());
        std::optional<Row> found;
        if (d->nearestValid && d->currentFresh && m_current && d->nearestKey == key) {
            // FindNearest just stood on the first record whose key is >= KEY: the first record
            // of KEY when there is one, so it answers without another probe.
            if (m_current->values.at(ops.keys().front()).toString() == key)
                found = *m_current;
        } else {
            found = ops.one(ops.fetch(ops.sql().exact, 1, [&](Query &q) { q.bindText(key); }));
        }
        if (found) {
            setCurrent(std::move(found), false, false);
            m_viewOffset = (m_viewRows - 1) / 2;
            notify(Event::Moved);
            scrolled();
            return true;
        }
    }
    if (m_eof)
        Last();
    else if (m_bof)
        First();
    return false;
}

void Cursor::GotoCurrent(Cursor &other)
{
    requireActive();
    other.requireActive();
    if (tablePath().compare(other.tablePath(), Qt::CaseInsensitive) != 0
        || m_def.sqlTable.compare(other.m_def.sqlTable, Qt::CaseInsensitive) != 0)
        throw StoreError(kTablesNotSame);
    checkBrowseMode();
    beginRead();
    CursorOps ops{*this, *d};
    const int centre = (m_viewRows - 1) / 2;
    if (m_current && d->currentFresh && other.m_current && m_current->recNo == other.m_current->recNo
        && m_current->values == other.m_current->values) {
        // Already on that record, and nothing was written since it was read: the record and a
        // view centred on it stand as they are.
        const bool keepView = m_viewValid && m_viewAsked == centre;
        std::vector<Row> view = keepView ? std::move(m_view) : std::vector<Row>();
        const int viewCurrent = m_viewCurrent;
        Row row = *m_current;
        setCurrent(std::move(row), false, false);
        m_viewOffset = centre;
        if (keepView) {
            m_view = std::move(view);
            m_viewCurrent = viewCurrent;
            m_viewOffset = viewCurrent;
            m_viewValid = true;
            m_viewAsked = centre;
        }
        notify(Event::Rebuilt);
        scrolled();
        return;
    }
    std::optional<Row> row;
    if (other.m_current && other.m_fields.size() == m_fields.size())
        row = ops.byKey(*other.m_current);
    if (!row && other.m_current)
        row = ops.byRecNo(other.m_current->recNo, true);
    if (!row)
        row = ops.one(ops.edge(true, 1));
    if (!row)
        throw StoreError(kRecordNotFound);
    setCurrent(std::move(row), false, false);
    m_viewOffset = centre;
    notify(Event::Rebuilt);
    scrolled();
}

bool Cursor::isEmpty() const
{
    requireActive();
    return !m_current;
}

bool Cursor::hasRecords() const
{
    requireActive();
    beginRead();
    Query q(d->db, d->anyRecord);
    return q.step();
}

qint64 Cursor::RecordCount() const
{
    requireActive();
    beginRead();
    if (d->counted) {
        if (const auto n = readCount(d->db, m_def))
            return *n;
    }
    // A file that cannot be given a count table (read-only): counted once, again only when
    // something was written since.
    if (d->count < 0) {
        Query q(d->db, d->countAll);
        d->count = q.step() ? q.columnInt(0) : 0;
    }
    return d->count;
}

qint64 Cursor::recNo() const
{
    requireActive();
    return m_current ? m_current->recNo : 0;
}

// ---- editing -------------------------------------------------------------------------------

void Cursor::AppendRecord(const QVector<QVariant> &values)
{
    requireActive();
    checkBrowseMode();
    CursorOps ops{*this, *d};
    const qint64 recNo = ops.insert(values);
    beginRead();
    setCurrent(ops.byRecNo(recNo, false), false, false);
    notify(Event::Rebuilt);
}

void Cursor::Edit()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    beginRead();
    CursorOps ops{*this, *d};
    if (!m_current) {
        m_buffer = ops.emptyValues();
        m_state = State::Insert;
    } else {
        auto fresh = ops.byRecNo(m_current->recNo, false);
        if (!fresh)
            throw StoreError(m_name + QStringLiteral(": ") + kRecordNotFound);
        m_current = *fresh;
        m_buffer = fresh->values;
        m_state = State::Edit;
    }
    m_modified = false;
    invalidateView();
}

void Cursor::Post()
{
    requireActive();
    if (m_state == State::Browse)
        return;
    CursorOps ops{*this, *d};
    qint64 recNo = 0;
    if (m_state == State::Insert) {
        recNo = ops.insert(m_buffer);
    } else {
        recNo = m_current->recNo;
        {
            Query q(d->db, d->update);
            for (int i = 0; i < m_fields.size(); ++i)
                q.bind(ops.fitted(i, m_buffer.at(i)));
            q.bindInt(recNo);
            q.step();
        }
        ++writeGeneration;
        if (sqlite3_changes(d->db.handle()) == 0)
            throw StoreError(m_name + QStringLiteral(": ") + kRecordNotFound);
        d->count = -1;
    }
    m_state = State::Browse;
    m_buffer.clear();
    m_modified = false;
    beginRead();
    setCurrent(ops.byRecNo(recNo, false), false, false);
    notify(Event::Rebuilt);
}

void Cursor::Cancel()
{
    requireActive();
    if (m_state == State::Browse)
        return;
    m_state = State::Browse;
    m_buffer.clear();
    m_modified = false;
    invalidateView();
    notify(Event::Rebuilt);
}

void Cursor::Delete()
{
    requireActive();
    if (m_state == State::Insert) {
        Cancel();
        return;
    }
    if (m_state == State::Edit)
        Cancel();
    if (!m_current)
        throw StoreError(kEmptyDataSet);
    {
        Query q(d->db, d->remove);
        q.bindInt(m_current->recNo);
        q.step();
    }
    ++writeGeneration;
    d->count = -1;
    beginRead();
    CursorOps ops{*this, *d};
    std::optional<Row> row = ops.one(ops.beside(*m_current, true, 1));
    if (!row)
        row = ops.one(ops.edge(true, 1));
    setCurrent(std::move(row), false, false);
    notify(Event::Rebuilt);
    scrolled();
}

void Cursor::Refresh()
{
    requireActive();
    checkBrowseMode();
    beginRead();
    CursorOps ops{*this, *d};
    d->count = -1;
    std::optional<Row> row;
    if (m_current) {
        row = ops.byRecNo(m_current->recNo, true);
        if (!row)
            row = ops.one(ops.beside(*m_current, true, 1));
        if (!row)
            row = ops.one(ops.edge(true, 1));
    } else {
        row = ops.one(ops.edge(false, 1));
    }
    // Other records may stand before or after it now: the next move looks again.
    setCurrent(std::move(row), false, false);
    notify(Event::Rebuilt);
}

// ---- fields --------------------------------------------------------------------------------

int Cursor::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const Cursor::Values *Cursor::shownValues() const
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        return &m_buffer;
    return m_current ? &m_current->values : nullptr;
}

QVariant Cursor::fieldValue(int index) const
{
    if (const Values *values = shownValues())
        return values->value(index);
    return m_fields.at(index).type == FieldType::Text ? QVariant(QString()) : QVariant();
}

QString Cursor::fieldText(int index) const
{
    const Values *values = shownValues();
    if (values && index >= 0 && index < values->size()) {
        const QVariant &value = values->at(index);
        if (value.metaType().id() == QMetaType::QString) // a text field: no conversion
            return *static_cast<const QString *>(value.constData());
        return value.toString();
    }
    return QString();
}

void Cursor::setFieldValue(int index, const QVariant &value)
{
    requireActive();
    if (m_state != State::Edit && m_state != State::Insert)
        throw StoreError(m_name + QStringLiteral(": ") + kNotEditing);
    m_buffer[index] = CursorOps{*this, *d}.fitted(index, value);
    m_modified = true;
    invalidateView();
    notify(Event::FieldChanged, index);
}

void Cursor::setFieldText(int index, const QString &text)
{
    setFieldValue(index, text);
}

void Cursor::setFieldAnsi(int index, const QByteArray &text)
{
    setFieldValue(index, fromCp1252(text));
}

// ---- the master link -----------------------------------------------------------------------

void Cursor::applyLink(bool masterClosed)
{
    CursorOps ops{*this, *d};
    if (masterClosed || !m_master->active()) {
        if (!m_restricted)
            return;
        m_restricted = false;
        m_linkApplied = false;
    } else {
        const QVariant value = ops.fitted(d->restrictField, m_master->fieldValue(m_master->fieldIndex(m_masterField)));
        if (m_linkApplied && value == m_linkValue)
            return;
        m_linkValue = value;
        m_linkApplied = true;
        m_restricted = true;
    }
    if (m_state == State::Edit || m_state == State::Insert)
        Cancel();
    beginRead();
    // The first record together with the rows its grid shows below it.
    std::vector<Row> rows = ops.edge(false, m_viewRows);
    setCurrent(rows.empty() ? std::nullopt : std::optional<Row>(rows.front()), true, false);
    m_viewOffset = 0;
    m_view = std::move(rows);
    m_viewCurrent = m_view.empty() ? -1 : 0;
    m_viewValid = true;
    m_viewAsked = 0;
    notify(Event::Rebuilt);
    scrolled();
}


// ---- the view ------------------------------------------------------------------------------

const std::vector<Cursor::Row> &Cursor::view() const
{
    if (m_viewValid)
        return m_view;
    if (active())
        beginRead();
    const int asked = m_viewOffset;
    std::vector<Row> rows;
    int current = -1;
    if (active() && m_current) {
        CursorOps ops{const_cast<Cursor &>(*this), *d};
        const int spare = m_viewRows - 1;
        // As many rows above as the offset asks for, the rest below; more above only when too
        // few follow.
        const int wantAbove = std::min(m_viewOffset, spare);
        std::vector<Row> before = wantAbove ? ops.beside(*m_current, false, wantAbove) : std::vector<Row>();
        const int wantBelow = spare - int(before.size());
        std::vector<Row> after = wantBelow ? ops.beside(*m_current, true, wantBelow) : std::vector<Row>();
        if (int(before.size()) == wantAbove && int(before.size() + after.size()) < spare)
            before = ops.beside(*m_current, false, spare - int(after.size()));
        for (auto it = before.rbegin(); it != before.rend(); ++it)
            rows.push_back(std::move(*it));
        Row row = *m_current;
        if (m_state == State::Edit || m_state == State::Insert)
            row.values = m_buffer;
        current = int(rows.size());
        rows.push_back(std::move(row));
        std::move(after.begin(), after.end(), std::back_inserter(rows));
    }
    // Kept only once every fetch succeeded: a failed one is tried again at the next call.
    m_view = std::move(rows);
    m_viewCurrent = current;
    if (current >= 0)
        m_viewOffset = current;
    m_viewValid = true;
    m_viewAsked = asked;
    return m_view;
}

void Cursor::moveToRecord(qint64 recNo, int viewRow)
{
    requireActive();
    if (m_current && m_current->recNo == recNo)
        return;
    checkBrowseMode();
    beginRead();
    CursorOps ops{*this, *d};
    auto target = ops.byRecNo(recNo, true);
    if (!target)
        return;
    setCurrent(std::move(target), false, false);
    m_viewOffset = std::clamp(viewRow, 0, m_viewRows - 1);
    notify(Event::Moved);
    scrolled();
}

int Cursor::viewCurrent() const
{
    view();
    return m_viewCurrent;
}

} // namespace korvan
