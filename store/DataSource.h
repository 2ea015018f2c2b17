#pragma once

#include <QObject>

namespace korvan {

class Cursor;

// Binds a cursor to the controls that show it: it turns the cursor's events into Qt signals.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(Cursor *cursor, QObject *parent = nullptr);
    ~DataSource() override;
    Cursor *dataSet() const { return m_cursor; }

signals:
    // The current record moved (the rows around it may have changed too).
    void recordChanged();
    // The view was rebuilt: records written, the cursor opened, closed or relinked.
    void dataSetChanged();

private:
    Cursor *m_cursor;
    int m_listener;
};

} // namespace korvan
