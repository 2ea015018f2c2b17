#include "UpperEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace korvan {

UpperEdit::UpperEdit(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(32767);
    setContextMenuPolicy(Qt::NoContextMenu); // pasting goes through the keys below
}

void UpperEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        if (!isReadOnly())
            insert(QGuiApplication::clipboard()->text().toUpper());
        event->accept();
        return;
    }
    const QString upper = event->text().toUpper();
    if (upper != event->text()) {
        QKeyEvent shifted(event->type(), event->key(), event->modifiers(), upper, event->isAutoRepeat(), ushort(event->count()));
        QLineEdit::keyPressEvent(&shifted);
        event->setAccepted(shifted.isAccepted());
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void UpperEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (event->commitString() != event->commitString().toUpper()) {
        QInputMethodEvent upper(event->preeditString(), event->attributes());
        upper.setCommitString(event->commitString().toUpper(), event->replacementStart(), event->replacementLength());
        QLineEdit::inputMethodEvent(&upper);
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

} // namespace korvan
