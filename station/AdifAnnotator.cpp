#include "AdifAnnotator.h"

#include "CallSign.h"
#include "ManagerLookup.h"
#include "StoreError.h"

#include <QIODevice>

namespace korvan {

namespace {

// Gathers the output and hands it to the device in large writes.
class OutputBuffer {
public:
    explicit OutputBuffer(QIODevice &out) : m_out(out) { m_buffer.reserve(kChunk + 4096); }
    void append(QByteArrayView bytes)
    {
        m_buffer.append(bytes);
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void flush()
    {
        if (!m_buffer.isEmpty() && m_out.write(m_buffer) != m_buffer.size())
            throw StoreError(QStringLiteral("Cannot write the annotated log: %1").arg(m_out.errorString()));
        m_buffer.clear();
    }

private:
    static constexpr qsizetype kChunk = 1 << 20;
    QIODevice &m_out;
    QByteArray m_buffer;
};

QByteArray viaTag(QByteArrayView name, QByteArrayView type, const QByteArray &manager)
{
    QByteArray tag = "<" + name.toByteArray() + ':' + QByteArray::number(manager.size());
    if (!type.isEmpty())
        tag += ':' + type.toByteArray();
    return tag + '>' + manager;
}

} // namespace

AnnotateSummary annotateAdif(QByteArrayView log, ManagerLookup &lookup, QIODevice &out)
{
    AnnotateSummary summary;
    OutputBuffer output(out);
    AdifReader reader(log);
    qsizetype written = 0; // the log is copied up to here
    AdifRecord record;
    while (reader.next(record)) {
        if (record.broken) {
            ++summary.broken;
            continue;
        }
        ++summary.qsos;
        const AdifTag *via = record.field("QSL_VIA");
        if (via && !via->data.trimmed().isEmpty()) {
            ++summary.alreadySet;
            continue;
        }
        const AdifTag *call = record.field("CALL");
        const QString stored = call ? storedCallSign(QString::fromUtf8(call->data).trimmed()) : QString();
        QString manager;
        const ManagerLookup::Hit hit = stored.isEmpty() ? ManagerLookup::Hit::None : lookup.managerOf(stored, &manager);
        if (hit == ManagerLookup::Hit::Several) {
            ++summary.ambiguous;
            continue;
        }
        if (hit == ManagerLookup::Hit::None || manager.isEmpty()) {
            ++summary.noHit;
            continue;
        }
        const QByteArray managerBytes = manager.toUtf8();
        if (via) {
            // <QSL_VIA:0> (or blanks only) is rewritten where it stands, in the name's own spelling.
            output.append(log.sliced(written, via->start - written));
            output.append(viaTag(via->name, via->type, managerBytes));
            written = via->data.data() + via->data.size() - log.data();
        } else {
            output.append(log.sliced(written, record.end - written));
            output.append(viaTag("QSL_VIA", {}, managerBytes));
            written = record.end;
        }
        ++summary.annotated;
    }
    output.append(log.sliced(written));
    output.flush();
    summary.problems = reader.problems();
    return summary;
}

} // namespace korvan
