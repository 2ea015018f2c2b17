/*
 * Reads a whole ADIF log into memory and walks its QSOs with AdifReader. It collects the (call,
 * manager, date) triples that the manager table does not hold yet, then inserts them all in one
 * transaction. Repeats within the log are merged through a hash keyed on call and manager, which
 * keeps the latest valid QSO_DATE. Problems from the reader and QSOs skipped here are merged in
 * log order into "FILE:LINE: reason" texts, and exitCode is derived from those texts and the
 * counts.
 */
#include "AdifImport.h"

#include "AdifReader.h"
#include "CallSign.h"
#include "DateText.h"
#include "ManagerLookup.h"
#include "StoreError.h"
#include "Text8.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace korvan {

// With problems, the result is 1 while some QSO was usable and 3 otherwise. For example, 5 QSOs
// with 5 unusable give 3, and so does a log whose only QSOs are broken (0 QSOs, 0 unusable).
int AdifImportReport::exitCode() const
{
    if (problems.isEmpty())
        return 0;
    return qsos > unusable ? 1 : 3;
}

bool isAdifFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"adi" || suffix == u"adif")
        return true;
    // A file that cannot be opened is taken as not ADIF.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first 64 KiB are examined. After a UTF-8 byte order mark is dropped, a leading '<'
    // or an <EOH> in any letter case marks the file as ADIF.
    QByteArray start = file.read(64 * 1024);
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    return start.startsWith('<') || start.toUpper().contains("<EOH>");
}

AdifImportReport importAdif(const QString &folder, const QString &logFile)
{
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(QStringLiteral("Cannot read \"%1\": %2").arg(logFile, file.errorString()));
    const QByteArray log = file.readAll();
    // readAll can return part of the file on failure, so the device's error is checked as well.
    if (file.error() != QFileDevice::NoError)
        throw StoreError(QStringLiteral("Cannot read \"%1\": %2").arg(logFile, file.errorString()));

    AdifImportReport report;
    ManagerLookup table(folder);
    struct Pending {
        QString call, manager;
        QDate date;
    };
    std::vector<Pending> pending;
    QHash<QString, qsizetype> pendingAt; // "CALL\nMANAGER" -> index in pending
    std::vector<AdifProblem> skipped;

    AdifReader reader(log);
    AdifRecord record;
    while (reader.next(record)) {
        if (record.broken)
            continue; // its tag is reported by the reader
        ++report.qsos;
        const AdifTag *via = record.field("QSL_VIA");
        if (!via) {
            ++report.withoutVia;
            continue;
        }
        QString manager = upperEachLetter(QString::fromUtf8(via->data).trimmed());
        // The test runs on the upper-cased text, so "via dl1abc" is caught too.
        if (manager.startsWith(QStringLiteral("VIA ")))
            manager = manager.mid(4).trimmed();
        if (!isAdifCallSign(manager)) {
            ++report.notACall;
            continue;
        }
        const AdifTag *callTag = record.field("CALL");
        const QString given = callTag ? QString::fromUtf8(callTag->data).trimmed() : QString();
        const QString call = storedCallSign(given);
        // The call is tested in its stored form. The problem text quotes the CALL as given, cut to
        // 40 characters.
        if (!isAdifCallSign(call)) {
            skipped.push_back({record.line, given.isEmpty() ? QStringLiteral("a QSO with QSL_VIA %1 but no CALL").arg(manager)
                                                            : QStringLiteral("the CALL \"%1\" is not a call sign").arg(given.left(40))});
            ++report.unusable;
            continue;
        }
        // A missing or unparsable QSO_DATE gives a null QDate, which is stored as an empty date
        // text.
        const QDate date = record.field("QSO_DATE") ? QDate::fromString(QString::fromLatin1(record.field("QSO_DATE")->data).trimmed(),
                                                                        QStringLiteral("yyyyMMdd"))
                                                    : QDate();
        const QString key = call + u'\n' + manager;
        // A pair already pending counts as known and can only move its date forward: a valid date
        // replaces a null one or an earlier one.
        if (const auto it = pendingAt.constFind(key); it != pendingAt.constEnd()) {
            ++report.known;
            Pending &p = pending[size_t(*it)];
            if (date.isValid() && (!p.date.isValid() || date > p.date))
                p.date = date;
            continue;
        }
        // The table is asked only at a pair's first appearance in the log; later appearances are
        // caught by the hash above.
        if (table.holds(call, manager)) {
            ++report.known;
            continue;
        }
        pendingAt.insert(key, qsizetype(pending.size()));
        pending.push_back({call, manager, date});
    }

    SqliteDb &db = table.db();
    // Every pending pair is inserted inside one transaction, which is committed after the last
    // insert.
    Transaction transaction(db);
    for (const Pending &p : pending) {
        Query q(db, "INSERT INTO mgr (RUFZEICHEN, MANAGER, HINWEIS, \"date\") VALUES (?, ?, ?, ?)");
        // HINWEIS is bound empty, and the date text is passed through fitField with 10.
        q.bindText(p.call).bindText(p.manager).bindText(QString()).bindText(p.date.isValid() ? fitField(dateText(p.date), 10) : QString());
        q.step();
        ++report.imported;
    }
    transaction.commit();

    // The reader's broken tags and the QSOs skipped here, in the order of the log.
    std::vector<AdifProblem> all = reader.problems();
    all.insert(all.end(), skipped.begin(), skipped.end());
    // Because the sort is stable, a reader problem stays ahead of a skipped QSO on the same line,
    // since the reader's problems were inserted first.
    std::stable_sort(all.begin(), all.end(), [](const AdifProblem &a, const AdifProblem &b) { return a.line < b.line; });
    for (const AdifProblem &p : all)
        report.problems.append(QStringLiteral("%1:%2: %3").arg(logFile).arg(p.line).arg(p.reason));
    return report;
}

} // namespace korvan
