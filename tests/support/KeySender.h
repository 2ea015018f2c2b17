#pragma once

#include <QApplication>
#include <QTest>

namespace korvan::test {

// Presses KEY where the user's key would go: to the control that has the focus.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QTest::keyClick(target, key, modifiers);
}

// Types TEXT into the focused control.
inline void type(const QString &text)
{
    QWidget *target = QApplication::focusWidget();
    QTest::keyClicks(target, text);
}

} // namespace korvan::test
