#pragma once

#include <QByteArray>
#include <QString>

namespace korvan {

// Table text fields hold 8-bit text in the Windows-1252 code page. These helpers give the
// field semantics: a character the code page cannot hold becomes "?", a longer value is cut to
// the field's width, and the trailing blanks that fill a field to its width are not stored.

// The text as 8-bit text can hold it (still a QString, but every character is in Windows-1252).
QString to8Bit(const QString &text);
// Whether 8-bit text holds TEXT as it is (to8Bit would change nothing).
bool holds8Bit(QStringView text);
// to8Bit, cut to WIDTH characters, trailing blanks removed: the value a field of that width stores.
QString fitField(const QString &text, int width);
// Every letter in its upper case, one character for one (so "ß" stays "ß", not "SS"): what an
// edit that forces upper case does to what the user types.
QString upperEachLetter(const QString &text);
// Encoding and decoding of Windows-1252 bytes.
QByteArray toCp1252(const QString &text);
// Appends at most MAXBYTES bytes of TEXT in Windows-1252 to OUT, by the rules of to8Bit.
void appendCp1252(QByteArray &out, QStringView text, qsizetype maxBytes);
QString fromCp1252(const QByteArray &bytes);

} // namespace korvan
