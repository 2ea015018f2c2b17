// The export of the manager table into "mgr.dbf" at a million records, beside a bare shapelib
// loop writing the same records in the same run.
//
// Prints "BENCH <name> <median> s" lines on stdout and notes on stderr; nothing is asserted.
//
//   bench_export [--records N] [--runs N] [--only button|bare|headless|walk]
//
// export_1m_s          the export as the button runs it: the data module's three manager cursors
//                      open as in the window, the export table emptied exclusively and reopened,
//                      the copier with its progress window (offscreen) walking mgr1t.
// export_bare_shapelib_s  DBFCreate, the four fields, and a loop writing the exported records
//                      (read from the exported file beforehand) with shapelib's stdio hooks.
// Also, to show where the time goes: export_headless_s (the copier without window, mgr1t alone
// open), cursor_walk_s (First/Next over mgr1t with the controls held back, as the copier walks,
// reading the four fields, nothing written) beside walk_bare_sqlcipher_s (one statement stepping
// along COMB with the C API).

#include "BareSqlite.h"
#include "SyntheticData.h"

#include "Cursor.h"
#include "DbfTable.h"
#include "ExportCommand.h"
#include "ImportFromDataSet.h"
#include "Settings.h"
#include "TableDef.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <shapefil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace korvan;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double seconds(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

// The records of an exported file as fixed slots of field text, for the bare loop.
struct Records {
    int count = 0;
    std::vector<int> widths;
    std::vector<int> offsets; // of each field's slot in a record slot
    int slot = 0;
    std::vector<char> data;
};

Records readRecords(const QString &path)
{
    Records r;
    DBFHandle h = DBFOpen(QFile::encodeName(path).constData(), "rb");
    if (!h)
        return r;
    r.count = DBFGetRecordCount(h);
    for (int f = 0; f < DBFGetFieldCount(h); ++f) {
        int width = 0;
        DBFGetFieldInfo(h, f, nullptr, &width, nullptr);
        r.offsets.push_back(r.slot);
        r.widths.push_back(width);
        r.slot += width + 1;
    }
    r.data.assign(std::size_t(r.slot) * r.count, '\0');
    for (int i = 0; i < r.count; ++i) {
        const char *tuple = DBFReadTuple(h, i);
        int at = 1;
        for (std::size_t f = 0; f < r.widths.size(); ++f) {
            std::memcpy(&r.data[std::size_t(i) * r.slot + r.offsets[f]], tuple + at, r.widths[f]);
            at += r.widths[f];
        }
    }
    DBFClose(h);
    return r;
}

void bareShapelib(const QString &path, const Records &r)
{
    DBFHandle h = DBFCreate(QFile::encodeName(path).constData());
    DBFAddField(h, "RUFZEICHEN", FTString, 12, 0);
    DBFAddField(h, "MANAGER", FTString, 10, 0);
    DBFAddField(h, "HINWEIS", FTString, 15, 0);
    DBFAddNativeFieldType(h, "DATUM", 'D', 8, 0);
    std::vector<char> value(64);
    for (int i = 0; i < r.count; ++i) {
        for (int f = 0; f < 4; ++f) {
            std::memcpy(value.data(), &r.data[std::size_t(i) * r.slot + r.offsets[f]], r.widths[f]);
            value[r.widths[f]] = '\0';
            if (f < 3)
                DBFWriteStringAttribute(h, i, f, value.data());
            else
                DBFWriteAttributeDirectly(h, i, f, value.data());
        }
    }
    DBFClose(h);
}

// One statement stepping along COMB, every column of the export read: the bare library's walk.
void bareWalk(const QString &folder)
{
    bench::BareDb db(QDir(folder).filePath(QStringLiteral("Mgr.ADT")), Settings::load(folder).tablePassword.toUtf8());
    sqlite3_stmt *s = db.prepare(std::string("SELECT ") + bench::kColumns
                                 + " FROM mgr ORDER BY RUFZEICHEN, MANAGER, HINWEIS, \"date\", rowid");
    while (bench::readRow(s)) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int records = 1'000'000;
    int runs = 3;
    QString only;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--records")
            records = args[i + 1].toInt();
        else if (args[i] == u"--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--only")
            only = args[i + 1];
    }
    auto wanted = [&](const char *part) { return only.isEmpty() || only == QLatin1String(part); };
    const QString source = bench::benchDataFolder(records);
    QTemporaryDir out;
    DbfTable::create(QDir(out.path()).filePath(QStringLiteral("mgr.dbf")));
    std::fprintf(stderr, "records %d, runs %d, source %s\n", records, runs, qPrintable(source));

    std::vector<double> button, bare, headless, walk, bareWalks;
    Records exported;
    for (int run = 0; run < runs; ++run) {
        if (wanted("button") || wanted("bare")) {
            Tdm module;
            for (Connection *c : {&module.mgr1c, &module.mgr2c, &module.mgr3c})
                c->setConnectPath(source);
            module.mgrexportconnection.setConnectPath(out.path());
            module.mgr1t.open();
            module.mgr2t.open();
            module.mgr3t.open();
            module.mgrexporttable.open();
            module.SMImportFromDataSet5 = new ImportFromDataSet(&module);
            ImportCounters c;
            const double t = seconds([&] {
                module.mgrexporttable.close();
                module.mgrexporttable.setExclusive(true);
                module.mgrexporttable.emptyTable();
                module.mgrexporttable.setExclusive(false);
                module.mgrexporttable.open();
                ImportFromDataSet *copier = module.SMImportFromDataSet5;
                copier->setDataSet(&module.mgrexporttable);
                copier->setSourceDataset(&module.mgr1t);
                copier->setMappings(exportMappings());
                c = copier->Execute();
            });
            if (wanted("button"))
                button.push_back(t);
            module.mgrexporttable.close();
            if (c.added != records)
                std::fprintf(stderr, "warning: %lld of %d records exported, %lld errors\n", c.added, records, c.errors);
        }
        if (wanted("bare")) {
            if (exported.count == 0)
                exported = readRecords(QDir(out.path()).filePath(QStringLiteral("mgr.dbf")));
            bare.push_back(seconds([&] { bareShapelib(QDir(out.path()).filePath(QStringLiteral("bare.dbf")), exported); }));
        }

        Connection mgr(QStringLiteral("mgr1c"));
        mgr.setConnectPath(source);
        Cursor cursor(QStringLiteral("mgr1t"), managerTableDef(), QStringLiteral("COMB"), &mgr);
        if (wanted("headless")) {
            Connection exp(QStringLiteral("mgrexportconnection"));
            exp.setConnectPath(out.path());
            DbfTable target(QStringLiteral("mgrexporttable"), exportTableDef(), &exp);
            headless.push_back(seconds([&] {
                target.emptyTable();
                target.open();
                ImportFromDataSet copier;
                copier.setShowProgress(false);
                copier.setDataSet(&target);
                copier.setSourceDataset(&cursor);
                copier.setMappings(exportMappings());
                copier.Execute();
                target.close();
            }));
            cursor.close();
        }
        if (wanted("walk")) {
            std::size_t sink = 0;
            walk.push_back(seconds([&] {
                cursor.open();
                cursor.DisableControls();
                for (cursor.First(); !cursor.Eof(); cursor.Next())
                    for (int f = 0; f < 4; ++f)
                        sink += std::size_t(cursor.fieldText(f).size());
                cursor.EnableControls();
            }));
            cursor.close();
            if (sink == 0)
                std::fprintf(stderr, "warning: the walk read nothing\n");
            bareWalks.push_back(seconds([&] { bareWalk(source); }));
        }
        auto last = [](const std::vector<double> &v) { return v.empty() ? 0.0 : v.back(); };
        std::fprintf(stderr, "run %d: button %.2f s, bare %.2f s, headless %.2f s, walk %.2f s, bare walk %.2f s\n",
                     run + 1, last(button), last(bare), last(headless), last(walk), last(bareWalks));
    }

    auto print = [](const char *name, const std::vector<double> &v) {
        if (!v.empty())
            std::printf("BENCH %s %.3f s\n", name, median(v));
    };
    print("export_1m_s", button);
    print("export_bare_shapelib_s", bare);
    print("export_headless_s", headless);
    print("cursor_walk_s", walk);
    print("walk_bare_sqlcipher_s", bareWalks);
    if (!button.empty() && !bare.empty())
        std::fprintf(stderr, "ratio export/bare %.2f (target at most 2)\n", median(button) / median(bare));
    return 0;
}
