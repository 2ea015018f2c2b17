#pragma once

#include <QString>
#include <QStringList>

namespace korvan {

// A search text cut at every "/" into its parts, and the text the search runs on: the longer of
// the first two parts first ("DL/W1ABC" -> "W1ABC/DL"), equal lengths keeping their order; a part
// reading exactly "#0" is left out of the list. A text without "/" is one part and stays as it is.
// Works on the text itself, so any length is split like any other.
struct SplitCallSignResult {
    QString text;      // the rewritten search text
    QStringList parts; // the parts list, empty parts included
};
SplitCallSignResult splitCallSign(const QString &text);

// The form in which a call sign is stored in the manager table: the text the search runs on when
// the user types CALL (every letter upper case, then split as above: the longer of the first two
// parts leads, parts after the second are dropped). "3b8/ok1bil" -> "OK1BIL/3B8",
// "HB0/WB8BHN/P" -> "WB8BHN/HB0"; a call without "/" only changes to upper case. Applying it to
// its own result changes nothing, and the result is never longer than CALL. Blanks around CALL
// are dropped first (" 3B8/OK1BIL " -> "OK1BIL/3B8").
QString storedCallSign(const QString &call);

// Entry INDEX of a parts list; a missing entry reads as the empty text.
inline QString partAt(const QStringList &parts, int index)
{
    return parts.value(index);
}

// A call sign in the form the table stores it, which is the form the search looks for: upper
// case, and for a compound call the longer of the first two parts first ("3b8/ok1bil" ->
// "OK1BIL/3B8"), parts after the second dropped. A call without "/" is only upper-cased.
QString storedCallSign(const QString &call);

} // namespace korvan
