#pragma once

#include <QLineEdit>

namespace korvan {

// A single-line edit that turns every letter the user types or pastes into upper case. Text the
// program puts in stays as it is, so a record's note is stored back unchanged. No length limit.
class UpperEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit UpperEdit(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
};

} // namespace korvan
