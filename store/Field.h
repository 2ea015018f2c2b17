#pragma once

#include "Cursor.h"

namespace korvan {

// A field object of a cursor ("mgr1tRUFZEICHEN"): reads and assigns one field of the current record.
class Field {
public:
    Field(Cursor *cursor, const QString &name) : m_cursor(cursor), m_index(cursor->fieldIndex(name)) {}

    QString name() const { return m_cursor->field(m_index).name; }
    QString AsString() const { return m_cursor->fieldText(m_index); }
    void setAsString(const QString &text) { m_cursor->setFieldText(m_index, text); }
    void setAsAnsiString(const QByteArray &text) { m_cursor->setFieldAnsi(m_index, text); }
    int index() const { return m_index; }

private:
    Cursor *m_cursor;
    int m_index;
};

} // namespace korvan
