#pragma once

#include "GridModel.h"

#include <QTableView>

namespace korvan {

// A data-bound grid: no header row, no indicator column, no scroll bars, lines between cells,
// read-only. Its columns fill the inner width in proportion to their design widths, the last one
// taking the rest. A left-button press on a row makes that record the cursor's current record;
// the release over a data cell raises cellClick. The cursor's view has as many rows as fit.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);

    void setDataSource(DataSource *source, const QList<GridColumn> &columns);
    GridModel *gridModel() const { return m_model; }
    // The number of whole rows that fit.
    int visibleRows() const;
    // On (the default), the lines between cells are filled in as rectangles, the same pixels as
    // the table's own line drawing at a tenth of its cost; off, the table draws them, as it does
    // for a style that wants lines along the edges too.
    void setQuickLines(bool on);

signals:
    void cellClick(int column);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void stretchColumns();
    void updateViewRows();
    void chooseLineDrawing();
    void fillGridLines(const QRegion &region);

    GridModel *m_model = nullptr;
    bool m_pressed = false;
    bool m_quickLines = true;
    bool m_fillLines = false;
};

} // namespace korvan
