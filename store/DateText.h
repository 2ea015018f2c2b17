#pragma once

#include <QDate>
#include <QString>

namespace korvan {

// The date text the maintenance commands stamp into a record's "date" field: the user's numeric
// short date with a four-digit year (de_DE 09.12.2024, en_US 12/9/2024), or ISO yyyy-MM-dd where
// the locale's short date is not day, month and year in numbers. Never longer than 10 characters.
// The locale is QLocale() (the system's, unless a test sets a default).
QString dateTextFormat();
QString dateText(const QDate &date);
QString todayText();

// The reverse of dateText: reads a text written in dateTextFormat() (one-digit day or month
// accepted) or in ISO form. An invalid QDate when the text is neither.
QDate parseDateText(const QString &text);

// The order of day, month and year in the user's short date format, as three letters out of
// "DMY" ("DMY" for dd.MM.yyyy, "MDY" for M/d/yyyy); "MDY" for a format of any other shape.
QString shortDateOrder();

} // namespace korvan
