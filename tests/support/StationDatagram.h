#pragma once

// Datagrams of the weak-signal programs' UDP message protocol, written with Qt's data stream the
// way those programs write them (big-endian, Qt_5_4 stream version for schema 3), field by field
// as their protocol documentation lists them. Independent of the program's own reader.

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QUdpSocket>

namespace korvan::test {

struct StatusFields {
    QByteArray id = "WSJT-X";
    quint64 dialHz = 14074000;
    QByteArray mode = "FT8";
    QByteArray dxCall;
    bool complete = true; // false: the message ends after the DX call, as older senders' do
    quint32 schema = 3;
};

inline QByteArray statusDatagram(const StatusFields &f)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(f.schema == 2 ? QDataStream::Qt_5_2 : QDataStream::Qt_5_4);
    s << quint32(0xadbccbda) << f.schema << quint32(1) << f.id << f.dialHz << f.mode << f.dxCall;
    if (f.complete) {
        s << QByteArray("-12") << f.mode << true << false << false << quint32(1500) << quint32(1600) << QByteArray("DL1ABC")
          << QByteArray("JO62") << QByteArray("FN42") << false << QByteArray() << false << quint8(0) << quint32(0xffffffff)
          << quint32(15) << QByteArray("Default") << QByteArray("CQ DL1ABC JO62");
    }
    return bytes;
}

inline QByteArray statusDatagram(const QByteArray &id, const QByteArray &dxCall)
{
    StatusFields f;
    f.id = id;
    f.dxCall = dxCall;
    return statusDatagram(f);
}

// A Heartbeat: id, maximum schema, version, revision.
inline QByteArray heartbeatDatagram(const QByteArray &id)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_4);
    s << quint32(0xadbccbda) << quint32(3) << quint32(0) << id << quint32(3) << QByteArray("2.6.1") << QByteArray("abc");
    return bytes;
}

// A loopback UDP port that nothing listens on at the moment of the call.
inline quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

} // namespace korvan::test
