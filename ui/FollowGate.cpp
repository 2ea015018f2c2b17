/*
 * Holds one call until the isFree callback allows a search. offer() stores the call and tries at
 * once, and retry(), also run by the poll timer, searches it and stops the timer once the window
 * is free.
 */
#include "FollowGate.h"

namespace korvan {

FollowGate::FollowGate(std::function<bool()> isFree, std::function<void(const QString &)> search, QObject *parent)
    : QObject(parent), m_isFree(std::move(isFree)), m_search(std::move(search))
{
    m_poll.setInterval(kPollMs);
    // Each timeout only calls retry(); the timer runs only while a call waits and the window is
    // busy.
    connect(&m_poll, &QTimer::timeout, this, &FollowGate::retry);
}

void FollowGate::offer(const QString &call)
{
    m_waiting = call;
    retry();
}

void FollowGate::retry()
{
    if (m_waiting.isEmpty())
        return;
    if (!m_isFree()) {
        if (!m_poll.isActive())
            m_poll.start();
        return;
    }
    m_poll.stop();
    // The call is copied and cleared before the search, so a call offered from inside m_search
    // waits afresh instead of being wiped.
    const QString call = m_waiting;
    m_waiting.clear();
    m_search(call);
}

} // namespace korvan
