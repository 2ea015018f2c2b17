/*
 * Holds a snapshot of the cursor's view as rows of display texts, their record numbers and the
 * current row. Source signals only set a stale flag and queue refresh(), so a burst of changes is
 * handled in one pass. refresh() rebuilds the snapshot, reports rows added or removed at the end,
 * then announces changed rows in contiguous ranges. data() reads the snapshot alone and never
 * reaches the cursor.
 */
#include "GridModel.h"

#include "Cursor.h"
#include "DataSource.h"

#include <QApplication>
#include <QHash>
#include <QPalette>

namespace korvan {

GridModel::GridModel(DataSource *source, QList<GridColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_source(source), m_columns(std::move(columns))
{
    // Both signals only mark the rows stale; the fetch happens later in refresh().
    connect(source, &DataSource::recordChanged, this, &GridModel::markStale);
    connect(source, &DataSource::dataSetChanged, this, &GridModel::markStale);
    refresh();
}

QString GridModel::columnTitle(const QString &field)
{
    static const QHash<QString, QString> titles{{QStringLiteral("RUFZEICHEN"), QStringLiteral("Call")},
                                                {QStringLiteral("MANAGER"), QStringLiteral("Manager")},
                                                {QStringLiteral("HINWEIS"), QStringLiteral("Note")},
                                                {QStringLiteral("date"), QStringLiteral("Date")}};
    // A field with no entry keeps its own name as its title.
    return titles.value(field, field);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections out of range are left to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return columnTitle(m_columns.at(section).field);
    return {};
}

void GridModel::markStale()
{
    // While a refresh is already queued, further changes add nothing, so many signals in one turn
    // cost one fetch.
    if (m_stale)
        return;
    m_stale = true;
    QMetaObject::invokeMethod(this, &GridModel::refresh, Qt::QueuedConnection);
}

void GridModel::refresh()
{
    // Cleared first, so a change signalled during this fetch queues another refresh.
    m_stale = false;
    // m_source is a QPointer, so a source that has been destroyed yields no cursor and the grid
    // shows no rows.
    Cursor *cursor = m_source ? m_source->dataSet() : nullptr;
    std::vector<QStringList> rows;
    QList<qint64> recNos;
    int current = -1;
    if (cursor && cursor->active()) {
        QList<int> fields;
        for (const GridColumn &c : m_columns)
            fields.append(cursor->fieldIndex(c.field));
        for (const Cursor::Row &row : cursor->view()) {
            QStringList texts;
            for (const int f : fields)
                texts.append(f >= 0 ? row.values.value(f).toString() : QString());
            rows.push_back(std::move(texts));
            recNos.append(row.recNo);
        }
        current = cursor->viewCurrent();
    }
    const int before = int(m_rows.size());
    const int after = int(rows.size());
    const int oldCurrent = m_current;
    // The rows whose texts or mark changed; only they are painted again.
    std::vector<bool> changed(std::size_t(std::min(before, after)), false);
    for (std::size_t i = 0; i < changed.size(); ++i)
        changed[i] = m_rows[i] != rows[i] || int(i) == oldCurrent || int(i) == current;
    if (after > before) {
        // Rows are only ever added or removed at the end, and the members change between begin and
        // end as the model protocol requires.
        beginInsertRows({}, before, after - 1);
        m_rows = std::move(rows);
        m_current = current;
        m_recNos = recNos;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_rows = std::move(rows);
        m_current = current;
        m_recNos = recNos;
        endRemoveRows();
    } else {
        m_rows = std::move(rows);
        m_current = current;
        m_recNos = recNos;
    }
    // Changed rows are reported in contiguous runs: flags F,T,T,F,T give dataChanged for rows 1–2
    // and for row 4.
    for (std::size_t i = 0; i < changed.size();) {
        if (!changed[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end + 1 < changed.size() && changed[end + 1])
            ++end;
        emit dataChanged(index(int(i), 0), index(int(end), columnCount() - 1));
        i = end + 1;
    }
    if (after > before) // rows that came in
        emit dataChanged(index(before, 0), index(after - 1, columnCount() - 1));
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no item has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    // The index is range-checked, since the view may still hold indexes from before a shrink.
    if (!index.isValid() || index.row() >= int(m_rows.size()) || index.column() >= m_columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_rows[index.row()].value(index.column());
    case Qt::BackgroundRole:
        // The current record stays marked also while another control has the focus.
        if (index.row() == m_current)
            return QApplication::palette().brush(QPalette::Active, QPalette::Highlight);
        return {};
    case Qt::ForegroundRole:
        if (index.row() == m_current)
            return QApplication::palette().brush(QPalette::Active, QPalette::HighlightedText);
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled; // read-only: never editable, never selectable
}

} // namespace korvan
