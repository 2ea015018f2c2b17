#include "StatusMessage.h"

#include <QtEndian>

namespace korvan {

namespace {

constexpr quint32 kMagic = 0xadbccbda;
constexpr quint32 kStatus = 1;
constexpr quint32 kNullText = 0xffffffff;

// Reads big-endian values from the front of a datagram; a read past its end fails and every
// later read fails too.
class DatagramReader {
public:
    explicit DatagramReader(QByteArrayView bytes) : m_bytes(bytes) {}
    bool ok() const { return m_ok; }

    quint32 u32()
    {
        if (!take(4))
            return 0;
        return qFromBigEndian<quint32>(m_bytes.data() + m_at - 4);
    }
    quint64 u64()
    {
        if (!take(8))
            return 0;
        return qFromBigEndian<quint64>(m_bytes.data() + m_at - 8);
    }
    QByteArrayView utf8()
    {
        const quint32 size = u32();
        if (!m_ok || size == kNullText)
            return {};
        if (!take(size))
            return {};
        return m_bytes.sliced(m_at - qsizetype(size), qsizetype(size));
    }

private:
    bool take(quint64 count)
    {
        if (!m_ok || count > quint64(m_bytes.size() - m_at)) {
            m_ok = false;
            return false;
        }
        m_at += qsizetype(count);
        return true;
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

} // namespace

bool isPlausibleDxCall(const QString &call)
{
    if (call.isEmpty() || call.size() > 20)
        return false;
    for (const QChar c : call) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '/'))
            return false;
    }
    return true;
}

std::optional<StationStatus> readStatusMessage(QByteArrayView datagram)
{
    DatagramReader in(datagram);
    const quint32 magic = in.u32();
    const quint32 schema = in.u32();
    const quint32 type = in.u32();
    if (!in.ok() || magic != kMagic || (schema != 2 && schema != 3) || type != kStatus)
        return std::nullopt;
    const QByteArrayView id = in.utf8();
    in.u64(); // dial frequency
    in.utf8(); // mode
    const QByteArrayView dxCall = in.utf8();
    if (!in.ok())
        return std::nullopt;
    StationStatus status{QString::fromUtf8(id), QString::fromUtf8(dxCall).trimmed()};
    if (!status.dxCall.isEmpty() && !isPlausibleDxCall(status.dxCall))
        return std::nullopt;
    return status;
}

} // namespace korvan
