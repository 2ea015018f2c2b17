/*
 * Wraps the ADIF import and the annotation pass as command-line commands. Each turns a StoreError
 * into its message on err and status 3; otherwise it prints each problem and a summary. The import
 * writes its summary to out and takes its status from the report. The annotation writes the
 * annotated log to standard output and everything else to err.
 */
#include "AdifCommands.h"

#include "AdifAnnotator.h"
#include "AdifImport.h"
#include "ManagerLookup.h"
#include "StoreError.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>

using namespace korvan;

int runAdifImportCommand(const QString &folder, const QString &logFile, QTextStream &out, QTextStream &err)
{
    AdifImportReport report;
    try {
        // On a StoreError the report stays default-constructed and is never read.
        report = importAdif(folder, logFile);
    } catch (const StoreError &e) {
        err << e.message() << '\n';
        return 3;
    }
    for (const QString &problem : report.problems)
        err << problem << '\n';
    // The "skipped" count is the number of problem lines just printed to err.
    out << "imported " << report.imported << " records from " << report.qsos << " QSOs (" << report.known << " already stored, "
        << report.notACall << " with a QSL_VIA that is no call sign, " << report.withoutVia << " without QSL_VIA, "
        << report.problems.size() << " skipped)\n";
    return report.exitCode();
}

int runAnnotateCommand(const QString &folder, const QString &logFile, QTextStream &err)
{
    AnnotateSummary summary;
    try {
        QFile file(logFile);
        if (!file.open(QIODevice::ReadOnly))
            throw StoreError(QStringLiteral("Cannot read \"%1\": %2").arg(logFile, file.errorString()));
        const QByteArray log = file.readAll();
        ManagerLookup lookup(folder);
        // annotateAdif writes its bytes through this QFile opened on the C stdout stream, not
        // through a QTextStream.
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            throw StoreError(QStringLiteral("Cannot write to the standard output"));
        summary = annotateAdif(log, lookup, out);
        // Flushed before the summary goes to err, so the log's bytes are out first.
        out.flush();
    } catch (const StoreError &e) {
        err << e.message() << '\n';
        return 3;
    }
    for (const AdifProblem &p : summary.problems)
        err << logFile << ':' << p.line << ": " << p.reason << '\n';
    err << "QSOs: " << summary.qsos << ", annotated: " << summary.annotated << ", already set: " << summary.alreadySet
        << ", ambiguous: " << summary.ambiguous << ", no exact hit: " << summary.noHit;
    if (summary.broken)
        err << ", left as they are for a broken tag: " << summary.broken;
    err << '\n';
    // A summary with any problem line gives 1, even though the rest of the log was written.
    return summary.problems.empty() ? 0 : 1;
}
