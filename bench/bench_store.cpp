// Cursor and data-module figures over a synthetic manager table of a million records, each beside
// the bare SQLCipher C API doing the same work on the same file in the same run.
//
// Prints "BENCH <name> <median> <unit>" lines on stdout and notes on stderr. Timings are medians of
// single operations, warm cache, ours and the baseline interleaved in blocks so that a noisy
// neighbour hits both alike. Nothing is asserted: the targets are printed on stderr beside the
// ratios.
//
//   bench_store [--records N] [--no-import]
//
// The import is timed in a child process (this program with --import-child), so the peak memory
// figure (VmHWM of this process) is the peak of the cursor and data-module work alone; the child's
// own peak is printed as import_peak_rss_mb. The child's fresh folder becomes the cached data
// folder of the other benchmarks when that cache is missing.

#include "BareSqlite.h"
#include "BenchReport.h"
#include "SyntheticData.h"

#include "Connection.h"
#include "Cursor.h"
#include "DateText.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "TableDef.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace korvan;
using namespace korvan::bench;

namespace {

// ---- the bare library ------------------------------------------------------------------------

// The statements of the baseline, all prepared once and reused.
struct Baseline {
    BareDb &db;
    sqlite3_stmt *seek, *exact, *first, *last, *step, *stepBack, *byRowid, *after19, *before19;

    explicit Baseline(BareDb &d) : db(d)
    {
        const std::string from = std::string("SELECT ") + kColumns + " FROM mgr WHERE ";
        const std::string comb = "RUFZEICHEN, MANAGER, HINWEIS";
        seek = db.prepare(from + "RUFZEICHEN >= ? ORDER BY RUFZEICHEN, rowid LIMIT 1");
        exact = db.prepare(from + "RUFZEICHEN = ? ORDER BY RUFZEICHEN, rowid LIMIT 1");
        first = db.prepare(std::string("SELECT ") + kColumns + " FROM mgr ORDER BY " + comb + ", rowid LIMIT 1");
        last = db.prepare(std::string("SELECT ") + kColumns
                          + " FROM mgr ORDER BY RUFZEICHEN DESC, MANAGER DESC, HINWEIS DESC, rowid DESC LIMIT 1");
        step = db.prepare(from + "(" + comb + ") > (?, ?, ?) ORDER BY " + comb + ", rowid LIMIT 1");
        stepBack = db.prepare(from + "(" + comb + ") < (?, ?, ?) ORDER BY RUFZEICHEN DESC, MANAGER DESC, HINWEIS DESC, rowid DESC LIMIT 1");
        byRowid = db.prepare(from + "rowid = ?");
        after19 = db.prepare(from + "(" + comb + ") > (?, ?, ?) ORDER BY " + comb + ", rowid LIMIT 19");
        before19 = db.prepare(from + "(" + comb + ") < (?, ?, ?) ORDER BY RUFZEICHEN DESC, MANAGER DESC, HINWEIS DESC, rowid DESC LIMIT 19");
    }

    // The ">=" probe (exact false) or the "=" probe (exact true) on the call-sign index.
    bool seekTo(const std::string &key, BareRow *keep = nullptr, bool equal = false)
    {
        sqlite3_stmt *s = equal ? exact : seek;
        bindText(s, 1, key);
        const bool found = readRow(s, keep);
        sqlite3_reset(s);
        return found;
    }

    // One keyset step from ROW (which becomes the record stepped to); false at the end.
    bool stepFrom(BareRow &row, bool forward)
    {
        sqlite3_stmt *s = forward ? step : stepBack;
        bindText(s, 1, row.call);
        bindText(s, 2, row.manager);
        bindText(s, 3, row.note);
        BareRow next;
        const bool found = readRow(s, &next);
        sqlite3_reset(s);
        if (found)
            row = std::move(next);
        return found;
    }

    // What GotoCurrent plus a 20-row view does: the record by rowid, 19 records on each side.
    void window(sqlite3_int64 rowid)
    {
        sqlite3_bind_int64(byRowid, 1, rowid);
        BareRow row;
        readRow(byRowid, &row);
        sqlite3_reset(byRowid);
        for (sqlite3_stmt *s : {before19, after19}) {
            bindText(s, 1, row.call);
            bindText(s, 2, row.manager);
            bindText(s, 3, row.note);
            while (readRow(s)) {
            }
            sqlite3_reset(s);
        }
    }
};

// ---- set-up ----------------------------------------------------------------------------------

// A cursor over the manager table with its own connection, no data module around it.
struct BareCursor {
    Connection connection;
    Cursor cursor;
    BareCursor(const QString &name, const QString &index, const QString &folder)
        : connection(name + QStringLiteral("c")), cursor(name, managerTableDef(), index, &connection)
    {
        connection.setConnectPath(folder);
        cursor.open();
    }
};

QString tableFile(const QString &folder)
{
    return QDir(folder).filePath(managerTableDef().fileName);
}

// Existing call signs at random records, and call signs one letter off that the table lacks.
void sampleKeys(BareDb &db, qint64 records, std::vector<std::string> &existing, std::vector<std::string> &missing)
{
    std::mt19937_64 rng(7);
    sqlite3_stmt *byRowid = db.prepare("SELECT RUFZEICHEN FROM mgr WHERE rowid = ?");
    sqlite3_stmt *exact = db.prepare("SELECT 1 FROM mgr WHERE RUFZEICHEN = ?");
    while (existing.size() < 2048) {
        sqlite3_bind_int64(byRowid, 1, sqlite3_int64(1 + rng() % quint64(records)));
        if (sqlite3_step(byRowid) == SQLITE_ROW)
            existing.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(byRowid, 0)));
        sqlite3_reset(byRowid);
    }
    for (const std::string &call : existing) {
        for (int attempt = 0; attempt < 26; ++attempt) {
            std::string other = call;
            const std::size_t at = other.find_last_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
            other[at] = char('A' + (other[at] - 'A' + 1 + attempt) % 26);
            bindText(exact, 1, other);
            const bool present = sqlite3_step(exact) == SQLITE_ROW;
            sqlite3_reset(exact);
            if (!present) {
                missing.push_back(other);
                break;
            }
        }
    }
}

// ---- the import, in a child process --------------------------------------------------------

// Bare import of the same list: one transaction, the indexes built after the rows, the same as
// importList but without its per-line checks and conversions.
double bareImport(const QString &folder, const QString &listFile, const QByteArray &password)
{
    const QString path = QDir(folder).filePath(QStringLiteral("bare.db"));
    QFile::remove(path);
    {
        QFile create(path);
        create.open(QIODevice::WriteOnly);
    }
    const auto start = Clock::now();
    {
        BareDb db(path, password);
        db.exec("PRAGMA cache_size = -32768");
        db.exec("BEGIN IMMEDIATE");
        db.exec("CREATE TABLE mgr (OK TEXT NOT NULL DEFAULT '', RUFZEICHEN TEXT NOT NULL DEFAULT '', "
                "MANAGER TEXT NOT NULL DEFAULT '', HINWEIS TEXT NOT NULL DEFAULT '', \"date\" TEXT NOT NULL DEFAULT '')");
        sqlite3_stmt *insert = db.prepare("INSERT INTO mgr (RUFZEICHEN, MANAGER, HINWEIS, \"date\") VALUES (?, ?, ?, ?)");
        std::ifstream in(QFile::encodeName(listFile).toStdString());
        std::string line;
        while (std::getline(in, line)) {
            std::size_t from = 0;
            for (int field = 1; field <= 4; ++field) {
                const std::size_t to = std::min(line.find(';', from), line.size());
                sqlite3_bind_text(insert, field, line.data() + from, int(to - from), SQLITE_TRANSIENT);
                from = to + 1;
            }
            if (sqlite3_step(insert) != SQLITE_DONE)
                db.fail("insert");
            sqlite3_reset(insert);
        }
        // The same indexes as the table's, trailing columns included: the same work.
        for (const IndexDef &index : managerTableDef().indexes)
            db.exec(managerTableDef().createIndexSql(index).toUtf8().constData());
        db.exec("COMMIT");
    }
    const double seconds = microseconds(Clock::now() - start) / 1e6;
    QFile::remove(path);
    return seconds;
}

int importChild(int records)
{
    QTemporaryDir dir(QStringLiteral("/tmp/korvan-bench-import-XXXXXX"));
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    const QString folder = dir.filePath(QStringLiteral("data"));
    const double seconds = bench::buildDataFolder(folder, records);
    const double peak = vmHwmMb();

    const QString list = dir.filePath(QStringLiteral("list.txt"));
    bench::writeSyntheticList(list, records);
    const double bare = bareImport(dir.path(), list, Settings::load(folder).tablePassword.toUtf8());
    QFile::remove(list);

    bench::offerToCache(folder, records);
    std::printf("IMPORT %.6f %.6f %.3f\n", seconds, bare, peak);
    return 0;
}

struct ImportFigures {
    double seconds = -1, bareSeconds = -1, peakMb = -1;
};

ImportFigures runImportChild(int records)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import-child"), QString::number(records)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        throw std::runtime_error("the import child failed");
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 4 || words.at(0) != "IMPORT")
        throw std::runtime_error("the import child printed no figures");
    return {words.at(1).toDouble(), words.at(2).toDouble(), words.at(3).toDouble()};
}

// ---- the figures -----------------------------------------------------------------------------

struct Pair {
    std::vector<double> base, ours;
};

// Prints our figure; the baseline's line is printed once by the caller (several figures share one).
void report(const char *baseName, const Pair &p, const char *oursName, const char *unit, double limitRatio)
{
    const double b = median(p.base), o = median(p.ours);
    printBench(oursName, o, unit);
    note(std::string("  ") + oursName + " / " + baseName + " = " + std::to_string(o / b)
         + (limitRatio > 0 ? (o <= limitRatio * b ? "  (target <= 3: met)" : "  (target <= 3: MISSED)") : ""));
}

int run(int records, bool timeImport)
{
    ImportFigures import;
    if (timeImport) {
        note("importing " + std::to_string(records) + " records in a child process ...");
        import = runImportChild(records);
    }
    const QString folder = bench::benchDataFolder(records);
    note("data folder: " + folder.toStdString());
    const QByteArray password = Settings::load(folder).tablePassword.toUtf8();

    // --- opening the three manager cursors of a fresh data module. First of all, so the first
    // module pays the key derivation as the program's start does.
    Pair open3;
    double open3First = -1;
    for (int i = 0; i < 11; ++i) {
        {
            const double ms = timeUs([&] {
                BareDb a(tableFile(folder), password), b(tableFile(folder), password), c(tableFile(folder), password);
                for (BareDb *db : {&a, &b, &c}) {
                    sqlite3_stmt *s = db->prepare(std::string("SELECT ") + kColumns
                                                  + " FROM mgr ORDER BY RUFZEICHEN, MANAGER, HINWEIS, rowid LIMIT 1");
                    readRow(s);
                }
            }) / 1000;
            open3.base.push_back(ms);
        }
        auto module = std::make_unique<Tdm>();
        for (Connection *c : {&module->mgr1c, &module->mgr2c, &module->mgr3c})
            c->setConnectPath(folder);
        const double ms = timeUs([&] {
            module->mgr1t.open();
            module->mgr2t.open();
            module->mgr3t.open();
        }) / 1000;
        if (i == 0)
            open3First = ms;
        else
            open3.ours.push_back(ms);
        module.reset();
    }
    open3.base.erase(open3.base.begin()); // same number of samples as ours; every bare open derives
    printBench("baseline_open3_ms", median(open3.base), "ms");
    printBench("open3_first_ms", open3First, "ms");
    report("baseline_open3_ms", open3, "open3_ms", "ms", 0);
    note("  targets: open3_ms <= 60");

    BareDb bare(tableFile(folder), password);
    Baseline base(bare);
    std::vector<std::string> existing, missing;
    sampleKeys(bare, records, existing, missing);
    std::vector<std::string> keys; // half found, half missed
    for (std::size_t i = 0; i < std::min(existing.size(), missing.size()); ++i) {
        keys.push_back(existing[i]);
        keys.push_back(missing[i]);
    }
    std::vector<QString> qkeys;
    for (const std::string &k : keys)
        qkeys.push_back(QString::fromStdString(k));

    BareCursor m1(QStringLiteral("mgr1t"), QStringLiteral("COMB"), folder);
    BareCursor m2(QStringLiteral("mgr2t"), QStringLiteral("RUFZEICHEN"), folder);
    BareCursor view(QStringLiteral("mgr1t"), QStringLiteral("COMB"), folder);
    view.cursor.setViewRows(20);
    Cursor &c1 = m1.cursor;
    Cursor &c2 = m2.cursor;

    constexpr int kRounds = 4;   // passes over the keys; the first only warms the caches
    constexpr int kBlock = 64;   // operations per block; baseline and ours alternate by block

    // --- the probe and the searches, on the same keys.
    Pair seek, nearest, findKey; // findKey.base: the "=" probe, as FindKey misses without a row read
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t from = 0; from < keys.size(); from += kBlock) {
            const std::size_t to = std::min(keys.size(), from + kBlock);
            for (std::size_t i = from; i < to; ++i) {
                const double t = timeUs([&] { base.seekTo(keys[i]); });
                if (round)
                    seek.base.push_back(t);
            }
            for (std::size_t i = from; i < to; ++i) {
                const double t = timeUs([&] { c2.FindNearest(qkeys[i]); });
                if (round)
                    nearest.ours.push_back(t);
            }
            for (std::size_t i = from; i < to; ++i) {
                const double t = timeUs([&] { base.seekTo(keys[i], nullptr, true); });
                if (round)
                    findKey.base.push_back(t);
            }
            for (std::size_t i = from; i < to; ++i) {
                const double t = timeUs([&] { c2.FindKey(qkeys[i]); });
                if (round)
                    findKey.ours.push_back(t);
            }
        }
    }
    nearest.base = seek.base;
    printBench("baseline_seek_us", median(seek.base), "us");
    report("baseline_seek_us", nearest, "findnearest_us", "us", 3);
    printBench("baseline_exact_us", median(findKey.base), "us");
    report("baseline_exact_us", findKey, "findkey_us", "us", 3);

    // --- steps. From a random place, a walk of steps; ours stands there by the search cursor.
    // next_us / prior_us: the first step of each walk (a single arrow key while browsing: nothing
    // read ahead can serve it); *_walk_us: the whole walk's time per step (scrolling through).
    constexpr int kWalk = kBlock / 2;
    Pair next, prior, nextWalk, priorWalk;
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < existing.size(); k += 4) {
            for (const bool forward : {true, false}) {
                Pair &single = forward ? next : prior;
                Pair &walk = forward ? nextWalk : priorWalk;
                BareRow row;
                base.seekTo(existing[k], &row);
                double total = 0;
                int steps = 0;
                for (; steps < kWalk; ++steps) {
                    bool moved = false;
                    const double t = timeUs([&] { moved = base.stepFrom(row, forward); });
                    if (!moved)
                        break;
                    total += t;
                    if (round && steps == 0)
                        single.base.push_back(t);
                }
                if (round && steps == kWalk)
                    walk.base.push_back(total / kWalk);

                c2.FindKey(QString::fromStdString(existing[k]));
                c1.GotoCurrent(c2);
                total = 0;
                for (steps = 0; steps < kWalk; ++steps) {
                    const double t = timeUs([&] { forward ? c1.Next() : c1.Prior(); });
                    if (forward ? c1.Eof() : c1.Bof())
                        break;
                    total += t;
                    if (round && steps == 0)
                        single.ours.push_back(t);
                }
                if (round && steps == kWalk)
                    walk.ours.push_back(total / kWalk);
            }
        }
    }
    printBench("baseline_step_us", median(next.base), "us");
    report("baseline_step_us", next, "next_us", "us", 3);
    printBench("baseline_step_back_us", median(prior.base), "us");
    report("baseline_step_back_us", prior, "prior_us", "us", 3);
    printBench("baseline_walk_us", median(nextWalk.base), "us");
    report("baseline_walk_us", nextWalk, "next_walk_us", "us", 3);
    printBench("baseline_walk_back_us", median(priorWalk.base), "us");
    report("baseline_walk_back_us", priorWalk, "prior_walk_us", "us", 3);

    // --- First and Last, beside the bare first and last record of the COMB order.
    Pair first, last;
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t from = 0; from < keys.size(); from += kBlock) {
            for (int i = 0; i < kBlock / 2; ++i) {
                for (sqlite3_stmt *s : {base.first, base.last}) {
                    const double t = timeUs([&] {
                        readRow(s);
                        sqlite3_reset(s);
                    });
                    if (round)
                        (s == base.first ? first : last).base.push_back(t);
                }
            }
            for (int i = 0; i < kBlock / 2; ++i) {
                const double a = timeUs([&] { c1.First(); });
                const double b = timeUs([&] { c1.Last(); });
                if (round)
                    first.ours.push_back(a), last.ours.push_back(b);
            }
        }
    }
    printBench("baseline_first_us", median(first.base), "us");
    report("baseline_first_us", first, "first_us", "us", 3);
    printBench("baseline_last_us", median(last.base), "us");
    report("baseline_last_us", last, "last_us", "us", 3);

    // --- GotoCurrent after the search cursor moved, with a 20-row view built.
    Pair gotoCurrent;
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t from = 0; from < existing.size(); from += kBlock) {
            const std::size_t to = std::min(existing.size(), from + kBlock);
            for (std::size_t i = from; i < to; ++i) {
                BareRow row;
                base.seekTo(existing[i], &row);
                const double t = timeUs([&] { base.window(row.rowid); });
                if (round)
                    gotoCurrent.base.push_back(t);
            }
            for (std::size_t i = from; i < to; ++i) {
                c2.FindKey(QString::fromStdString(existing[i]));
                const double t = timeUs([&] {
                    view.cursor.GotoCurrent(c2);
                    g_sink = g_sink + view.cursor.view().size();
                });
                if (round)
                    gotoCurrent.ours.push_back(t);
            }
        }
    }
    printBench("baseline_gotocurrent_us", median(gotoCurrent.base), "us");
    report("baseline_gotocurrent_us", gotoCurrent, "gotocurrent_us", "us", 3);

    // --- RecordCount when nothing changed since the last count.
    {
        note("  record count: " + std::to_string(c1.RecordCount()));
        std::vector<double> samples;
        for (int i = 0; i < 20000; ++i)
            samples.push_back(timeUs([&] { g_sink = g_sink + std::size_t(c1.RecordCount()); }));
        printBench("recordcount_us", median(samples), "us");
        note("  targets: recordcount_us <= 50");
    }

    // --- AppendRecord with synchronous writes, on a copy of the table.
    {
        QTemporaryDir copy(QStringLiteral("/tmp/korvan-bench-append-XXXXXX"));
        if (!copy.isValid() || !QFile::copy(tableFile(folder), tableFile(copy.path()))
            || !QFile::copy(QDir(folder).filePath(Settings::fileName()), QDir(copy.path()).filePath(Settings::fileName())))
            throw std::runtime_error("cannot copy the table for the append figure");
        BareDb writer(tableFile(copy.path()), password, true);
        sqlite3_stmt *insert = writer.prepare("INSERT INTO mgr (RUFZEICHEN, MANAGER, HINWEIS, \"date\") VALUES (?, ?, ?, ?)");
        BareCursor appender(QStringLiteral("mgr1t"), QStringLiteral("COMB"), copy.path());
        const std::string today = todayText().toStdString();
        Pair append;
        for (int round = 0; round < 40; ++round) {
            SqliteDb::endHeldReads(); // an idle turn of the event loop, as between the user's commands
            for (int i = 0; i < 5; ++i) {
                const std::string &call = missing[std::size_t(round * 10 + i) % missing.size()];
                const double t = timeUs([&] {
                    bindText(insert, 1, call);
                    bindText(insert, 2, existing[0]);
                    bindText(insert, 3, "bench");
                    bindText(insert, 4, today);
                    if (sqlite3_step(insert) != SQLITE_DONE)
                        writer.fail("insert");
                    sqlite3_reset(insert);
                });
                if (round)
                    append.base.push_back(t);
            }
            for (int i = 5; i < 10; ++i) {
                const QVector<QVariant> values{QString::fromStdString(missing[std::size_t(round * 10 + i) % missing.size()]),
                                               QString::fromStdString(existing[0]), QStringLiteral("bench"),
                                               QString::fromStdString(today)};
                const double t = timeUs([&] { appender.cursor.AppendRecord(values); });
                if (round)
                    append.ours.push_back(t);
            }
        }
        printBench("baseline_insert_us", median(append.base), "us");
        report("baseline_insert_us", append, "append_post_us", "us", 0);
    }

    if (import.seconds >= 0) {
        printBench("baseline_import_1m_s", import.bareSeconds, "s");
        printBench("import_1m_s", import.seconds, "s");
        printBench("import_peak_rss_mb", import.peakMb, "MB");
        note("  targets: import_1m_s <= 15");
    }

    // Peak of this process: the data modules, the cursors, the bare handle and the append copy;
    // the import ran in the child.
    printBench("peak_rss_mb", vmHwmMb(), "MB");
    note("  targets: peak_rss_mb <= 64");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args.at(1) == QLatin1String("--import-child"))
            return importChild(args.at(2).toInt());
        int records = 1000000;
        bool timeImport = true;
        for (int i = 1; i < args.size(); ++i) {
            if (args.at(i) == QLatin1String("--records") && i + 1 < args.size())
                records = args.at(++i).toInt();
            else if (args.at(i) == QLatin1String("--no-import"))
                timeImport = false;
            else
                throw std::runtime_error("usage: bench_store [--records N] [--no-import]");
        }
        return run(records, timeImport);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_store: %s\n", e.what());
        return 1;
    }
}
