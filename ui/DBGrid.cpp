#include "DBGrid.h"

#include "CellImageCache.h"
#include "Cursor.h"
#include "DataSource.h"
#include "ErrorBox.h"
#include "PictureCacheStyle.h"
#include "SqliteDb.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace korvan {

DBGrid::DBGrid(QWidget *parent) : QTableView(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setShowGrid(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setTabKeyNavigation(false);
    setWordWrap(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAutoScroll(false);
    setItemDelegate(new CellImageCache(this));
    PictureCacheStyle::use({this});
}

void DBGrid::setDataSource(DataSource *source, const QList<GridColumn> &columns)
{
    m_model = new GridModel(source, columns, this);
    setModel(m_model);
    updateViewRows();
    stretchColumns();
}

int DBGrid::visibleRows() const
{
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    return std::max(1, viewport()->height() / rowHeight);
}

void DBGrid::updateViewRows()
{
    if (!m_model || !m_model->source())
        return;
    m_model->source()->dataSet()->setViewRows(visibleRows());
    m_model->refresh();
}

void DBGrid::stretchColumns()
{
    if (!m_model)
        return;
    const QList<GridColumn> &columns = m_model->columns();
    int total = 0;
    for (const GridColumn &c : columns)
        total += c.designWidth;
    const int inner = viewport()->width();
    int used = 0;
    for (int i = 0; i < columns.size(); ++i) {
        const bool last = i == columns.size() - 1;
        const int width = last ? std::max(0, inner - used) : inner * columns.at(i).designWidth / std::max(1, total);
        setColumnWidth(i, width);
        used += width;
    }
}

void DBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Rows as high as the font needs; the number of rows that fit follows.
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
        updateViewRows();
    }
}

void DBGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    updateViewRows();
    stretchColumns();
}

void DBGrid::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    m_pressed = false;
    if (event->button() != Qt::LeftButton || !m_model)
        return;
    const int row = rowAt(event->position().toPoint().y());
    if (row < 0)
        return;
    m_pressed = true;
    SqliteDb::endHeldReads(); // a click reads what others wrote meanwhile
    // The record the user saw in that row, even if the cursor moved since the rows were drawn.
    ErrorBox::guard([&] {
        if (DataSource *source = m_model->source())
            source->dataSet()->moveToRecord(m_model->recNoAt(row), row);
    });
}

void DBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    const QPoint p = event->position().toPoint();
    const int column = columnAt(p.x());
    if (rowAt(p.y()) >= 0 && column >= 0 && rect().contains(p))
        emit cellClick(column);
}

void DBGrid::mouseMoveEvent(QMouseEvent *) {}

void DBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    // Read-only: typing changes nothing; the arrow keys step the cursor, never past its ends.
    if (!m_model || !m_model->source())
        return;
    Cursor *cursor = m_model->source()->dataSet();
    switch (event->key()) {
    case Qt::Key_Down:
        ErrorBox::guard([&] {
            if (cursor->active())
                cursor->Next();
        });
        break;
    case Qt::Key_Up:
        ErrorBox::guard([&] {
            if (cursor->active())
                cursor->Prior();
        });
        break;
    default:
        break;
    }
    event->accept();
}

bool DBGrid::focusNextPrevChild(bool)
{
    return false; // the grid keeps the focus on Tab
}

} // namespace korvan
