#pragma once

#include <QLineEdit>
#include <QValidator>

namespace korvan {

// A single-line edit that turns every letter typed or pasted into upper case. No length limit.
class UpperEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit UpperEdit(QWidget *parent = nullptr) : QLineEdit(parent)
    {
        setValidator(new Upper(this));
        setMaxLength(32767);
    }

private:
    class Upper : public QValidator {
    public:
        using QValidator::QValidator;
        State validate(QString &input, int &) const override
        {
            input = input.toUpper();
            return Acceptable;
        }
    };
};

} // namespace korvan
