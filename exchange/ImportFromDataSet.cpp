#include "ImportFromDataSet.h"

#include "Cursor.h"
#include "DateText.h"
#include "DbfTable.h"
#include "StoreError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QVarLengthArray>

#include <optional>
#include <vector>

namespace korvan {

namespace {

// While records are copied, every this many milliseconds the records copied so far are written
// to the file and counted in its header, and events are served (the window repaints).
constexpr qint64 kServeIntervalMs = 50;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The number of a run of ASCII digits (at most four, so it cannot overflow).
int numberOf(QStringView digits)
{
    int n = 0;
    for (const QChar c : digits)
        n = n * 10 + (c.unicode() - u'0');
    return n;
}

// TEXT as three numbers separated by SEPARATOR in ORDER ("DMY", ...): day and month of one or
// two digits, the year of four (or of up to four when FOURDIGITYEAR is off), a calendar date.
std::optional<QDate> readDate(QStringView text, QChar separator, QStringView order, bool fourDigitYear)
{
    if (separator.isNull() || order.size() != 3)
        return std::nullopt;
    int day = 0, month = 0, year = 0;
    qsizetype from = 0;
    for (int i = 0; i < 3; ++i) {
        qsizetype to = from;
        while (to < text.size() && text[to] != separator) {
            if (!isDigit(text[to]))
                return std::nullopt;
            ++to;
        }
        if ((i < 2) != (to < text.size())) // exactly two separators
            return std::nullopt;
        const QStringView part = text.sliced(from, to - from);
        if (part.isEmpty())
            return std::nullopt;
        switch (order[i].toUpper().unicode()) {
        case u'D':
            if (part.size() > 2)
                return std::nullopt;
            day = numberOf(part);
            break;
        case u'M':
            if (part.size() > 2)
                return std::nullopt;
            month = numberOf(part);
            break;
        case u'Y':
            if (fourDigitYear ? part.size() != 4 : part.size() > 4)
                return std::nullopt;
            year = numberOf(part);
            break;
        default:
            return std::nullopt;
        }
        from = to + 1;
    }
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// yyyy-M-d with a four-digit year: the date text of locales whose short date is not numeric.
std::optional<QDate> readIsoDate(QStringView text)
{
    const auto parts = text.split(u'-');
    if (parts.size() != 3 || parts[0].size() != 4 || parts[1].isEmpty() || parts[1].size() > 2 || parts[2].isEmpty()
        || parts[2].size() > 2)
        return std::nullopt;
    for (const QStringView part : parts)
        for (const QChar c : part)
            if (!isDigit(c))
                return std::nullopt;
    const QDate d(numberOf(parts[0]), numberOf(parts[1]), numberOf(parts[2]));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

QChar userDateSeparator()
{
    for (const QChar c : QLocale().dateFormat(QLocale::ShortFormat))
        if (!c.isLetter())
            return c;
    return {};
}

} // namespace

ImportDateReader::ImportDateReader(const ImportDataFormats &formats)
    : m_separator(formats.dateSeparator), m_order(formats.dateOrder), m_fourDigitYear(formats.fourDigitYear),
      m_userSeparator(userDateSeparator()), m_userOrder(shortDateOrder())
{
}

ImportDate ImportDateReader::read(QStringView text) const
{
    if (text.isEmpty())
        return {};
    // Nothing but separators and blanks, or the null date, is no date.
    QVarLengthArray<QChar, 32> rest;
    for (const QChar c : text)
        if (c != u'/' && c != u':' && c != u'.')
            rest.append(c);
    const QStringView restView = QStringView(rest.constData(), rest.size()).trimmed();
    if (restView.isEmpty() || restView == u"18991230")
        return {};
    const QStringView trimmed = text.trimmed();
    if (const auto d = readDate(trimmed, m_separator, m_order, m_fourDigitYear))
        return {true, *d};
    if (const auto d = readDate(trimmed, m_userSeparator, m_userOrder, m_fourDigitYear))
        return {true, *d};
    if (const auto d = readIsoDate(trimmed))
        return {true, *d};
    return {false, {}};
}

ImportDate convertImportDate(const QString &text, const ImportDataFormats &formats)
{
    return ImportDateReader(formats).read(text);
}

QList<ImportMapping> resolveImportMappings(const QStringList &lines, const DbfTable &target, const Cursor &source)
{
    QList<ImportMapping> out;
    if (lines.isEmpty()) {
        for (int t = 0; t < target.fieldCount(); ++t) {
            const int s = source.fieldIndex(target.field(t).name);
            if (s >= 0)
                out.append({t, s});
        }
        return out;
    }
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString targetName = line.left(eq).trimmed();
        const QString sourceName = line.mid(eq + 1).trimmed();
        if (targetName.isEmpty() || sourceName.isEmpty())
            continue;
        const int t = target.fieldIndex(targetName);
        const int s = source.fieldIndex(sourceName);
        if (t >= 0 && s >= 0)
            out.append({t, s});
    }
    return out;
}

ImportFromDataSet::ImportFromDataSet(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("SMImportFromDataSet"));
    m_formats.dateOrder = shortDateOrder();
}

ImportFromDataSet::~ImportFromDataSet() = default;

void ImportFromDataSet::requestCancel()
{
    if (!m_running || m_cancelRequested)
        return;
    m_cancelRequested = true;
    emit cancelRequested();
}

void ImportFromDataSet::setPaused(bool paused)
{
    if (!m_running || m_paused == paused)
        return;
    m_paused = paused;
    emit pausedChanged(paused);
}

void ImportFromDataSet::serveEvents()
{
    emit countersChanged(m_counters);
    if (m_serving)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Only a listener served by the event loop can continue a held copy, so a copy that serves none
// is never held.
void ImportFromDataSet::waitWhilePaused()
{
    if (!m_serving || !m_paused || m_cancelRequested)
        return;
    emit countersChanged(m_counters);
    QEventLoop loop;
    connect(this, &ImportFromDataSet::pausedChanged, &loop, &QEventLoop::quit);
    connect(this, &ImportFromDataSet::cancelRequested, &loop, &QEventLoop::quit);
    while (m_paused && !m_cancelRequested)
        loop.exec();
}

ImportCounters ImportFromDataSet::Execute()
{
    // The window serves events while the copy runs; a second start from there does nothing.
    if (m_running)
        return m_counters;
    m_counters = {};
    m_failure.reset();
    m_cancelled = false;
    m_paused = false;
    m_cancelRequested = false;
    if (!m_source || !m_target)
        throw StoreError(objectName() + QStringLiteral(": no source or target dataset"));
    if (!m_source->active())
        m_source->open();
    if (!m_target->active())
        m_target->open();

    m_running = true;
    struct RunningGuard {
        bool &running;
        ~RunningGuard() { running = false; }
    } runningGuard{m_running};
    m_serving = m_showProgress && QCoreApplication::instance();
    struct FinishedGuard { // also when a failure leaves this function
        ImportFromDataSet &copier;
        ~FinishedGuard() { emit copier.finished(copier.m_counters); }
    } finishedGuard{*this};

    emit started(m_titleStatus);
    emit countersChanged(m_counters);
    if (m_serving)
        QCoreApplication::processEvents(QEventLoop::AllEvents);

    // Records are written in runs, each followed by the header that counts it: at every serve of
    // the window, when a run has gathered, and at the end (also after Cancel or a failure).
    const qint64 countBefore = m_target->recordCount();
    qint64 total = -1; // the source's records, counted in the walk's snapshot
    auto settle = [&] {
        // After a failed write the file holds the records counted before it; the posts since then
        // count as errors, not as added.
        const qint64 lost = countBefore + m_counters.added - m_target->recordCount();
        if (lost > 0) {
            m_counters.added -= lost;
            m_counters.errors += lost;
        }
    };
    m_writeError = 0;
    auto noteWriteError = [&] {
        if (!m_writeError)
            m_writeError = m_target->lastWriteError();
    };
    auto flushTarget = [&] {
        try {
            m_target->flush();
        } catch (const std::exception &) {
            noteWriteError();
            settle();
        }
    };
    m_target->setWriteBehind(true);
    struct WriteBehindGuard { // for a failure that leaves this function
        DbfTable *target;
        ~WriteBehindGuard()
        {
            try {
                target->setWriteBehind(false);
            } catch (const std::exception &) {
            }
        }
    } writeBehindGuard{m_target};

    try {
        const QList<ImportMapping> mappings = resolveImportMappings(m_mappings, *m_target, *m_source);
        std::vector<bool> isDate(mappings.size());
        for (qsizetype i = 0; i < mappings.size(); ++i)
            isDate[i] = m_target->field(mappings.at(i).target).type == FieldType::Date;
        const ImportDateReader dateReader(m_formats);
        std::vector<QString> texts(mappings.size());
        std::vector<QDate> dates(mappings.size());

        // The grids and the same-manager link follow the walk each time the window is served,
        // not for every record; they end on the last record all the same.
        m_source->DisableControls();
        // The listeners read the table again when the controls come back; on a damaged table that
        // read fails too, and a destructor must not throw: the first failure is what the copy reports.
        struct ControlsGuard {
            Cursor *cursor;
            std::optional<QString> *failure;
            ~ControlsGuard()
            {
                try {
                    cursor->EnableControls();
                } catch (const std::exception &e) {
                    if (!*failure)
                        *failure = QString::fromUtf8(e.what());
                }
            }
        } controlsGuard{m_source, &m_failure};
        m_source->BeginReadSnapshot();
        struct SnapshotGuard {
            Cursor *cursor;
            ~SnapshotGuard() { cursor->EndReadSnapshot(); }
        } snapshotGuard{m_source};

        total = m_source->RecordCount();
        m_source->First();
        emit totalKnown(total);

        QElapsedTimer sinceServed;
        sinceServed.start();
        bool firstPass = true;
        while (!m_cancelRequested && !m_source->Eof()) {
            if (m_paused && m_serving) {
                flushTarget();
                waitWhilePaused();
            }
            if (m_cancelRequested)
                break;
            if (!firstPass && sinceServed.elapsed() >= kServeIntervalMs) {
                // What the window shows as added is in the file, and counted there.
                flushTarget();
                sinceServed.restart();
                if (m_serving) {
                    m_source->EnableControls();
                    m_source->DisableControls();
                }
                serveEvents();
                if (m_cancelRequested)
                    break;
            }
            firstPass = false;
            ++m_counters.processed;

            bool read = true;
            bool converted = true;
            try {
                for (qsizetype i = 0; i < mappings.size() && converted; ++i) {
                    QString text = m_source->fieldText(mappings.at(i).source);
                    if (isDate[i]) {
                        const ImportDate d = dateReader.read(text);
                        converted = d.ok;
                        dates[i] = d.date;
                    } else {
                        texts[i] = std::move(text);
                    }
                }
            } catch (const std::exception &e) {
                read = false; // the record is passed over: nothing written, nothing counted
                if (!m_failure)
                    m_failure = QString::fromUtf8(e.what());
            }

            if (read && !converted) {
                ++m_counters.errors;
            } else if (read) {
                try {
                    m_target->append();
                    // An empty value leaves the field as append() made it: empty, or what an
                    // earlier mapping onto the same field put there.
                    for (qsizetype i = 0; i < mappings.size(); ++i) {
                        if (isDate[i] && dates[i].isValid())
                            m_target->setFieldDate(mappings.at(i).target, dates[i]);
                        else if (!isDate[i] && !texts[i].isEmpty())
                            m_target->setFieldText(mappings.at(i).target, texts[i]);
                    }
                    m_target->post();
                    ++m_counters.added;
                } catch (const std::exception &) {
                    noteWriteError();
                    m_target->cancel();
                    ++m_counters.errors;
                    settle();
                }
            }
            m_source->Next();
        }
    } catch (const std::exception &e) {
        // Any other failure ends the copy; what was written stays, and failure() tells.
        m_target->cancel();
        if (!m_failure)
            m_failure = QString::fromUtf8(e.what());
    }
    // The last run, before the counters are final.
    try {
        m_target->setWriteBehind(false);
    } catch (const std::exception &) {
        noteWriteError();
        settle();
    }
    m_cancelled = m_cancelRequested;
    const qint64 taken = m_counters.processed;
    if (m_failure || (!m_cancelled && total >= 0 && taken != total)) {
        const QString read = total < 0 ? QStringLiteral("%1 records").arg(taken)
                                       : QStringLiteral("%1 of the %2 records").arg(taken).arg(total);
        m_failure = QStringLiteral("The export is incomplete: %1 of the manager table were read%2")
                        .arg(read, m_failure ? QStringLiteral(" (") + *m_failure + QLatin1Char(')') : QString());
    }
    emit countersChanged(m_counters);
    return m_counters;
}

} // namespace korvan
