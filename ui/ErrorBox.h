#pragma once

#include <QString>

#include <functional>

namespace korvan {

// The application's error box: an error icon, the program file's name without extension as
// caption, and the message with "." appended when its last character's code is above that of ".".
// Every error that leaves a handler ends there, and the program goes on.
class ErrorBox {
public:
    static QString textFor(const QString &message);
    static void show(const QString &message);
    // Runs HANDLER; an error it throws is shown in the error box instead of leaving it.
    static void guard(const std::function<void()> &handler);
    // Tests capture the box instead of showing it: (caption, text).
    static void setPresenter(std::function<void(const QString &, const QString &)> presenter);
};

// The system beep: the desktop sound theme's bell, else the toolkit's beep. Tests put a hook in
// its place and count it.
void messageBeep();
void setBeepHook(std::function<void()> hook);

} // namespace korvan
