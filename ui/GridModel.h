#pragma once

#include "DataSource.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <vector>

namespace korvan {



struct GridColumn {
    QString field;
    int designWidth;
};

// The rows a data-bound grid shows: the cursor's view around its current record, nothing more.
// Cursor events mark the rows stale; they are fetched again once per turn of the event loop (or
// at once through refresh()), so a burst of moves costs one fetch. A closed cursor shows no rows.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    GridModel(DataSource *source, QList<GridColumn> columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Columns are named for screen readers (Call, Manager, Note, Date); the grid hides its header.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The name a column of FIELD goes by: "Call" for RUFZEICHEN, "Manager", "Note", "Date".
    static QString columnTitle(const QString &field);
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QList<GridColumn> &columns() const { return m_columns; }
    // The data source, or null once the data module is gone.
    DataSource *source() const { return m_source.data(); }
    // The row of the cursor's current record, -1 when there is none.
    int currentRow() const { return m_current; }
    // The record number shown in ROW.
    qint64 recNoAt(int row) const { return m_recNos.value(row); }
    // Brings the rows up to date with the cursor now.
    void refresh();
    bool isStale() const { return m_stale; }

private:
    void markStale();

    QPointer<DataSource> m_source;
    QList<GridColumn> m_columns;
    std::vector<QStringList> m_rows;
    QList<qint64> m_recNos;
    int m_current = -1;
    bool m_stale = false;
};

} // namespace korvan
