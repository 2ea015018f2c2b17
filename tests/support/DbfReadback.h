#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace korvan::test {

struct DbfField {
    QString name;
    QString type; // "C", "D", ...
    int length = 0;
};

// A dBase file as Debian's dbfread sees it (tests/support/read_dbf.py under /usr/bin/python3).
struct DbfContents {
    bool ok = false;
    QString error;             // the reader's complaint when !ok
    int headerRecords = 0;     // record count in the header
    QDate date;                // last-update date in the header
    int languageDriver = 0;    // header byte 29
    QString encoding;          // the code page dbfread chose from it
    int headerLength = 0;
    int recordLength = 0;
    qint64 fileSize = 0;
    QList<DbfField> fields;
    QList<QVariantMap> rows;   // text as decoded; a date as QDate, an empty one as a null QVariant
    int deleted = 0;

    // The file size for the header's count of records and the end-of-file mark.
    qint64 expectedSize() const { return headerLength + qint64(headerRecords) * recordLength + 1; }
};

DbfContents readDbf(const QString &path);

} // namespace korvan::test
