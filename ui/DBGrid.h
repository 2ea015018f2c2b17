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

private:
    void stretchColumns();
    void updateViewRows();

    GridModel *m_model = nullptr;
    bool m_pressed = false;
};

} // namespace korvan
