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
#include <QPaintEvent>
#include <QPainter>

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
    chooseLineDrawing();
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

void DBGrid::setQuickLines(bool on)
{
    m_quickLines = on;
    chooseLineDrawing();
}

// The table keeps its one-pixel gaps between cells but draws its lines with no pen, and
// paintEvent fills them in; for a style that wants lines along the top and left edges too, the
// table draws its lines itself.
void DBGrid::chooseLineDrawing()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    m_fillLines = m_quickLines && !style()->styleHint(QStyle::SH_Table_AlwaysDrawLeftTopGridLines, &option, this);
    const Qt::PenStyle pen = m_fillLines ? Qt::NoPen : Qt::SolidLine;
    if (gridStyle() != pen)
        setGridStyle(pen);
}

void DBGrid::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (m_fillLines && showGrid())
        fillGridLines(event->region());
}

// The table draws its lines one pixel wide in the style's grid colour with a line-drawing routine
// that blends pixel by pixel; the same lines, each a one-pixel-wide rectangle, are filled a row
// of pixels at a time. Per part of the region being painted, cut to the table's extent: a line
// under each row and one beside each column (on its right, or its left when right to left).
void DBGrid::fillGridLines(const QRegion &region)
{
    const QHeaderView *rows = verticalHeader();
    const QHeaderView *columns = horizontalHeader();
    if (columns->count() == 0 || rows->count() == 0 || !itemDelegate())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor colour(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const bool rightToLeft = isRightToLeft();
    const int right = columns->length() - columns->offset() - (rightToLeft ? 0 : 1);
    const int bottom = rows->length() - rows->offset() - 1;
    QPainter painter(viewport());
    const auto horizontal = [&](int left, int right, int y) { painter.fillRect(QRect(QPoint(left, y), QPoint(right, y)), colour); };
    const auto vertical = [&](int x, int top, int bottom) { painter.fillRect(QRect(QPoint(x, top), QPoint(x, bottom)), colour); };
    for (QRect dirty : region) {
        dirty.setBottom(std::min(dirty.bottom(), bottom));
        if (rightToLeft)
            dirty.setLeft(std::max(dirty.left(), viewport()->width() - right));
        else
            dirty.setRight(std::min(dirty.right(), right));
        // A part wholly beyond the table's edge (columns narrower than the grid) has no lines;
        // turned inside out, it would fill lines into the parts beside it.
        if (!dirty.isValid())
            continue;
        int firstColumn = columns->visualIndexAt(dirty.left());
        int lastColumn = columns->visualIndexAt(dirty.right());
        if (rightToLeft)
            std::swap(firstColumn, lastColumn);
        if (firstColumn == -1)
            firstColumn = 0;
        if (lastColumn == -1)
            lastColumn = columns->count() - 1;
        int lastRow = rows->visualIndexAt(dirty.bottom());
        if (lastRow == -1)
            lastRow = rows->count() - 1;
        const int firstRow = rows->visualIndexAt(dirty.top());
        if (firstRow == -1 || firstRow > lastRow)
            continue;
        for (int visual = firstRow; visual <= lastRow; ++visual) {
            const int row = rows->logicalIndex(visual);
            if (!rows->isSectionHidden(row))
                horizontal(dirty.left(), dirty.right(), rowViewportPosition(row) + rowHeight(row) - 1);
        }
        for (int visual = firstColumn; visual <= lastColumn; ++visual) {
            const int column = columns->logicalIndex(visual);
            if (!columns->isSectionHidden(column))
                vertical(columnViewportPosition(column) + (rightToLeft ? 0 : columnWidth(column) - 1), dirty.top(), dirty.bottom());
        }
    }
}

void DBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        chooseLineDrawing();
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
