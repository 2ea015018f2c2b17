#pragma once

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace korvan {

// One data tag of an ADIF log, "<NAME:LENGTH[:TYPE]>DATA", as views into the log's bytes.
struct AdifTag {
    QByteArrayView name; // as written
    QByteArrayView type; // the type letter, empty when the tag has none
    QByteArrayView data; // exactly LENGTH bytes
    qsizetype start = 0; // offset of the tag's "<"
    int line = 0;        // line of the "<", counted from 1

    // True when the name is NAME without regard to letter case (NAME in upper case).
    bool is(QByteArrayView upperName) const;
};

// One QSO: the data tags up to its "<EOR>".
struct AdifRecord {
    std::vector<AdifTag> fields;
    qsizetype end = 0;   // offset of the "<" of its <EOR>
    int line = 0;        // line of its first tag
    bool broken = false; // a broken tag stood among its fields: they cannot be trusted

    // The first field named UPPERNAME, or null.
    const AdifTag *field(QByteArrayView upperName) const;
};

struct AdifProblem {
    int line = 0;
    QString reason;
};

// Reads an ADIF log (the .adi form) by the length counts of its tags: a value may hold "<" or
// line ends, and lengths count bytes. Tag names are matched without regard to case; the type
// letter is optional. The header is everything up to "<EOH>"; a log without one (it usually
// starts with "<") is all records. Text between tags is skipped.
//
// A broken tag (no closing ">", no name, no length, a length that is not a number or reaches past
// the end) is reported as a problem at its line; reading goes on at the next "<", and the QSO it
// stood in is marked broken. Views point into the bytes given, which must outlive the reader.
class AdifReader {
public:
    explicit AdifReader(QByteArrayView log);

    // Offset where the records begin: just after <EOH>, or 0 when the log has no header.
    qsizetype headerEnd() const { return m_headerEnd; }

    // Reads the next QSO into RECORD; false when no further <EOR> follows. A QSO without fields
    // (two <EOR> in a row) is skipped.
    bool next(AdifRecord &record);

    // Problems found so far, in the order of the log.
    const std::vector<AdifProblem> &problems() const { return m_problems; }

private:
    struct Tag;
    Tag parseTag(qsizetype lt) const;
    int lineOf(qsizetype offset);
    void findHeader();

    QByteArrayView m_log;
    qsizetype m_headerEnd = 0;
    qsizetype m_pos = 0;
    qsizetype m_lineAt = 0; // line counting has reached this offset ...
    int m_line = 1;         // ... on this line
    std::vector<AdifProblem> m_problems;
};

// A call sign as the ADIF import and annotation take one: 3 to 15 characters, each an ASCII
// letter, a digit or "/", with at least one letter and one digit.
bool isAdifCallSign(const QString &text);

} // namespace korvan
