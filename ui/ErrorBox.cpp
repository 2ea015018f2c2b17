/*
 * Shows error messages and plays the beep, each through a replaceable function held in a
 * function-local static. When neither is set, the code shows a modal message box, or rings the
 * desktop bell and falls back to QApplication::beep.
 */
#include "ErrorBox.h"

#include "DesktopBell.h"
#include "StoreError.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace korvan {

namespace {

std::function<void(const QString &, const QString &)> &presenter()
{
    static std::function<void(const QString &, const QString &)> p;
    return p;
}

std::function<void()> &beepHook()
{
    static std::function<void()> hook;
    return hook;
}

QString caption()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

} // namespace

QString ErrorBox::textFor(const QString &message)
{
    // "." is U+002E, so "Failed" becomes "Failed.", while "Done!", "(x)" and an empty message stay
    // as they are.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void ErrorBox::show(const QString &message)
{
    const QString text = textFor(message);
    if (presenter()) {
        presenter()(caption(), text);
        return;
    }
    // exec blocks until the box is closed; the box's parent is whichever window is active.
    QMessageBox box(QMessageBox::Critical, caption(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void ErrorBox::guard(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const StoreError &e) {
        show(e.message());
    } catch (const std::exception &e) {
        show(QString::fromLocal8Bit(e.what()));
    }
}

void ErrorBox::setPresenter(std::function<void(const QString &, const QString &)> p)
{
    presenter() = std::move(p);
}

void messageBeep()
{
    if (beepHook())
        beepHook()();
    else if (!ringDesktopBell())
        QApplication::beep();
}

void setBeepHook(std::function<void()> hook)
{
    beepHook() = std::move(hook);
}

} // namespace korvan
