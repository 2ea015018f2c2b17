#pragma once

#include "DxCallTracker.h"

#include <QObject>
#include <QUdpSocket>

namespace korvan {

// Listens for the station's weak-signal program on a UDP port and reports each new DX call (see
// DxCallTracker). Every other message, malformed datagram or datagram of another protocol is
// dropped without a word. Knows no widgets: the window and the data tool both use it.
class StationListener : public QObject {
    Q_OBJECT
public:
    explicit StationListener(QObject *parent = nullptr);

    // Starts listening on PORTTEXT (the "[follow] udp=" value, 1 to 65535). Without GROUP it binds
    // the loopback address, where those programs send by default; with a multicast GROUP it binds
    // every address and joins the group on each interface that can take it, the loopback included
    // (where a program on the same machine sends). The port is bound
    // with address sharing, so a logger may listen on it too. Returns an empty text on success,
    // else what went wrong, naming the port.
    QString listen(const QString &portText, const QString &group = {});
    quint16 port() const { return m_socket.localPort(); }

signals:
    void dxCallHeard(const QString &call);

private:
    void readPending();

    QUdpSocket m_socket;
    DxCallTracker m_tracker;
};

} // namespace korvan
