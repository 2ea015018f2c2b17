/*
 * Relays a cursor's events as Qt signals: a move becomes recordChanged, every other event
 * dataSetChanged.
 */
#include "DataSource.h"

#include "Cursor.h"

namespace korvan {

DataSource::DataSource(Cursor *cursor, QObject *parent) : QObject(parent), m_cursor(cursor)
{
    m_listener = m_cursor->addListener([this](Cursor::Event event, int) {
        if (event == Cursor::Event::Moved)
            emit recordChanged();
        else
            emit dataSetChanged();
    });
}

DataSource::~DataSource()
{
    // The cursor must outlive this source, since the destructor calls into it.
    m_cursor->removeListener(m_listener);
}

} // namespace korvan
