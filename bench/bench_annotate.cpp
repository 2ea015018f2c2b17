// Annotating an ADIF log of 100,000 QSOs against a manager table of a million records, beside
// 100,000 bare exact look-ups with the SQLCipher C API on the same file in the same run.
//
// Prints "BENCH annotate_100k_qso_s <median> s" and "BENCH baseline_lookup_100k_s <median> s", and
// the ratio on stderr (target: at most 2). Both sides hold one open handle for the whole job, as
// "korvan-data annotate" does; ours reads the log's tags, looks up each CALL in its stored form and
// writes the annotated log (to a buffer).
//
//   bench_annotate [--records N] [--qsos N] [--runs N] [--only annotate|baseline]

#include "BareSqlite.h"
#include "BenchReport.h"
#include "SyntheticData.h"

#include "AdifAnnotator.h"
#include "ManagerLookup.h"
#include "Settings.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>

#include <random>

using namespace korvan;
using namespace korvan::bench;

namespace {

int option(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// QSOs with calls drawn from the table (about one in ten is a call the table lacks), in the
// shape a logger writes them.
QByteArray makeLog(BareDb &db, int qsos, std::vector<std::string> &calls)
{
    sqlite3_stmt *count = db.prepare("SELECT max(rowid) FROM mgr");
    sqlite3_step(count);
    const sqlite3_int64 maxRowid = sqlite3_column_int64(count, 0);
    sqlite3_reset(count);
    sqlite3_stmt *byRowid = db.prepare("SELECT RUFZEICHEN FROM mgr WHERE rowid = ?");
    std::mt19937 random(15);
    std::uniform_int_distribution<sqlite3_int64> pick(1, maxRowid);
    QByteArray log = "ADIF export of a benchmark\r\n<ADIF_VER:5>3.1.4\r\n<PROGRAMID:6>korvan\r\n<EOH>\r\n";
    log.reserve(qsizetype(qsos) * 140);
    for (int i = 0; i < qsos; ++i) {
        std::string call;
        if (i % 10 == 9) {
            call = "ZZ" + std::to_string(i) + "X";
        } else {
            sqlite3_bind_int64(byRowid, 1, pick(random));
            if (sqlite3_step(byRowid) == SQLITE_ROW)
                call = reinterpret_cast<const char *>(sqlite3_column_text(byRowid, 0));
            sqlite3_reset(byRowid);
        }
        calls.push_back(call);
        log += "<CALL:" + QByteArray::number(qsizetype(call.size())) + ">" + QByteArray::fromStdString(call)
               + " <QSO_DATE:8>20240315 <TIME_ON:6>120000 <BAND:3>20m <MODE:3>FT8 <FREQ:9>14.074500"
                 " <RST_SENT:3>-10 <RST_RCVD:3>-12 <EOR>\r\n";
    }
    return log;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int records = option(args, QStringLiteral("--records"), 1000000);
    const int qsos = option(args, QStringLiteral("--qsos"), 100000);
    const int runs = option(args, QStringLiteral("--runs"), 5);
    const qsizetype onlyAt = args.indexOf(QStringLiteral("--only"));
    const QString only = onlyAt >= 0 ? args.value(onlyAt + 1) : QString();
    try {
        const QString folder = benchDataFolder(records);
        const QByteArray password = Settings::load(folder).tablePassword.toUtf8();
        const QString table = QDir(folder).filePath(QStringLiteral("Mgr.ADT"));
        std::vector<std::string> calls;
        QByteArray log;
        {
            // The log is drawn through a handle of its own, closed before the timing: a statement
            // of it left unreset would hold a read transaction open and spare the baseline the
            // locking that every look-up of ours pays. Both sides look up on a fresh handle.
            BareDb drawing(table, password);
            log = makeLog(drawing, qsos, calls);
        }
        BareDb bare(table, password);
        note("log: " + std::to_string(qsos) + " QSOs, " + std::to_string(log.size() / 1024) + " KiB, table: "
             + std::to_string(records) + " records");

        ManagerLookup lookup(folder);
        sqlite3_stmt *exact = bare.prepare("SELECT DISTINCT MANAGER FROM mgr WHERE RUFZEICHEN = ? LIMIT 2");
        std::vector<double> ours, baseline;
        AnnotateSummary summary;
        // One pass of each first, untimed, so both handles and the file cache are warm.
        for (int run = -1; run < runs; ++run) {
            const auto keep = [run](std::vector<double> &v, double seconds) {
                if (run >= 0)
                    v.push_back(seconds);
            };
            if (only != u"annotate")
            keep(baseline, timeUs([&] {
                               for (const std::string &call : calls) {
                                   sqlite3_bind_text(exact, 1, call.data(), int(call.size()), SQLITE_STATIC);
                                   while (sqlite3_step(exact) == SQLITE_ROW)
                                       g_sink = g_sink + std::size_t(sqlite3_column_bytes(exact, 0));
                                   sqlite3_reset(exact);
                               }
                           })
                               / 1e6);
            if (only != u"baseline")
            keep(ours, timeUs([&] {
                               QBuffer out;
                               out.open(QIODevice::WriteOnly);
                               summary = annotateAdif(log, lookup, out);
                               g_sink = g_sink + std::size_t(out.size());
                           })
                           / 1e6);
        }
        note("annotated " + std::to_string(summary.annotated) + ", ambiguous " + std::to_string(summary.ambiguous) + ", no exact hit "
             + std::to_string(summary.noHit) + " of " + std::to_string(summary.qsos) + " QSOs");
        const double a = median(ours), b = median(baseline);
        if (!ours.empty())
            printBench("annotate_100k_qso_s", a, "s");
        if (!baseline.empty())
            printBench("baseline_lookup_100k_s", b, "s");
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.2f", a / b);
        note(std::string("ratio ") + ratio + " (target: at most 2)");
    } catch (const std::exception &e) {
        note(std::string("bench_annotate: ") + e.what());
        return 1;
    }
    return 0;
}
