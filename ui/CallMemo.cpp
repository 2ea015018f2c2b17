/*
 * Keeps the lines in a list and copies them into the text document only when the control is
 * visible. m_documentStale marks the document as behind the list. m_filling hides the control's
 * own setPlainText from the textChanged handler.
 */
#include "CallMemo.h"

namespace korvan {

CallMemo::CallMemo(const QString &text, QWidget *parent) : QPlainTextEdit(text, parent), m_lines(text.split(u'\n'))
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // While the document is stale its text is older than m_lines and must not overwrite them.
        if (!m_filling && !m_documentStale)
            m_lines = toPlainText().split(u'\n');
    });
}

void CallMemo::setLines(const QStringList &lines)
{
    // An equal list leaves the document as it is and does not mark it stale.
    if (lines == m_lines)
        return;
    m_lines = lines;
    m_documentStale = true;
    if (isVisible())
        fillDocument();
}

void CallMemo::showEvent(QShowEvent *event)
{
    fillDocument();
    QPlainTextEdit::showEvent(event);
}

void CallMemo::fillDocument()
{
    if (!m_documentStale)
        return;
    m_documentStale = false;
    m_filling = true;
    setPlainText(m_lines.join(u'\n'));
    m_filling = false;
}

} // namespace korvan
