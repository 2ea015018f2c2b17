/*
 * Turns dates into text and back, using the user's short date format when it is numeric day, month
 * and year, widened to a four-digit year, and ISO otherwise. shortDateOrder reads the same locale
 * format more loosely, splitting it at its first separator.
 */
#include "DateText.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace korvan {

namespace {

const QString kIso = QStringLiteral("yyyy-MM-dd");

// The letters of a date format in order of appearance, each run counted once ("dd.MM.yy" -> "dMy").
QString letterRuns(const QString &format)
{
    QString runs;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // The one-character "?" fails the three-run test of both callers, so a quoted format falls
        // back.
        if (c == u'\'')
            return QStringLiteral("?"); // quoted text: not a plain numeric date
        if (c.isLetter() && (i == 0 || format.at(i - 1) != c))
            runs.append(c);
    }
    return runs;
}

} // namespace

QString dateTextFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    static const QRegularExpression numericParts(QStringLiteral("^(d{1,2}|M{1,2}|y{2}|y{4}|[^A-Za-z'])+$"));
    const QString runs = letterRuns(format);
    // Exactly three runs, one each of d, M and y; "dd.MM.yy" passes.
    const bool numeric = numericParts.match(format).hasMatch() && runs.size() == 3 && runs.contains(u'd')
                         && runs.contains(u'M') && runs.contains(u'y');
    if (!numeric)
        return kIso;
    // E.g. "dd.MM.yy" becomes "dd.MM.yyyy".
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    // The widest date of the format must fit the field.
    if (QLocale::c().toString(QDate(2000, 12, 31), format).size() > 10)
        return kIso;
    return format;
}

QString dateText(const QDate &date)
{
    // The C locale keeps the digits ASCII whatever the user's locale.
    return QLocale::c().toString(date, dateTextFormat());
}

QString todayText()
{
    return dateText(QDate::currentDate());
}

QString shortDateOrder()
{
    const QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // Split at the separator: the first character that is not a letter.
    QChar separator;
    // E.g. "M/d/yy" gives '/', parts "M", "d", "yy", order "MDY".
    for (const QChar c : format)
        if (!c.isLetter()) {
            separator = c;
            break;
        }
    if (separator.isNull())
        return QStringLiteral("MDY");
    const QStringList parts = format.split(separator);
    if (parts.size() != 3)
        return QStringLiteral("MDY");
    QString order;
    for (const QString &part : parts) {
        // Trimmed so "d. M. yyyy" split at '.' still yields "D", "M", "Y".
        const QChar first = part.trimmed().isEmpty() ? QChar() : part.trimmed().at(0).toUpper();
        if (first != u'D' && first != u'M' && first != u'Y')
            return QStringLiteral("MDY");
        order.append(first);
    }
    // Parts such as "d", "d", "M" pass the letter test, so each of D, M and Y must appear.
    if (!order.contains(u'D') || !order.contains(u'M') || !order.contains(u'Y'))
        return QStringLiteral("MDY");
    return order;
}

QDate parseDateText(const QString &text)
{
    const QString trimmed = text.trimmed();
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    // ISO is tried first whatever the locale; out-of-range numbers such as "2024-13-01" give an
    // invalid QDate.
    if (const auto m = iso.match(trimmed); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());

    const QString runs = letterRuns(dateTextFormat());
    static const QRegularExpression numbers(QStringLiteral("^(\\d{1,4})\\D(\\d{1,4})\\D(\\d{1,4})$"));
    const auto m = numbers.match(trimmed);
    if (!m.hasMatch() || runs.size() != 3)
        return {};
    int day = 0, month = 0, year = 0;
    for (int i = 0; i < 3; ++i) {
        const QString part = m.captured(i + 1);
        // Parts map in the order of the format's runs: with "dMy", "9.12.2024" gives day 9, month
        // 12, year 2024.
        switch (runs.at(i).unicode()) {
        case u'd': day = part.toInt(); break;
        case u'M': month = part.toInt(); break;
        case u'y':
            // A two-digit year is refused rather than given a guessed century.
            if (part.size() != 4)
                return {};
            year = part.toInt();
            break;
        default: return {};
        }
    }
    // An impossible date such as 31.02.2024 yields an invalid QDate.
    return QDate(year, month, day);
}

} // namespace korvan
