#include "UpperEdit.h"

#include "PictureCacheStyle.h"
#include "Text8.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace korvan {

UpperEdit::UpperEdit(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(32767);
    setContextMenuPolicy(Qt::NoContextMenu); // pasting goes through the keys below
    PictureCacheStyle::use({this});
}

void UpperEdit::setVisible(bool visible)
{
    // No echo while hidden: the text stays, only its display (an empty one) is laid out. Hiding
    // also ends the editing (cursor, selection, undo), as the next text put in would.
    if (visible)
        setEchoMode(QLineEdit::Normal);
    QLineEdit::setVisible(visible);
    if (!visible && echoMode() != QLineEdit::NoEcho) {
        setText(text());
        setEchoMode(QLineEdit::NoEcho);
    }
}

void UpperEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        if (!isReadOnly())
            insert(upperEachLetter(QGuiApplication::clipboard()->text()));
        event->accept();
        return;
    }
    const QString upper = upperEachLetter(event->text());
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
    const QString commit = upperEachLetter(event->commitString());
    if (event->commitString() != commit) {
        QInputMethodEvent upper(event->preeditString(), event->attributes());
        upper.setCommitString(commit, event->replacementStart(), event->replacementLength());
        QLineEdit::inputMethodEvent(&upper);
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

// Dropped text, upper-cased like typed text, at the place it is dropped on.
void UpperEdit::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasText() || isReadOnly()) {
        QLineEdit::dropEvent(event);
        return;
    }
    QMimeData upper;
    upper.setText(upperEachLetter(event->mimeData()->text()));
    QDropEvent shifted(event->position(), event->possibleActions(), &upper, event->buttons(), event->modifiers(), event->type());
    shifted.setDropAction(event->dropAction()); // a move inside the edit stays a move
    QLineEdit::dropEvent(&shifted);
    event->setDropAction(shifted.dropAction());
    event->setAccepted(shifted.isAccepted());
}

// The middle button pastes the selection on X11: upper-cased like the Paste key.
void UpperEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        if (!isReadOnly()) {
            deselect();
            setCursorPosition(cursorPositionAt(event->position().toPoint()));
            insert(upperEachLetter(clipboard->text(QClipboard::Selection)));
        }
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

} // namespace korvan
