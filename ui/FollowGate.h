#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace korvan {

// Holds back the DX call heard from the station's program until the window is free for a search:
// not while the user types in the search field, the editors are open, a download or export runs
// or a message box waits. Only the latest call heard waits; it is searched as soon as the window
// is free again (checked whenever retry() is called, and every kPollMs while a call waits).
class FollowGate : public QObject {
    Q_OBJECT
public:
    FollowGate(std::function<bool()> isFree, std::function<void(const QString &)> search, QObject *parent = nullptr);

    // Searches CALL now when the window is free; otherwise CALL replaces the call that waits.
    void offer(const QString &call);
    // Searches the waiting call when the window has become free.
    void retry();
    // The call that waits, empty when none does.
    const QString &waiting() const { return m_waiting; }

    static constexpr int kPollMs = 150;

private:
    std::function<bool()> m_isFree;
    std::function<void(const QString &)> m_search;
    QString m_waiting;
    QTimer m_poll;
};

} // namespace korvan
