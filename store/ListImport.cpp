#include "ListImport.h"

#include "CallSign.h"
#include "Connection.h"
#include "CountTable.h"
#include "DateText.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "StoreError.h"
#include "TableDef.h"
#include "TableFile.h"
#include "Text8.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextStream>

#include <algorithm>
#include <optional>
#include <variant>

namespace korvan {

namespace {

constexpr int kCallWidth = 15;
constexpr int kManagerWidth = 15;
constexpr int kNoteWidth = 25;
constexpr int kDateWidth = 10;

// The list's text: UTF-8, or Windows-1252 when the bytes are not valid UTF-8.
QString decodeList(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return fromCp1252(bytes);
}

// The lines of TEXT, each ended by LF, CRLF or a lone CR; a last line without an ending counts.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

// One line of a separated list; a field in double quotes may hold the separator ("" is a quote).
// Nothing when a quote is left open.
std::optional<QStringList> splitFields(const QString &line, QChar separator)
{
    if (!line.contains(u'"'))
        return line.split(separator); // most lines: no field is quoted
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line.at(i + 1) == u'"') {
                field.append(c);
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field.append(c);
            }
        } else if (c == u'"' && field.isEmpty()) {
            quoted = true;
        } else if (c == separator) {
            fields.append(field);
            field.clear();
        } else {
            field.append(c);
        }
    }
    if (quoted)
        return std::nullopt;
    fields.append(field);
    return fields;
}

QString quoteField(const QString &value, QChar separator)
{
    if (!value.contains(separator) && !value.contains(u'"') && !value.startsWith(u' ') && !value.contains(u'\r')
        && !value.contains(u'\n'))
        return value;
    return u'"' + QString(value).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

const QRegularExpression &isoMonth()
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{1,2})$"));
    return re;
}

const QRegularExpression &isoDay()
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    return re;
}

// YYYY-MM-DD or YYYY-MM (the 1st) in ASCII digits, read without a regular expression: a list
// holds one date per line. Nothing when TEXT is not of that shape; an invalid day when the numbers
// name none.
std::optional<QDate> asciiIsoDate(QStringView t)
{
    const auto number = [&](qsizetype from, qsizetype to, int &value) {
        if (to <= from)
            return false;
        value = 0;
        for (qsizetype i = from; i < to; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    };
    int year = 0, month = 0, day = 1;
    if (t.size() < 6 || t[4] != u'-' || !number(0, 4, year))
        return std::nullopt;
    const qsizetype dash = t.indexOf(u'-', 5);
    const qsizetype monthEnd = dash < 0 ? t.size() : dash;
    if (monthEnd - 5 > 2 || !number(5, monthEnd, month))
        return std::nullopt;
    if (dash >= 0 && (t.size() - dash - 1 > 2 || !number(dash + 1, t.size(), day)))
        return std::nullopt;
    return QDate(year, month, day);
}

// The date texts of one import. The date text stored for TEXT as the list writes it: an ISO date
// becomes the user's date text; anything else stays as written (the user's short date, or a text
// that is no date). Each day's text is worked out once.
class ImportDates {
public:
    QString text(const QString &text)
    {
        const QString t = text.trimmed();
        std::optional<QDate> iso = asciiIsoDate(t);
        if (!iso && !isAscii(t)) {
            // Digits of other scripts: as the regular expressions read them.
            if (const auto m = isoDay().match(t); m.hasMatch())
                iso = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            else if (const auto m = isoMonth().match(t); m.hasMatch())
                iso = QDate(m.captured(1).toInt(), m.captured(2).toInt(), 1);
        }
        if (iso && iso->isValid()) {
            auto known = m_days.constFind(iso->toJulianDay());
            if (known == m_days.cend())
                known = m_days.insert(iso->toJulianDay(), dateText(*iso));
            return *known;
        }
        if (parseDateText(t).isValid())
            return t;
        return text;
    }

private:
    static bool isAscii(QStringView t)
    {
        return std::all_of(t.begin(), t.end(), [](QChar c) { return c.unicode() < 0x80; });
    }

    QHash<qint64, QString> m_days;
};

bool looksLikeIsoDate(const QString &text)
{
    const QString t = text.trimmed();
    return asciiIsoDate(t).has_value() || isoDay().match(t).hasMatch() || isoMonth().match(t).hasMatch();
}

bool isHeader(const QStringList &fields)
{
    static const QStringList names{QStringLiteral("CALL"), QStringLiteral("CALLSIGN"), QStringLiteral("RUFZEICHEN")};
    return names.contains(fields.value(0).trimmed().toUpper());
}

bool hasControl(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

struct ListRecord {
    QString call, manager, note, date;
};

// The record of one list line, or the reason it cannot be stored.
std::variant<ListRecord, QString> readRecord(const QString &line, QChar separator, ImportDates &dates)
{
    const std::optional<QStringList> split = splitFields(line, separator);
    if (!split)
        return QStringLiteral("unclosed quote");
    const QStringList &fields = *split;
    if (fields.size() < 2)
        return QStringLiteral("too few fields (call and manager are needed)");
    if (fields.size() > 4)
        return QStringLiteral("%1 fields, more than call, manager, note and date").arg(fields.size());

    struct Named {
        const char *name;
        const QString &text;
    };
    for (const Named &f : {Named{"call sign", fields.at(0)}, Named{"manager", fields.at(1)}, Named{"note", fields.value(2)},
                           Named{"date", fields.value(3)}}) {
        if (f.text.contains(QChar(0)))
            return QStringLiteral("NUL character in the %1").arg(QLatin1String(f.name));
        if (hasControl(f.text))
            return QStringLiteral("control character in the %1").arg(QLatin1String(f.name));
    }

    ListRecord r;
    r.call = storedCallSign(fields.at(0));
    r.manager = upperEachLetter(fields.at(1));
    const bool thirdIsDate = fields.size() == 3 && looksLikeIsoDate(fields.at(2));
    r.note = thirdIsDate ? QString() : fields.value(2);
    r.date = dates.text(thirdIsDate ? fields.at(2) : fields.value(3));
    if (r.call.trimmed().isEmpty())
        return QStringLiteral("no call sign");

    struct Checked {
        const char *name;
        QString &text;
        int width;
    };
    for (const Checked &f : {Checked{"call sign", r.call, kCallWidth}, Checked{"manager", r.manager, kManagerWidth},
                             Checked{"note", r.note, kNoteWidth}, Checked{"date", r.date, kDateWidth}}) {
        if (!holds8Bit(f.text))
            return QStringLiteral("%1 with text that 8-bit fields cannot hold").arg(QLatin1String(f.name));
        // Trailing blanks are never stored, so they do not count.
        qsizetype end = f.text.size();
        while (end > 0 && f.text.at(end - 1) == u' ')
            --end;
        f.text.truncate(end);
        if (f.text.size() > f.width)
            return QStringLiteral("%1 longer than %2 characters").arg(QLatin1String(f.name)).arg(f.width);
    }
    return r;
}

} // namespace

int ListImportReport::exitStatus() const
{
    if (skippedCount == 0)
        return 0;
    return imported > 0 ? 1 : 3;
}

ListImportReport importList(const QString &folder, const QString &listFile)
{
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(QStringLiteral("Cannot read \"%1\": %2").arg(listFile, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StoreError(QStringLiteral("Cannot read \"%1\": %2").arg(listFile, file.errorString()));
    const QStringList lines = splitLines(decodeList(bytes));

    const TableDef &def = managerTableDef();
    const Settings settings = Settings::load(folder);
    SqliteDb db;
    openTableFile(db, fileInFolder(folder, def.fileName), def, settings.tablePassword, def.fileName);
    db.exec("PRAGMA cache_size = -32768");

    ListImportReport report;
    Transaction transaction(db);
    // Loading a large list with the indexes in place costs a B-tree update per index and row;
    // building them afterwards is one sort each.
    for (const IndexDef &index : def.indexes)
        db.exec(QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(index.name).toUtf8().constData());
    dropCountTable(db, def); // no trigger per row; the count is set once at the end
    const std::string insert = "INSERT INTO mgr (RUFZEICHEN, MANAGER, HINWEIS, \"date\") VALUES (?, ?, ?, ?)";
    QChar separator;
    bool headerChecked = false;
    ImportDates dates;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.trimmed().isEmpty())
            continue;
        if (separator.isNull())
            separator = line.contains(u';') ? u';' : line.contains(u',') ? u',' : u'\t';
        // Only the first line that holds anything may be a header naming the columns.
        if (!headerChecked) {
            headerChecked = true;
            if (const auto fields = splitFields(line, separator); fields && isHeader(*fields))
                continue;
        }
        const auto read = readRecord(line, separator, dates);
        if (const QString *reason = std::get_if<QString>(&read)) {
            report.skipped.append(QStringLiteral("%1:%2: %3").arg(listFile).arg(i + 1).arg(*reason));
            ++report.skippedCount;
            continue;
        }
        const ListRecord &r = std::get<ListRecord>(read);
        Query q(db, insert);
        q.bindText(r.call).bindText(r.manager).bindText(r.note).bindText(r.date);
        q.step();
        ++report.imported;
    }
    for (const IndexDef &index : def.indexes)
        db.exec(def.createIndexSql(index).toUtf8().constData());
    createCountTable(db, def);
    transaction.commit();
    return report;
}

void dumpList(const QString &folder, QTextStream &out)
{
    const TableDef &def = managerTableDef();
    const Settings settings = Settings::load(folder);
    SqliteDb db;
    openTableFile(db, fileInFolder(folder, def.fileName), def, settings.tablePassword, def.fileName);
    out << "CALL;MANAGER;NOTE;DATE\n";
    Query q(db, "SELECT RUFZEICHEN, MANAGER, HINWEIS, \"date\" FROM mgr ORDER BY rowid");
    while (q.step()) {
        QString date = q.column(3, FieldType::Text).toString();
        if (const QDate d = parseDateText(date); d.isValid() && dateText(d) == date)
            date = d.toString(Qt::ISODate);
        for (int i = 0; i < 3; ++i)
            out << quoteField(q.column(i, FieldType::Text).toString(), u';') << ';';
        out << quoteField(date, u';') << '\n';
    }
}

} // namespace korvan
