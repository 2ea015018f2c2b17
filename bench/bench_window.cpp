// Main window figures over a synthetic manager table of a million records: start-up to the first
// painted frame with data, the quick search by Enter and the arrow keys in the search field, each
// beside a baseline measured in the same run (an empty Qt window; the bare SQLCipher C API on the
// same table file).
//
// Prints "BENCH <name> <median> <unit>" lines on stdout and notes on stderr. Nothing is asserted:
// the targets are printed on stderr beside the figures.
//
//   bench_window [--records N] [--no-startup] [--no-keys] [--no-maintenance] [--no-scale]
//   bench_window --search-probe RECORDS PASSES   the quick search alone, for a profiler
//   bench_window --down-probe RECORDS PASSES     runs of Down after a search, for a profiler
//   bench_window --paint-probe RECORDS [PASSES]  a repaint of the idle window and of each control, and
//                                                keys through the repaint split into key and paint
//
// Figures: the start-up in this process and as a fresh process (startup_process_ms, beside a bare
// Qt process showing an empty window of the same size); the keys with and without painting (the
// painted figures run from the key event until a synchronous repaint() of the window has
// returned); the append and delete commands on a copy of the table, up to the count in Label1,
// beside a bare synchronous insert; the quick search on tables of 10,000 and 5,000,000 records
// (search_hit_10k_us, search_hit_5m_us) by the same method as search_hit_us.
//
// The start-up runs in a child process (this program with --startup-child N), so its peak memory
// (VmHWM) holds the windows and data modules alone: no cache build, no sampling handle. Under the
// offscreen platform (the default when QT_QPA_PLATFORM is unset) the screen is 1920 x 1080.
//
// Key figures run from the key event sent to the focused control until the cursors, the hidden
// editors and both grid models are up to date; painting is left out (the models are refreshed
// directly instead of waiting for the event loop, and the loop runs between samples).

#include "BareSqlite.h"
#include "BenchReport.h"
#include "SyntheticData.h"

#include "CallSign.h"
#include "DateText.h"
#include "CellImageCache.h"
#include "DBGrid.h"
#include "ErrorBox.h"
#include "GridModel.h"
#include "Settings.h"
#include "SqliteDb.h"
#include "TableDef.h"
#include "Unit1.h"
#include "Unit3.h"
#include "UpperEdit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlcipher/sqlite3.h>

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// The offscreen platform with a 1920 x 1080 screen at 96 dpi, unless a platform was chosen.
void useOffscreenScreen()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    const QString path = QDir::temp().filePath(QStringLiteral("korvan-offscreen-1920x1080.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("{\"screens\": [{\"name\": \"bench\", \"x\": 0, \"y\": 0, \"width\": 1920, \"height\": 1080, "
                   "\"logicalDpi\": 96, \"logicalBaseDpi\": 96}]}");
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toUtf8());
}

// Runs the event loop until DONE holds; false after TIMEOUTMS.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// Lets the event loop run dry: queued grid refreshes, paints, deferred deletes.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Notes the first paint of a widget; with a model, only a paint while the model has rows counts.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *target, DBGrid *grid = nullptr) : m_target(target), m_grid(grid)
    {
        m_target->installEventFilter(this);
    }
    ~PaintWatch() override { m_target->removeEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_target && event->type() == QEvent::Paint) {
            if (!m_grid || (m_grid->gridModel() && m_grid->gridModel()->rowCount() > 0))
                painted = true;
        }
        return false;
    }

private:
    QWidget *m_target;
    DBGrid *m_grid;
};

// ---- the bare library ------------------------------------------------------------------------

// The baseline's two operations, prepared once and reused: the ">=" probe on the call-sign index
// and one keyset step in COMB order.
struct Baseline {
    sqlite3_stmt *seek, *step;

    explicit Baseline(BareDb &db)
    {
        const std::string from = std::string("SELECT ") + kColumns + " FROM mgr WHERE ";
        seek = db.prepare(from + "RUFZEICHEN >= ? ORDER BY RUFZEICHEN, rowid LIMIT 1");
        step = db.prepare(from + "(RUFZEICHEN, MANAGER, HINWEIS) > (?, ?, ?) ORDER BY RUFZEICHEN, MANAGER, HINWEIS, rowid LIMIT 1");
    }

    bool seekTo(const std::string &key, BareRow *keep = nullptr)
    {
        bindText(seek, 1, key);
        const bool found = readRow(seek, keep);
        sqlite3_reset(seek);
        return found;
    }

    bool stepFrom(const BareRow &row)
    {
        bindText(step, 1, row.call);
        bindText(step, 2, row.manager);
        bindText(step, 3, row.note);
        const bool found = readRow(step);
        sqlite3_reset(step);
        return found;
    }
};

// Existing call signs at random records (only those the search field leaves as they are), and
// call signs one letter off that the table lacks.
void sampleKeys(BareDb &db, qint64 records, std::size_t count, std::vector<std::string> &existing,
                std::vector<std::string> &missing)
{
    std::mt19937_64 rng(11);
    sqlite3_stmt *byRowid = db.prepare("SELECT RUFZEICHEN FROM mgr WHERE rowid = ?");
    sqlite3_stmt *exact = db.prepare("SELECT 1 FROM mgr WHERE RUFZEICHEN = ?");
    for (int attempts = 0; existing.size() < count && attempts < 100000; ++attempts) {
        sqlite3_bind_int64(byRowid, 1, sqlite3_int64(1 + rng() % quint64(records)));
        if (sqlite3_step(byRowid) == SQLITE_ROW) {
            const std::string call = reinterpret_cast<const char *>(sqlite3_column_text(byRowid, 0));
            if (splitCallSign(QString::fromStdString(call)).text == QString::fromStdString(call))
                existing.push_back(call);
        }
        sqlite3_reset(byRowid);
    }
    for (const std::string &call : existing) {
        for (int attempt = 0; attempt < 26; ++attempt) {
            std::string other = call;
            const std::size_t at = other.find_last_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
            if (at == std::string::npos)
                break;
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

// Calls of MANAGER in the table.
qint64 callsOfManager(BareDb &db, sqlite3_stmt *count, const QString &manager)
{
    const std::string m = manager.toStdString();
    bindText(count, 1, m);
    qint64 n = 0;
    if (sqlite3_step(count) == SQLITE_ROW)
        n = sqlite3_column_int64(count, 0);
    else
        db.fail("count of a manager");
    sqlite3_reset(count);
    return n;
}

// ---- start-up, in a child process -------------------------------------------------------------

struct Window {
    std::unique_ptr<TForm3> form;
    std::unique_ptr<Tdm> module;

    ~Window()
    {
        form.reset(); // the window first, as the program's end does
        module.reset();
        settle();
    }
};

int startupChild(int records)
{
    const QString folder = bench::benchDataFolder(records);
    korvan::testDataFolderOverride = folder;
    int errors = 0;
    ErrorBox::setPresenter([&](const QString &, const QString &text) {
        ++errors;
        note("error box: " + text.toStdString());
    });
    setBeepHook([] {});

    constexpr int kPairs = 11;
    std::vector<double> ours, bare, construct, shown;
    double first = -1;
    QSize size;
    QString label;
    for (int run = 0; run <= kPairs; ++run) {
        if (run > 0) {
            // The empty window of the same size, shown until its first paint.
            const auto start = Clock::now();
            QWidget plain;
            plain.resize(size);
            PaintWatch watch(&plain);
            plain.show();
            if (!waitFor([&] { return watch.painted; }))
                throw std::runtime_error("the empty window was never painted");
            bare.push_back(microseconds(Clock::now() - start) / 1000);
            plain.hide();
            settle();
        }
        double ms = 0;
        {
            Window w;
            const auto start = Clock::now();
            w.form = std::make_unique<TForm3>();
            w.module = std::make_unique<Tdm>();
            PaintWatch watch(w.form->XDBGrid1->viewport(), w.form->XDBGrid1);
            const auto built = Clock::now();
            w.form->show();
            const auto afterShow = Clock::now();
            if (!waitFor([&] { return watch.painted; }))
                throw std::runtime_error("the grid was never painted with data");
            ms = microseconds(Clock::now() - start) / 1000;
            if (run > 0) {
                construct.push_back(microseconds(built - start) / 1000);
                shown.push_back(microseconds(afterShow - built) / 1000);
            }
            size = w.form->size();
            label = w.form->Label1->text();
        }
        if (run == 0)
            first = ms;
        else
            ours.push_back(ms);
    }
    if (errors)
        throw std::runtime_error("the window showed error boxes at start-up");
    note("  window " + std::to_string(size.width()) + " x " + std::to_string(size.height()) + ", label \"" + label.toStdString()
         + "\"");
    const double o = median(ours), b = median(bare);
    printBench("startup_bare_qt_ms", b, "ms");
    printBench("startup_first_ms", first, "ms");
    printBench("startup_ms", o, "ms");
    note("  startup_ms - startup_bare_qt_ms = " + fixed(o - b) + " ms" + (o - b <= 150 ? "  (target <= 150: met)" : "  (target <= 150: MISSED)"));
    note("  of which: constructing window and module " + fixed(median(construct)) + " ms, show() (connect, open, count) "
         + fixed(median(shown)) + " ms, then until the painted grid " + fixed(o - median(construct) - median(shown)) + " ms");
    const double peak = vmHwmMb();
    printBench("startup_peak_rss_mb", peak, "MB");
    note(std::string("  target <= 100 MB: ") + (peak <= 100 ? "met" : "MISSED"));
    return 0;
}

void runStartupChild(int records)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--startup-child"), QString::number(records)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        throw std::runtime_error("the start-up child failed");
}

// ---- keys ------------------------------------------------------------------------------------

// Where the time of one key went: the key's handling (cursors, link, editors) and each model's
// refresh.
struct KeyParts {
    std::vector<double> handling, left, right;
};

// Sends KEY to the focused control as the window system would deliver it (the application's event
// filters first), then brings both grid models up to date. Returns the microseconds taken.
double pressKey(TForm3 &form, Qt::Key key, KeyParts *parts = nullptr)
{
    QWidget *target = QApplication::focusWidget();
    if (target != form.Edit1)
        throw std::runtime_error("the search field lost the focus");
    GridModel *left = form.XDBGrid1->gridModel();
    GridModel *right = form.XDBGrid2->gridModel();
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    const auto start = Clock::now();
    QApplication::sendEvent(target, &press);
    const auto handled = Clock::now();
    if (left->isStale())
        left->refresh();
    const auto leftDone = Clock::now();
    if (right->isStale())
        right->refresh();
    const auto end = Clock::now();
    if (parts) {
        parts->handling.push_back(microseconds(handled - start));
        parts->left.push_back(microseconds(leftDone - handled));
        parts->right.push_back(microseconds(end - leftDone));
    }
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    return microseconds(end - start);
}

// As pressKey, then what the event loop does next: the grids' queued refreshes, and a synchronous
// repaint of the whole window. Returns the microseconds from the key event until the repaint
// returned.
double pressKeyPainted(TForm3 &form, Qt::Key key)
{
    QWidget *target = QApplication::focusWidget();
    if (target != form.Edit1)
        throw std::runtime_error("the search field lost the focus");
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    const auto start = Clock::now();
    QApplication::sendEvent(target, &press);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    form.repaint();
    const auto end = Clock::now();
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    return microseconds(end - start);
}

void noteParts(const KeyParts &parts)
{
    note("    medians of the parts: handling the key " + fixed(median(parts.handling)) + " us, left grid refresh "
         + fixed(median(parts.left)) + " us, right grid refresh " + fixed(median(parts.right)) + " us");
}

void report(const char *oursName, const std::vector<double> &ours, const char *baseName, double base, double targetUs)
{
    const double o = median(ours);
    printBench(oursName, o, "us");
    note(std::string("  ") + oursName + " / " + baseName + " = " + fixed(o / base) + ", " + std::to_string(ours.size())
         + " samples" + (o <= targetUs ? "  (target <= " + fixed(targetUs) + " us: met)" : "  (target <= " + fixed(targetUs) + " us: MISSED)"));
}

// A window over FOLDER, shown and active with the focus in the search field.
void showWindow(Window &w, const QString &folder)
{
    korvan::testDataFolderOverride = folder;
    w.form = std::make_unique<TForm3>();
    w.module = std::make_unique<Tdm>();
    TForm3 &form = *w.form;
    form.show();
    QApplication::setActiveWindow(&form);
    if (!waitFor([&] { return form.isActiveWindow() && QApplication::focusWidget() == form.Edit1; }))
        throw std::runtime_error("the window did not become active with the focus in the search field");
    settle();
}

constexpr int kRounds = 3; // passes over the keys; the first only warms the caches
constexpr std::size_t kBlock = 32; // keys per block; baseline and ours alternate by block
constexpr std::size_t kKeys = 512; // distinct call signs searched

struct SearchFigures {
    std::vector<double> seek, hit, miss, hitPainted;
    KeyParts hitParts, missParts;
    int wrongHits = 0, wrongMisses = 0;
};

// The quick search by Enter on the keys, hits and misses, beside the bare ">=" probe on the same
// keys; with PAINTED, each hit once more through the window's repaint.
SearchFigures measureSearch(TForm3 &form, Baseline &base, const std::vector<std::string> &existing,
                            const std::vector<std::string> &missing, const int &beeps, bool painted)
{
    SearchFigures f;
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t from = 0; from < existing.size(); from += kBlock) {
            const std::size_t to = std::min(existing.size(), from + kBlock);
            for (std::size_t i = from; i < to; ++i) {
                for (const std::vector<std::string> *keys : {&existing, &missing}) {
                    if (i >= keys->size())
                        continue;
                    const std::string &key = (*keys)[i];
                    const auto start = Clock::now();
                    base.seekTo(key);
                    const double t = microseconds(Clock::now() - start);
                    if (round)
                        f.seek.push_back(t);
                }
            }
            for (std::size_t i = from; i < to; ++i) {
                for (const bool found : {true, false}) {
                    const std::vector<std::string> &keys = found ? existing : missing;
                    if (i >= keys.size())
                        continue;
                    const QString key = QString::fromStdString(keys[i]);
                    form.Edit1->setText(key);
                    settle();
                    const int beepsBefore = beeps;
                    KeyParts *parts = round ? (found ? &f.hitParts : &f.missParts) : nullptr;
                    const double t = pressKey(form, Qt::Key_Return, parts);
                    const bool beeped = beeps != beepsBefore;
                    if (found && (beeped || dm->mgr1tRUFZEICHEN.AsString() != key))
                        ++f.wrongHits;
                    if (!found && !beeped)
                        ++f.wrongMisses;
                    if (!form.Edit1->text().isEmpty())
                        throw std::runtime_error("Enter left text in the search field");
                    if (round)
                        (found ? f.hit : f.miss).push_back(t);
                }
            }
            if (!painted)
                continue;
            for (std::size_t i = from; i < to; ++i) {
                form.Edit1->setText(QString::fromStdString(existing[i]));
                settle();
                const double t = pressKeyPainted(form, Qt::Key_Return);
                if (dm->mgr1tRUFZEICHEN.AsString() != QString::fromStdString(existing[i]))
                    ++f.wrongHits;
                settle();
                if (round)
                    f.hitPainted.push_back(t);
            }
        }
    }
    if (f.wrongHits || f.wrongMisses)
        note("  WARNING: " + std::to_string(f.wrongHits) + " hits not found, " + std::to_string(f.wrongMisses) + " misses found");
    return f;
}

// ---- start-up as a fresh process ---------------------------------------------------------------

// The child: the program's start on FOLDER until the left grid was painted with rows and Label1
// shows the count; then "PAINTED" on stdout.
int startupProcessChild(const QString &folder)
{
    korvan::testDataFolderOverride = folder;
    ErrorBox::setPresenter([](const QString &, const QString &text) {
        note("error box: " + text.toStdString());
        std::exit(2);
    });
    TForm3 form;
    Tdm module;
    PaintWatch watch(form.XDBGrid1->viewport(), form.XDBGrid1);
    form.show();
    if (!waitFor([&] { return watch.painted && form.Label1->text().endsWith(QLatin1String("records included")); }))
        return 1;
    std::fputs("PAINTED\n", stdout);
    std::fflush(stdout);
    return 0;
}

// The bare child: an empty window of the given size, until its first paint.
int bareProcessChild(int width, int height)
{
    QWidget plain;
    plain.resize(width, height);
    PaintWatch watch(&plain);
    plain.show();
    if (!waitFor([&] { return watch.painted; }))
        return 1;
    std::fputs("PAINTED\n", stdout);
    std::fflush(stdout);
    return 0;
}

// Milliseconds from starting this program with ARGS until it printed "PAINTED".
double timeChildProcess(const QStringList &args)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = Clock::now();
    child.start(QCoreApplication::applicationFilePath(), args);
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(60000))
            throw std::runtime_error("a start-up child printed nothing");
    }
    const double ms = microseconds(Clock::now() - start) / 1000;
    if (child.readLine().trimmed() != "PAINTED")
        throw std::runtime_error("a start-up child printed something else");
    child.waitForFinished(-1);
    return ms;
}

void measureStartupProcess(const QString &folder)
{
    Window w;
    showWindow(w, folder);
    const QSize size = w.form->size();
    w.form.reset();
    w.module.reset();
    settle();
    const QStringList ours{QStringLiteral("--startup-process-child"), folder};
    const QStringList bare{QStringLiteral("--bare-process-child"), QString::number(size.width()), QString::number(size.height())};
    const double first = timeChildProcess(ours); // leaves the key cache behind for the rest
    std::vector<double> o, b;
    for (int i = 0; i < 11; ++i) {
        b.push_back(timeChildProcess(bare));
        o.push_back(timeChildProcess(ours));
    }
    const double om = median(o), bm = median(b);
    printBench("startup_bare_qt_process_ms", bm, "ms");
    printBench("startup_process_ms", om, "ms");
    note("  first start " + fixed(first) + " ms; startup_process_ms - startup_bare_qt_process_ms = " + fixed(om - bm)
         + " ms" + (om - bm <= 50 ? "  (target <= 50: met)" : "  (target <= 50: MISSED)"));
}

// ---- append and delete on a copy of the table ------------------------------------------------------

void measureMaintenance(const QString &folder, const std::vector<std::string> &existing, const std::vector<std::string> &missing)
{
    QTemporaryDir copy(QStringLiteral("/tmp/korvan-bench-window-XXXXXX"));
    if (!copy.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!QFile::copy(file.filePath(), QDir(copy.path()).filePath(file.fileName())))
            throw std::runtime_error("cannot copy the data folder for the maintenance figures");
    }
    Window w;
    showWindow(w, copy.path());
    TForm3 &form = *w.form;
    BareDb writer(QDir(copy.path()).filePath(managerTableDef().fileName), Settings::load(copy.path()).tablePassword.toUtf8(), true);
    sqlite3_stmt *insert = writer.prepare("INSERT INTO mgr (RUFZEICHEN, MANAGER, HINWEIS, \"date\") VALUES (?, ?, ?, ?)");
    const std::string today = todayText().toStdString();
    const qint64 count = dm->mgr1t.RecordCount();
    std::vector<double> base, append, remove;
    for (int round = 0; round < 31; ++round) {
        SqliteDb::endHeldReads(); // the window went idle, as it does between the user's commands
        for (int i = 0; i < 3; ++i) {
            const std::string &call = missing[std::size_t(round * 6 + i) % missing.size()];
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
                base.push_back(t);
        }
        for (int i = 3; i < 6; ++i) {
            // F9, the editors filled, then the store command; Delete removes the new record again.
            form.ManagerAppend1Click();
            form.Edit2->setText(QString::fromStdString(missing[std::size_t(round * 6 + i) % missing.size()]));
            form.Edit3->setText(QString::fromStdString(existing[0]));
            form.Edit4->setText(QStringLiteral("bench"));
            settle();
            const double a = timeUs([&] { form.mgrappendbuttonClick(); });
            settle();
            const qint64 now = count + 3 * (round + 1); // the bare inserts stay
            if (form.Label1->text() != QString::number(now + 1))
                throw std::runtime_error("the append did not show the new count");
            const double d = timeUs([&] { form.ManagerDelete1Click(); });
            settle();
            if (form.Label1->text() != QString::number(now))
                throw std::runtime_error("the delete did not show the new count");
            if (round) {
                append.push_back(a);
                remove.push_back(d);
            }
        }
    }
    const double b = median(base);
    printBench("baseline_insert_us", b, "us");
    for (const auto &[name, samples] : {std::pair{"append_label_us", &append}, std::pair{"delete_label_us", &remove}}) {
        const double o = median(*samples);
        printBench(name, o, "us");
        note(std::string("  ") + name + " / baseline_insert_us = " + fixed(o / b) + (o <= 1.5 * b ? "  (target <= 1.5: met)" : "  (target <= 1.5: MISSED)"));
    }
}

// ---- the search on other table sizes --------------------------------------------------------------

double searchHitOn(int records, const char *name, int &beeps)
{
    const QString folder = bench::benchDataFolder(records);
    Window w;
    showWindow(w, folder);
    BareDb bare(QDir(folder).filePath(managerTableDef().fileName), Settings::load(folder).tablePassword.toUtf8());
    Baseline base(bare);
    std::vector<std::string> existing, missing;
    sampleKeys(bare, records, kKeys, existing, missing);
    const SearchFigures f = measureSearch(*w.form, base, existing, missing, beeps, false);
    const double hit = median(f.hit);
    printBench(name, hit, "us");
    note("  " + std::string(name) + ": baseline_seek_us there " + fixed(median(f.seek)) + " us, misses " + fixed(median(f.miss)) + " us");
    return hit;
}

void measureKeys(const QString &folder, BareDb &bare, const std::vector<std::string> &existing,
                 const std::vector<std::string> &missing, const int &beeps);

struct Options {
    int records = 1000000;
    bool startup = true, keys = true, maintenance = true, scale = true;
};

int run(const Options &options)
{
    const int records = options.records;
    const QString folder = bench::benchDataFolder(records);
    note("data folder: " + folder.toStdString());
    if (options.startup)
        runStartupChild(records);

    int errors = 0, beeps = 0;
    ErrorBox::setPresenter([&](const QString &, const QString &text) {
        ++errors;
        note("error box: " + text.toStdString());
    });
    setBeepHook([&] { ++beeps; });

    if (options.startup)
        measureStartupProcess(folder);

    BareDb bare(QDir(folder).filePath(managerTableDef().fileName), Settings::load(folder).tablePassword.toUtf8());
    std::vector<std::string> existing, missing;
    sampleKeys(bare, records, kKeys, existing, missing);
    if (options.keys)
        measureKeys(folder, bare, existing, missing, beeps);
    if (options.maintenance)
        measureMaintenance(folder, existing, missing);

    if (options.scale) {
        const double small = searchHitOn(10000, "search_hit_10k_us", beeps);
        const double large = searchHitOn(5000000, "search_hit_5m_us", beeps);
        note("  search_hit_5m_us / search_hit_10k_us = " + fixed(large / small)
             + (large <= 1.5 * small ? "  (target <= 1.5: met)" : "  (target <= 1.5: MISSED)"));
    }
    if (errors)
        throw std::runtime_error("the window showed error boxes");
    return 0;
}

// The quick search and the arrow keys on the table of FOLDER, with and without painting.
void measureKeys(const QString &folder, BareDb &bare, const std::vector<std::string> &existing,
                 const std::vector<std::string> &missing, const int &beeps)
{
    Window w;
    showWindow(w, folder);
    TForm3 &form = *w.form;
    note("  grid rows: left " + std::to_string(form.XDBGrid1->gridModel()->rowCount()) + ", right "
         + std::to_string(form.XDBGrid2->gridModel()->rowCount()));

    Baseline base(bare);
    sqlite3_stmt *managerCount = bare.prepare("SELECT count(*) FROM mgr WHERE MANAGER = ?");

    // --- the quick search by Enter, hits and misses, beside the bare ">=" probe on the same keys.
    const SearchFigures search = measureSearch(form, base, existing, missing, beeps, true);
    const double seekUs = median(search.seek);
    printBench("baseline_seek_us", seekUs, "us");
    report("search_hit_us", search.hit, "baseline_seek_us", seekUs, 13 * seekUs);
    noteParts(search.hitParts);
    report("search_miss_us", search.miss, "baseline_seek_us", seekUs, 13 * seekUs);
    noteParts(search.missParts);
    report("search_hit_painted_us", search.hitPainted, "baseline_seek_us", seekUs, 60 * seekUs);

    // --- browsing. Each start is put in place by a search (untimed); then a run of Down presses
    // (mgr1t steps, the editors, the link, both models), and from a record whose manager has
    // several calls a run of Right presses (mgr3t steps); the same once more through the window's
    // repaint. The bare step is timed from the same records.
    constexpr int kDownRun = 6;
    constexpr int kRightRun = 4;
    std::vector<double> step, down, right, downPainted, rightPainted;
    std::vector<std::vector<double>> downAt(kDownRun); // by the press's place in its run
    KeyParts downParts, rightParts;
    auto searchTo = [&](const std::string &call) {
        form.Edit1->setText(QString::fromStdString(call));
        settle();
        pressKey(form, Qt::Key_Return);
        settle();
    };
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t from = 0; from < existing.size(); from += kBlock) {
            const std::size_t to = std::min(existing.size(), from + kBlock);
            for (std::size_t i = from; i < to; ++i) {
                BareRow row;
                if (!base.seekTo(existing[i], &row))
                    continue;
                const auto start = Clock::now();
                base.stepFrom(row);
                const double t = microseconds(Clock::now() - start);
                if (round)
                    step.push_back(t);
            }
            for (const bool painted : {false, true}) {
                for (std::size_t i = from; i < to; ++i) {
                    searchTo(existing[i]);
                    for (int k = 0; k < kDownRun; ++k) {
                        const qint64 before = dm->mgr1t.recNo();
                        const double t = painted ? pressKeyPainted(form, Qt::Key_Down)
                                                 : pressKey(form, Qt::Key_Down, round ? &downParts : nullptr);
                        if (dm->mgr1t.recNo() == before || form.Edit2->text() != dm->mgr1tRUFZEICHEN.AsString())
                            throw std::runtime_error("Down did not step the left grid");
                        settle();
                        if (round && painted)
                            downPainted.push_back(t);
                        if (round && !painted) {
                            down.push_back(t);
                            downAt[std::size_t(k)].push_back(t);
                        }
                    }
                }
                for (std::size_t i = from; i < to; ++i) {
                    searchTo(existing[i]);
                    if (callsOfManager(bare, managerCount, dm->mgr1tMANAGER.AsString()) <= kRightRun)
                        continue;
                    for (int k = 0; k < kRightRun; ++k) {
                        const qint64 before = dm->mgr3t.recNo();
                        const double t = painted ? pressKeyPainted(form, Qt::Key_Right)
                                                 : pressKey(form, Qt::Key_Right, round ? &rightParts : nullptr);
                        if (dm->mgr3t.recNo() == before)
                            throw std::runtime_error("Right did not step the right grid");
                        settle();
                        if (round)
                            (painted ? rightPainted : right).push_back(t);
                    }
                }
            }
        }
    }
    const double stepUs = median(step);
    printBench("baseline_step_us", stepUs, "us");
    report("browse_down_us", down, "baseline_step_us", stepUs, 9 * stepUs);
    noteParts(downParts);
    std::string byPlace = "    medians by the press's place in its run:";
    for (const std::vector<double> &at : downAt)
        byPlace += " " + fixed(median(at));
    note(byPlace + " us");
    report("browse_right_us", right, "baseline_step_us", stepUs, 5 * stepUs);
    noteParts(rightParts);
    report("browse_down_painted_us", downPainted, "baseline_step_us", stepUs, 45 * stepUs);
    report("browse_right_painted_us", rightPainted, "baseline_step_us", stepUs, 25 * stepUs);
    // What the page caches and the grids' kept pictures hold after thousands of keys.
    note("  peak resident memory after the keys: " + fixed(vmHwmMb()) + " MB");
}

// ---- where a repaint's time goes -------------------------------------------------------------------

// With PASSES, the whole window is repainted that many times more, for a profiler.
int paintProbe(int records, int passes)
{
    const QString folder = bench::benchDataFolder(records);
    Window w;
    showWindow(w, folder);
    TForm3 &form = *w.form;
    auto timeRepaint = [&](QWidget *widget) {
        std::vector<double> t;
        for (int i = 0; i < 301; ++i) {
            const auto start = Clock::now();
            widget->repaint();
            t.push_back(microseconds(Clock::now() - start));
        }
        return median(t);
    };
    note("whole window " + fixed(timeRepaint(&form)) + " us");
    for (int i = 0; i < passes; ++i)
        form.repaint();
    // Keys through the window's repaint, as the painted figures time them (Enter on a call, Down,
    // Right then Left), split into the key with the grids' refresh and the repaint, with the
    // cells each paint drew afresh.
    auto *left = qobject_cast<CellImageCache *>(form.XDBGrid1->itemDelegate());
    auto *right = qobject_cast<CellImageCache *>(form.XDBGrid2->itemDelegate());
    BareDb bare(QDir(folder).filePath(managerTableDef().fileName), Settings::load(folder).tablePassword.toUtf8());
    std::vector<std::string> existing, missing;
    sampleKeys(bare, records, kKeys, existing, missing);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Down, Qt::Key_Right}) {
        std::vector<double> handled, painted, cells;
        for (int i = 0; i < 201 + passes / 10; ++i) {
            const Qt::Key pressed = key == Qt::Key_Right && i % 2 ? Qt::Key_Left : key;
            if (key == Qt::Key_Return)
                form.Edit1->setText(QString::fromStdString(existing[std::size_t(i) % existing.size()]));
            settle();
            const int drawnBefore = left->drawn() + right->drawn();
            const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
            QKeyEvent press(QEvent::KeyPress, pressed, Qt::NoModifier, text);
            const auto start = Clock::now();
            QApplication::sendEvent(form.Edit1, &press);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            const auto middle = Clock::now();
            form.repaint();
            const auto end = Clock::now();
            QKeyEvent release(QEvent::KeyRelease, pressed, Qt::NoModifier, text);
            QApplication::sendEvent(form.Edit1, &release);
            handled.push_back(microseconds(middle - start));
            painted.push_back(microseconds(end - middle));
            cells.push_back(left->drawn() + right->drawn() - drawnBefore);
        }
        note(std::string(key == Qt::Key_Return ? "Enter" : key == Qt::Key_Down ? "Down" : "Right/Left") + ": key "
             + fixed(median(handled)) + " us, repaint " + fixed(median(painted)) + " us, " + fixed(median(cells))
             + " cells drawn afresh; so far " + std::to_string(left->drawnQuickly() + right->drawnQuickly()) + " of "
             + std::to_string(left->drawn() + right->drawn()) + " drawn quickly");
    }
    for (QWidget *child : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible())
            continue;
        note("  " + std::string(child->metaObject()->className()) + " " + child->objectName().toStdString() + " "
             + std::to_string(child->width()) + "x" + std::to_string(child->height()) + ": " + fixed(timeRepaint(child)) + " us");
    }
    return 0;
}

// Nanoseconds this thread ran on a processor (the kernel's task clock); 0 where the kernel offers
// none. Steadier than time on a shared machine: time spent waiting for a processor is left out.
class TaskClock {
public:
    TaskClock()
    {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_SOFTWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_SW_TASK_CLOCK;
        m_fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~TaskClock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    quint64 read() const
    {
        quint64 value = 0;
        if (m_fd < 0 || ::read(m_fd, &value, sizeof value) != sizeof value)
            return 0;
        return value;
    }

private:
    int m_fd = -1;
};

// The quick search alone, or with DOWN a run of Down presses after each search, over and over,
// for a profiler.
int searchProbe(int records, int passes, bool down = false)
{
    const QString folder = bench::benchDataFolder(records);
    Window w;
    showWindow(w, folder);
    TForm3 &form = *w.form;
    BareDb bare(QDir(folder).filePath(managerTableDef().fileName), Settings::load(folder).tablePassword.toUtf8());
    std::vector<std::string> existing, missing;
    sampleKeys(bare, records, kKeys, existing, missing);
    KeyParts parts;
    std::vector<double> all, onCpu;
    const TaskClock counter;
    for (int pass = 0; pass < passes; ++pass) {
        for (const std::string &key : existing) {
            form.Edit1->setText(QString::fromStdString(key));
            settle();
            if (down) {
                pressKey(form, Qt::Key_Return);
                for (int k = 0; k < 6; ++k) {
                    settle();
                    const quint64 before = counter.read();
                    all.push_back(pressKey(form, Qt::Key_Down, &parts));
                    onCpu.push_back(double(counter.read() - before) / 1000);
                }
                continue;
            }
            const quint64 before = counter.read();
            all.push_back(pressKey(form, Qt::Key_Return, &parts));
            onCpu.push_back(double(counter.read() - before) / 1000);
        }
    }
    note(std::string(down ? "down " : "search hit ") + fixed(median(all)) + " us, " + fixed(median(onCpu)) + " us on the processor");
    noteParts(parts);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    useOffscreenScreen();
    // The offscreen platform warns at every first show that it cannot pass size hints on.
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.contains(QLatin1String("propagateSizeHints")) && previous)
            previous(type, context, message);
    });
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args.at(1) == QLatin1String("--startup-child"))
            return startupChild(args.at(2).toInt());
        if (args.size() == 4 && args.at(1) == QLatin1String("--search-probe"))
            return searchProbe(args.at(2).toInt(), args.at(3).toInt());
        if (args.size() == 4 && args.at(1) == QLatin1String("--down-probe"))
            return searchProbe(args.at(2).toInt(), args.at(3).toInt(), true);
        if ((args.size() == 3 || args.size() == 4) && args.at(1) == QLatin1String("--paint-probe"))
            return paintProbe(args.at(2).toInt(), args.size() == 4 ? args.at(3).toInt() : 0);
        if (args.size() == 3 && args.at(1) == QLatin1String("--startup-process-child"))
            return startupProcessChild(args.at(2));
        if (args.size() == 4 && args.at(1) == QLatin1String("--bare-process-child"))
            return bareProcessChild(args.at(2).toInt(), args.at(3).toInt());
        Options options;
        for (int i = 1; i < args.size(); ++i) {
            if (args.at(i) == QLatin1String("--records") && i + 1 < args.size())
                options.records = args.at(++i).toInt();
            else if (args.at(i) == QLatin1String("--no-startup"))
                options.startup = false;
            else if (args.at(i) == QLatin1String("--no-keys"))
                options.keys = false;
            else if (args.at(i) == QLatin1String("--no-maintenance"))
                options.maintenance = false;
            else if (args.at(i) == QLatin1String("--no-scale"))
                options.scale = false;
            else
                throw std::runtime_error("usage: bench_window [--records N] [--no-startup] [--no-keys] [--no-maintenance] [--no-scale]");
        }
        return run(options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_window: %s\n", e.what());
        return 1;
    }
}
