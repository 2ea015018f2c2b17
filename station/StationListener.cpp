#include "StationListener.h"

#include "StatusMessage.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>

namespace korvan {

StationListener::StationListener(QObject *parent) : QObject(parent)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &StationListener::readPending);
}

QString StationListener::listen(const QString &portText, const QString &group)
{
    bool ok = false;
    const uint port = portText.trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return QStringLiteral("The UDP port \"%1\" in [follow] udp= of korvan.ini is not a port number (1 to 65535)").arg(portText);
    const QHostAddress groupAddress(group.trimmed());
    if (!group.trimmed().isEmpty() && (groupAddress.protocol() != QAbstractSocket::IPv4Protocol || !groupAddress.isMulticast()))
        return QStringLiteral("The group \"%1\" in [follow] group= of korvan.ini is not an IPv4 multicast address").arg(group);

    const auto sharing = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
    const QHostAddress bindAddress = group.trimmed().isEmpty() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::AnyIPv4);
    if (!m_socket.bind(bindAddress, quint16(port), sharing)) {
        return QStringLiteral("Cannot listen for the station's DX call on UDP port %1: %2. Another program may hold the port "
                              "for itself; set group= in [follow] of korvan.ini to a multicast group (for example 239.255.0.1) "
                              "and let the weak-signal program send there")
            .arg(port)
            .arg(m_socket.errorString());
    }
    if (groupAddress.isNull())
        return {};
    bool joined = false;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        const auto flags = i.flags();
        if ((flags & QNetworkInterface::IsUp) && (flags & (QNetworkInterface::CanMulticast | QNetworkInterface::IsLoopBack)))
            joined = m_socket.joinMulticastGroup(groupAddress, i) || joined;
    }
    if (!joined && !m_socket.joinMulticastGroup(groupAddress)) {
        const QString reason = m_socket.errorString();
        m_socket.close();
        return QStringLiteral("Cannot join the multicast group %1 on UDP port %2: %3").arg(group).arg(port).arg(reason);
    }
    return {};
}

void StationListener::readPending()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        const std::optional<StationStatus> status = readStatusMessage(datagram.data());
        if (status && m_tracker.isNew(status->id, status->dxCall))
            emit dxCallHeard(status->dxCall);
    }
}

} // namespace korvan
