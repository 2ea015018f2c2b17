#pragma once

#include <QLineEdit>

namespace korvan {

// A single-line edit that turns every letter the user types, pastes or drops into upper case
// (one character for one). Text the
// program puts in stays as it is, so a record's note is stored back unchanged. No length limit.
// While hidden it keeps its text without laying it out for display (a hidden editor that follows
// every move of a cursor would otherwise shape text nobody sees); shown, it looks as always.
class UpperEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit UpperEdit(QWidget *parent = nullptr);

    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace korvan
