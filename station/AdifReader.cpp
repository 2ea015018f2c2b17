/*
 * Parses an ADIF log held as bytes into records of tags whose names, types and data are slices of
 * the log. The constructor finds where the header ends. next() then jumps from '<' to '<', parses
 * each tag with parseTag, and gathers data tags until <EOR>. A broken tag is added to the problems
 * with its line, marks its record broken, and scanning resumes one byte past its '<'. lineOf
 * counts line ends incrementally from the last offset it was asked for.
 */
#include "AdifReader.h"

#include <cstring>

namespace korvan {

namespace {

// Upper-cases ASCII only, so bytes that belong to UTF-8 sequences are never changed.
char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Ignores case only in NAME; UPPERNAME must already be upper case. For example, "call" matches
// "CALL" but not "Call".
bool sameName(QByteArrayView name, QByteArrayView upperName)
{
    if (name.size() != upperName.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (upper(name[i]) != upperName[i])
            return false;
    }
    return true;
}

QString shown(QByteArrayView bytes)
{
    // Limits a quoted tag in a problem text to at most 40 bytes.
    return QString::fromUtf8(bytes.first(std::min<qsizetype>(bytes.size(), 40)));
}

// A tag head longer than this is taken as broken rather than searched to the end.
constexpr qsizetype kMaxSpecification = 1024;
// With at most nine digits a length stays below 10^9, so length * 10 in parseTag cannot overflow.
constexpr qsizetype kMaxLengthDigits = 9;

} // namespace

bool AdifTag::is(QByteArrayView upperName) const
{
    return sameName(name, upperName);
}

const AdifTag *AdifRecord::field(QByteArrayView upperName) const
{
    for (const AdifTag &f : fields) {
        if (f.is(upperName))
            return &f;
    }
    return nullptr;
}

// Accepts 3 to 15 characters of ASCII letters, digits and '/', with at least one letter and one
// digit. For example, "DL1ABC/P" passes, and "DIRECT" fails for lack of a digit.
bool isAdifCallSign(const QString &text)
{
    if (text.size() < 3 || text.size() > 15)
        return false;
    bool letter = false, digit = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            letter = true;
        else if (u >= '0' && u <= '9')
            digit = true;
        else if (u != '/')
            return false;
    }
    return letter && digit;
}

struct AdifReader::Tag {
    // Broken is the default, so every early return in parseTag yields a broken tag that carries
    // its reason.
    enum Kind { Data, EndOfHeader, EndOfRecord, Broken } kind = Broken;
    QByteArrayView name, type;
    qsizetype dataStart = 0, end = 0; // end: just after the tag's data
    QString reason;
};

AdifReader::AdifReader(QByteArrayView log) : m_log(log)
{
    findHeader();
    // QSOs are read from the header's end; findHeader leaves m_headerEnd as it was when no <EOH>
    // comes before the first <EOR>.
    m_pos = m_headerEnd;
}

// The header ends at the first <EOH> that comes before any <EOR>. Free text in a header may hold
// a stray "<", so nothing found before <EOH> is reported.
void AdifReader::findHeader()
{
    qsizetype at = 0;
    while (at < m_log.size()) {
        const void *hit = std::memchr(m_log.data() + at, '<', size_t(m_log.size() - at));
        if (!hit)
            return;
        const qsizetype lt = static_cast<const char *>(hit) - m_log.data();
        const Tag tag = parseTag(lt);
        if (tag.kind == Tag::EndOfHeader) {
            m_headerEnd = tag.end;
            return;
        }
        if (tag.kind == Tag::EndOfRecord)
            return;
        // A broken tag is passed by one byte and a good one by its whole data, so a '<' inside
        // data is never taken for a tag.
        at = tag.kind == Tag::Broken ? lt + 1 : tag.end;
    }
}

AdifReader::Tag AdifReader::parseTag(qsizetype lt) const
{
    Tag tag;
    qsizetype gt = lt + 1;
    // The search for '>' stops at a new '<' or after kMaxSpecification bytes, so a stray '<' in
    // text is scanned no further than that.
    const qsizetype limit = std::min(m_log.size(), lt + 1 + kMaxSpecification);
    while (gt < limit && m_log[gt] != '>' && m_log[gt] != '<')
        ++gt;
    if (gt >= limit || m_log[gt] != '>') {
        tag.reason = QStringLiteral("a tag without its closing \">\": \"%1\"").arg(shown(m_log.sliced(lt, gt - lt)));
        return tag;
    }
    const QByteArrayView head = m_log.sliced(lt + 1, gt - lt - 1);
    QByteArrayView parts[3];
    int count = 0;
    qsizetype from = 0;
    // Splits the head on ':' into at most three parts: name, length and type. For example,
    // "CALL:6:S" gives CALL, 6 and S, and a fourth part makes the tag broken.
    for (qsizetype i = 0; i <= head.size(); ++i) {
        if (i == head.size() || head[i] == ':') {
            if (count == 3) {
                tag.reason = QStringLiteral("a tag with too many \":\": <%1>").arg(shown(head));
                return tag;
            }
            parts[count++] = head.sliced(from, i - from);
            from = i + 1;
        }
    }
    tag.name = parts[0];
    if (tag.name.isEmpty()) {
        tag.reason = QStringLiteral("a tag without a name: <%1>").arg(shown(head));
        return tag;
    }
    for (const char c : tag.name) {
        if (c == ' ' || c == ',' || c == '{' || c == '}' || c == '\t' || c == '\r' || c == '\n') {
            const QString what = c == '\r' || c == '\n' ? QStringLiteral("a line end") : c == '\t' ? QStringLiteral("a tab") : QString(QLatin1Char(c));
            tag.reason = QStringLiteral("a tag name with \"%1\" in it: <%2>").arg(what, shown(head));
            return tag;
        }
    }
    // EOH and EOR are accepted with any length or type part, which is ignored.
    if (sameName(tag.name, "EOH") || sameName(tag.name, "EOR")) {
        tag.kind = sameName(tag.name, "EOH") ? Tag::EndOfHeader : Tag::EndOfRecord;
        tag.end = gt + 1;
        return tag;
    }
    if (count == 1) {
        tag.reason = QStringLiteral("the tag <%1> has no length").arg(shown(head));
        return tag;
    }
    const QByteArrayView digits = parts[1];
    bool number = !digits.isEmpty() && digits.size() <= kMaxLengthDigits;
    qsizetype length = 0;
    for (const char c : digits) {
        // A single non-digit makes number false; the length accumulated after that point is
        // discarded.
        number = number && c >= '0' && c <= '9';
        length = length * 10 + (c - '0');
    }
    if (!number) {
        tag.reason = QStringLiteral("the length \"%1\" of <%2> is not a number").arg(shown(digits), shown(head));
        return tag;
    }
    if (count == 3) {
        tag.type = parts[2];
        if (tag.type.size() != 1 || !((upper(tag.type[0]) >= 'A' && upper(tag.type[0]) <= 'Z'))) {
            tag.reason = QStringLiteral("the type \"%1\" of <%2> is not a letter").arg(shown(tag.type), shown(head));
            return tag;
        }
    }
    tag.dataStart = gt + 1;
    // Compared by subtraction so that a huge length cannot overflow dataStart + length.
    if (length > m_log.size() - tag.dataStart) {
        tag.reason = QStringLiteral("<%1> reaches past the end of the log").arg(shown(head));
        return tag;
    }
    tag.end = tag.dataStart + length;
    tag.kind = Tag::Data;
    return tag;
}

int AdifReader::lineOf(qsizetype offset)
{
    // Offsets asked for in rising order cost only the bytes between them; an earlier offset
    // restarts the count from the log's start.
    if (offset < m_lineAt) {
        m_lineAt = 0;
        m_line = 1;
    }
    const char *p = m_log.data();
    for (qsizetype i = m_lineAt; i < offset; ++i) {
        // Counts "\n", and "\r" not followed by "\n", so CRLF, LF and CR endings each count once.
        if (p[i] == '\n' || (p[i] == '\r' && (i + 1 >= m_log.size() || p[i + 1] != '\n')))
            ++m_line;
    }
    m_lineAt = offset;
    return m_line;
}

bool AdifReader::next(AdifRecord &record)
{
    record.fields.clear();
    record.broken = false;
    record.line = 0;
    while (m_pos < m_log.size()) {
        const void *hit = std::memchr(m_log.data() + m_pos, '<', size_t(m_log.size() - m_pos));
        if (!hit)
            break;
        const qsizetype lt = static_cast<const char *>(hit) - m_log.data();
        const Tag tag = parseTag(lt);
        const int line = lineOf(lt);
        // A record's line is the line of its first tag, whether that tag is broken or not.
        if (record.line == 0)
            record.line = line;
        switch (tag.kind) {
        case Tag::Broken:
            m_problems.push_back({line, tag.reason});
            record.broken = true;
            // Resumes just past the broken '<', so a good tag that follows it is still found.
            m_pos = lt + 1;
            break;
        case Tag::EndOfHeader:
            m_pos = tag.end; // a second header mark says nothing about the QSOs
            break;
        case Tag::EndOfRecord:
            m_pos = tag.end;
            // An <EOR> with no fields and no broken tag, such as a second <EOR> in a row, is
            // skipped rather than returned as an empty record.
            if (record.fields.empty() && !record.broken) {
                record.line = 0;
                break;
            }
            // end is the offset of the '<' of <EOR>, so output can insert a field just before it.
            record.end = lt;
            return true;
        case Tag::Data:
            record.fields.push_back({tag.name, tag.type, m_log.sliced(tag.dataStart, tag.end - tag.dataStart), lt, line});
            m_pos = tag.end;
            break;
        }
    }
    // With the log used up, every later call returns false at once; a trailing record without
    // <EOR> is reported and not returned.
    m_pos = m_log.size();
    if (!record.fields.empty())
        m_problems.push_back({record.line, QStringLiteral("a QSO without <EOR> at the end of the log")});
    return false;
}

} // namespace korvan
