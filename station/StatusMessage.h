#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace korvan {

// What the window and the data tool take from the weak-signal programs' UDP messages (the
// NetworkMessage protocol that WSJT-X, JTDX and MSHV send): the sender's id and the DX call of a
// "Status" message.
//
// A datagram is big-endian: magic 0xadbccbda, schema (2 or 3), message type (1 for Status), then
// the fields as Qt's data stream writes them. A Status message starts with the sender id (utf8),
// the dial frequency (quint64), the mode (utf8) and the DX call (utf8); a utf8 field is a quint32
// byte count and the bytes, 0xffffffff standing for a null text. The fields after the DX call are
// not read, so a Status that ends there (older senders) is taken as well.
struct StationStatus {
    QString id;
    QString dxCall; // empty when the sender has none; otherwise a call sign (see isPlausibleDxCall)
};

// The Status message in DATAGRAM. Nothing for any other message type, another protocol, a length
// that reaches past the datagram, or a DX call that is no call sign. Reads only inside DATAGRAM.
std::optional<StationStatus> readStatusMessage(QByteArrayView datagram);

// A DX call worth a search: 1 to 20 characters, each an ASCII letter, a digit or "/".
bool isPlausibleDxCall(const QString &call);

} // namespace korvan
