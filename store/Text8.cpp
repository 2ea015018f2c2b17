/*
 * Converts between QString and Windows-1252 under text-field rules. byteOf() is the single test of
 * whether a UTF-16 unit has a byte, and kHigh the only mapping for bytes 0x80..0x9F. to8Bit and
 * fitField stay in QString while appendCp1252 and fromCp1252 produce and read bytes. Each
 * character outside the Basic Multilingual Plane counts as one character and becomes one "?".
 */
#include "Text8.h"

#include <algorithm>
#include <array>

namespace korvan {

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The byte for C, or -1 when Windows-1252 cannot hold it.
int byteOf(char16_t c)
{
    // Example: U+00E9 returns 0xE9 directly. A unit in 0x80..0x9F returns a byte only if it
    // appears in kHigh, and the nonzero test keeps undefined slots from matching anything.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] != 0 && kHigh[i] == c)
            return int(0x80 + i);
    return -1;
}

} // namespace

QString to8Bit(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is consumed whole and written as one "?", because the high surrogate
        // has no byte: "a😀b" becomes "a?b".
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // one character outside the BMP: one "?"
        // A character that is held is kept as the same QChar, not remapped, so the result is still
        // ordinary Unicode text.
        out.append(byteOf(c.unicode()) < 0 ? QChar(u'?') : c);
    }
    return out;
}

bool holds8Bit(QStringView text)
{
    // A lone surrogate or any character outside the plane makes the result false.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return byteOf(c.unicode()) >= 0; });
}

QString fitField(const QString &text, int width)
{
    // Cut first, then trimmed: "abc  x" with width 5 becomes "abc  " and then "abc", and width 0
    // gives an empty string.
    QString value = to8Bit(text).left(width);
    qsizetype end = value.size();
    while (end > 0 && value.at(end - 1) == u' ')
        --end;
    value.truncate(end);
    return value;
}

QString upperEachLetter(const QString &text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        // The upper case of a surrogate pair is written back only when it also needs a pair;
        // otherwise the pair stays unchanged so the length never changes.
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate()) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, out.at(i + 1)));
            if (QChar::requiresSurrogates(upper)) {
                out[i] = QChar(QChar::highSurrogate(upper));
                out[i + 1] = QChar(QChar::lowSurrogate(upper));
            }
            ++i;
            continue;
        }
        // QChar::toUpper maps one unit to one unit, which is why "ß" stays "ß".
        out[i] = c.toUpper();
    }
    return out;
}

QByteArray toCp1252(const QString &text)
{
    QByteArray out;
    // A limit of one byte per UTF-16 unit never cuts, since no unit produces more than one byte.
    appendCp1252(out, text, text.size());
    return out;
}

void appendCp1252(QByteArray &out, QStringView text, qsizetype maxBytes)
{
    const qsizetype start = out.size();
    // Reserves at most one byte per UTF-16 unit. A surrogate pair uses two units but one byte, so
    // the final resize trims the surplus: "a😀" with a limit of 10 reserves 3 bytes and keeps 2,
    // "a?".
    out.resize(start + std::min(maxBytes, text.size()));
    char *to = out.data() + start;
    qsizetype written = 0;
    for (qsizetype i = 0; i < text.size() && written < maxBytes; ++i, ++written) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            to[written] = char(c.unicode());
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i; // one character outside the BMP: one "?"
        const int b = byteOf(c.unicode());
        to[written] = b < 0 ? '?' : char(b);
    }
    out.resize(start + written);
}

QString fromCp1252(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    // Each byte gives one character: 0x80..0x9F through kHigh, undefined slots as "?", and every
    // other byte as the character of the same value.
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u >= 0x80 && u < 0xA0)
            out.append(kHigh[u - 0x80] ? QChar(kHigh[u - 0x80]) : QChar(u'?'));
        else
            out.append(QChar(u));
    }
    return out;
}

} // namespace korvan
