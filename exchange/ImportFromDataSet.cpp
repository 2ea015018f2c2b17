#include "ImportFromDataSet.h"

#include "Cursor.h"
#include "DateText.h"
#include "DbfTable.h"
#include "StoreError.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QRegularExpression>

#include <optional>
#include <vector>

namespace korvan {

namespace {

// Events are served (and the window repainted) at most this often while records are copied.
constexpr qint64 kServeIntervalMs = 50;

bool allDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// TEXT as three numbers separated by SEPARATOR in ORDER ("DMY", ...): day and month of one or
// two digits, the year of four (or of up to four when FOURDIGITYEAR is off), a calendar date.
std::optional<QDate> readDate(const QString &text, QChar separator, const QString &order, bool fourDigitYear)
{
    if (separator.isNull() || order.size() != 3)
        return std::nullopt;
    const QStringList parts = text.split(separator);
    if (parts.size() != 3)
        return std::nullopt;
    int day = 0, month = 0, year = 0;
    for (int i = 0; i < 3; ++i) {
        const QString &part = parts.at(i);
        if (!allDigits(part))
            return std::nullopt;
        switch (order.at(i).toUpper().unicode()) {
        case u'D':
            if (part.size() > 2)
                return std::nullopt;
            day = part.toInt();
            break;
        case u'M':
            if (part.size() > 2)
                return std::nullopt;
            month = part.toInt();
            break;
        case u'Y':
            if (fourDigitYear ? part.size() != 4 : part.size() > 4)
                return std::nullopt;
            year = part.toInt();
            break;
        default:
            return std::nullopt;
        }
    }
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QChar userDateSeparator()
{
    for (const QChar c : QLocale().dateFormat(QLocale::ShortFormat))
        if (!c.isLetter())
            return c;
    return {};
}

bool hasApplication()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// The busy pointer for the time of the copy.
class BusyPointer {
public:
    BusyPointer() : m_on(hasApplication())
    {
        if (m_on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyPointer()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
    }
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;

private:
    bool m_on;
};

} // namespace

ImportDate convertImportDate(const QString &text, const ImportDataFormats &formats)
{
    if (text.isEmpty())
        return {};
    QString rest = text;
    rest.remove(u'/').remove(u':').remove(u'.');
    rest = rest.trimmed();
    if (rest.isEmpty() || rest == u"18991230")
        return {};
    const QString trimmed = text.trimmed();
    if (const auto d = readDate(trimmed, formats.dateSeparator, formats.dateOrder, formats.fourDigitYear))
        return {true, *d};
    if (const auto d = readDate(trimmed, userDateSeparator(), shortDateOrder(), formats.fourDigitYear))
        return {true, *d};
    // The date text of locales whose short date is not numeric.
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    if (const auto m = iso.match(trimmed); m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (d.isValid())
            return {true, d};
    }
    return {false, {}};
}

QVariant convertImportValue(const QString &text, const FieldDef &target, const ImportDataFormats &formats, bool *ok)
{
    *ok = true;
    if (target.type == FieldType::Date) {
        const ImportDate d = convertImportDate(text, formats);
        *ok = d.ok;
        return d.date.isValid() ? QVariant(d.date) : QVariant();
    }
    return text.isEmpty() ? QVariant() : QVariant(text);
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

ImportFromDataSet::~ImportFromDataSet()
{
    delete m_dialog.data();
}

void ImportFromDataSet::serveEvents()
{
    if (!m_dialog)
        return;
    m_dialog->setCounters(m_counters);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ImportFromDataSet::waitWhilePaused()
{
    if (!m_dialog || !m_dialog->isPaused() || m_dialog->isCancelled())
        return;
    m_dialog->setCounters(m_counters);
    QEventLoop loop;
    connect(m_dialog.data(), &ImportProgressDialog::pausedChanged, &loop, &QEventLoop::quit);
    connect(m_dialog.data(), &ImportProgressDialog::cancelRequested, &loop, &QEventLoop::quit);
    connect(m_dialog.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    while (m_dialog && m_dialog->isPaused() && !m_dialog->isCancelled())
        loop.exec();
}

ImportCounters ImportFromDataSet::Execute()
{
    // The window serves events while the copy runs; a second start from there does nothing.
    if (m_running)
        return m_counters;
    m_counters = {};
    m_cancelled = false;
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
    BusyPointer busy;
    struct WindowGuard {
        QPointer<ImportProgressDialog> &dialog;
        ~WindowGuard()
        {
            if (dialog) {
                dialog->finish();
                delete dialog.data();
            }
        }
    } windowGuard{m_dialog};

    if (m_showProgress && hasApplication()) {
        m_dialog = new ImportProgressDialog(m_titleStatus, QApplication::activeWindow());
        m_dialog->setCounters(m_counters);
        m_dialog->show();
        emit progressShown(m_dialog.data());
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    try {
        const QList<ImportMapping> mappings = resolveImportMappings(m_mappings, *m_target, *m_source);
        std::vector<QVariant> values(mappings.size());

        // The grids and the same-manager link follow the walk each time the window is served,
        // not for every record; they end on the last record all the same.
        m_source->DisableControls();
        struct ControlsGuard {
            Cursor *cursor;
            ~ControlsGuard() { cursor->EnableControls(); }
        } controlsGuard{m_source};

        m_source->First();
        const qint64 total = m_source->RecordCount();
        if (m_dialog)
            m_dialog->setTotal(total);

        QElapsedTimer sinceServed;
        sinceServed.start();
        bool firstPass = true;
        while (!(m_dialog && m_dialog->isCancelled()) && !m_source->Eof()) {
            waitWhilePaused();
            if (m_dialog && m_dialog->isCancelled())
                break;
            if (!firstPass && m_dialog && sinceServed.elapsed() >= kServeIntervalMs) {
                m_source->EnableControls();
                m_source->DisableControls();
                serveEvents();
                sinceServed.restart();
                if (!m_dialog || m_dialog->isCancelled())
                    break;
            }
            firstPass = false;
            ++m_counters.processed;

            bool read = true;
            bool converted = true;
            try {
                for (qsizetype i = 0; i < mappings.size() && converted; ++i) {
                    const ImportMapping &m = mappings.at(i);
                    values[i] = convertImportValue(m_source->fieldText(m.source), m_target->field(m.target), m_formats,
                                                   &converted);
                }
            } catch (const std::exception &) {
                read = false; // the record is passed over: nothing written, nothing counted
            }

            if (read && !converted) {
                ++m_counters.errors;
            } else if (read) {
                try {
                    m_target->append();
                    for (qsizetype i = 0; i < mappings.size(); ++i)
                        if (!values[i].isNull())
                            m_target->setField(mappings.at(i).target, values[i]);
                    m_target->post();
                    ++m_counters.added;
                } catch (const std::exception &) {
                    m_target->cancel();
                    ++m_counters.errors;
                }
            }
            m_source->Next();
        }
    } catch (const std::exception &) {
        // Any other failure ends the copy without a message; what was written stays.
        m_target->cancel();
    }
    m_cancelled = m_dialog && m_dialog->isCancelled();
    if (m_dialog)
        m_dialog->setCounters(m_counters);
    return m_counters;
}

} // namespace korvan
