#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace korvan {

// What an import of a list did.
struct ListImportReport {
    int imported = 0;    // records stored
    int skippedCount = 0;
    // One entry per line left out, "FILE:LINE: reason", in the order of the lines.
    QStringList skipped;

    // The data tool's exit status: 0 every record line stored, 1 some lines skipped, 3 lines
    // were there but none could be stored.
    int exitStatus() const;
};

// Appends the records of a text list to the manager table of FOLDER, one record a line:
// call sign, manager, and optionally a note and a date, separated by ";" (or "," or a tab,
// detected from the first line that holds anything). A field may be quoted with double quotes
// ("" inside is a quote); a quote does not reach past the end of its line. A first line naming
// the columns (CALL, CALLSIGN or RUFZEICHEN first) is skipped. The text is UTF-8, or
// Windows-1252 when it is not valid UTF-8. LF, CRLF and a lone CR each end a line.
//
// Each call sign is stored in the form the search looks for (storedCallSign); managers are
// turned to upper case. Three fields whose third is a date (CALL;MANAGER;YYYY-MM) are call,
// manager and date. A date is read in ISO form first (YYYY-MM-DD, or YYYY-MM for the first of
// the month) and stored as the user's date text (dateText); a text in the user's short date form
// is stored as written, and so is any other text that fits the field.
//
// A line is skipped and reported, never cut to fit in silence, when it has an unclosed quote,
// fewer than two or more than four fields, no call sign, a control character or NUL in a field,
// a value longer than its field (call 15, manager 15, note 25, date 10) or text the table's 8-bit
// fields cannot hold. The import is one transaction: an error (the list unreadable, the table
// missing or not a manager table) throws StoreError and leaves the table as it was.
ListImportReport importList(const QString &folder, const QString &listFile);

// Writes every manager record as a line that importList reads back to the very same record, in
// record order, after a header line: CALL;MANAGER;NOTE;DATE. A date text that is the user's date
// text of a day is written in ISO form (YYYY-MM-DD), whatever the locale; any other date text as
// it stands.
void dumpList(const QString &folder, QTextStream &out);

} // namespace korvan
