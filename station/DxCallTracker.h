#pragma once

#include <QHash>
#include <QString>

namespace korvan {

// Remembers the last non-empty DX call of each sender, so that a program repeating its status (it
// sends one at every decode and every change of the transmitter) starts one search, and two
// programs running side by side do not make the search jump back and forth between their calls.
class DxCallTracker {
public:
    // True when DXCALL is not empty and differs from SENDER's last one; it then becomes the last.
    bool isNew(const QString &sender, const QString &dxCall);

    // Senders remembered at most; a flood of made-up ids cannot grow the memory beyond this.
    static constexpr int kMaxSenders = 256;

private:
    QHash<QString, QString> m_last;
};

} // namespace korvan
