#include "AdifAnnotator.h"

#include "CallSign.h"
#include "ManagerLookup.h"
#include "StoreError.h"

#include <QIODevice>

#include <functional>
#include <optional>

namespace korvan {

namespace {

// Gathers the output and hands it to the device in large writes; BEFOREWRITE runs before each, so
// that no read lock is held while a slow reader of the output keeps the write waiting.
class OutputBuffer {
public:
    OutputBuffer(QIODevice &out, std::function<void()> beforeWrite) : m_out(out), m_beforeWrite(std::move(beforeWrite))
    {
        m_buffer.reserve(kChunk + 4096);
    }
    void append(QByteArrayView bytes)
    {
        m_buffer.append(bytes);
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        m_beforeWrite();
        if (m_out.write(m_buffer) != m_buffer.size())
            throw StoreError(QStringLiteral("Cannot write the annotated log: %1").arg(m_out.errorString()));
        m_buffer.clear();
    }

private:
    static constexpr qsizetype kChunk = 1 << 20;
    QIODevice &m_out;
    std::function<void()> m_beforeWrite;
    QByteArray m_buffer;
};

QByteArray viaTag(QByteArrayView name, QByteArrayView type, const QByteArray &manager)
{
    QByteArray tag = "<" + name.toByteArray() + ':' + QByteArray::number(manager.size());
    if (!type.isEmpty())
        tag += ':' + type.toByteArray();
    return tag + '>' + manager;
}

// Look-ups in one read transaction each run of this many: the locking and the check for another
// program's changes are paid once a run instead of once a look-up, and a program that writes to
// the table meanwhile waits no longer than one run (a few milliseconds).
constexpr int kLookupsPerTransaction = 256;

} // namespace

AnnotateSummary annotateAdif(QByteArrayView log, ManagerLookup &lookup, QIODevice &out)
{
    AnnotateSummary summary;
    std::optional<ReadTransaction> reading;
    int lookups = 0;
    OutputBuffer output(out, [&reading] { reading.reset(); });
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
        if (!reading)
            reading.emplace(lookup.db());
        const ManagerLookup::Hit hit = stored.isEmpty() ? ManagerLookup::Hit::None : lookup.managerOf(stored, &manager);
        if (++lookups % kLookupsPerTransaction == 0)
            reading.reset();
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
