#include "SyntheticData.h"

#include "DataFolder.h"
#include "ListImport.h"
#include "TableDef.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>

#include <cctype>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace korvan::bench {

namespace {

// mt19937's sequence is fixed by the C++ standard; only its raw output is used (no distributions,
// whose results differ between standard libraries).
class Dice {
public:
    quint32 below(quint32 n) { return quint32(m_rng() % n); }
    bool chance(int percent) { return below(100) < quint32(percent); }

private:
    std::mt19937 m_rng{0x4b4f5256u};
};

// Repeated entries make the common prefixes common.
const char *const kPrefixes[] = {
    "DL", "DL", "DL", "DK", "DK", "DJ", "DF", "DO", "DB", "W", "W", "W", "K", "K", "N", "AA", "KD",
    "G", "G", "M", "F", "I", "EA", "EA8", "OH", "OH0", "SM", "LA", "OZ", "PA", "ON", "OE", "HB9",
    "OK", "OM", "SP", "HA", "YO", "LZ", "9A", "S5", "YU", "UA", "UA", "UR", "VE", "VE", "VK", "ZL",
    "JA", "JA", "JH", "BV", "HL", "VU", "ZS", "PY", "LU", "CE", "XE", "KP4", "4X", "5B", "3D2",
    "9H", "A6", "HS", "YB", "DU", "V5", "ZD8", "FR", "TF", "EI", "GM", "GW", "CT", "IS0",
};
// Countries a call is used from in the "DL/G4ABC" form.
const char *const kVisited[] = {"DL", "F", "EA8", "OE", "HB9", "I", "PA", "OZ", "SV", "CT3"};
const char *const kNotes[] = {
    "direct only", "via bureau", "LoTW", "OQRS", "SASE + 2 USD", "no bureau", "IOTA EU-001",
    "QSL via buro", "until 2019", "since 2021", "ClubLog OQRS", "eQSL", "direct SAE + IRC",
    "contest QSOs only", "old logs", "DXpedition", "not via bureau", "green stamps",
};

// What else the table file holds beyond its indexes; part of the cache's layout tag.
const char *const kLayoutExtras = "mgrcount";

template <typename T, std::size_t N>
constexpr quint32 countOf(T (&)[N])
{
    return quint32(N);
}

QByteArray plainCall(Dice &dice)
{
    QByteArray call(kPrefixes[dice.below(countOf(kPrefixes))]);
    if (!std::isdigit(static_cast<unsigned char>(call.back())))
        call += char('0' + dice.below(10));
    const quint32 r = dice.below(100);
    const int letters = r < 15 ? 1 : r < 55 ? 2 : 3;
    for (int i = 0; i < letters; ++i)
        call += char('A' + dice.below(26));
    return call;
}

QByteArray call(Dice &dice)
{
    QByteArray c = plainCall(dice);
    const quint32 r = dice.below(100);
    if (r < 2)
        c += "/P";
    else if (r < 3)
        c += "/M";
    else if (r < 5)
        c = QByteArray(kVisited[dice.below(countOf(kVisited))]) + '/' + c;
    return c;
}

QByteArray date(Dice &dice)
{
    if (dice.chance(8))
        return {};
    const quint32 year = 1995 + dice.below(30), month = 1 + dice.below(12);
    QByteArray text = QByteArray::number(year) + '-' + QByteArray::number(month).rightJustified(2, '0');
    if (!dice.chance(5))
        text += '-' + QByteArray::number(1 + dice.below(28)).rightJustified(2, '0');
    return text;
}

// A tag of the manager table's layout (its indexes), so builds with another layout keep caches
// of their own instead of rebuilding each other's (opening a file mends its indexes in place).
QString layoutTag()
{
    QByteArray layout;
    for (const IndexDef &index : managerTableDef().indexes)
        layout += managerTableDef().createIndexSql(index).toUtf8() + '\n';
    layout += kLayoutExtras;
    return QString::number(qHash(layout) & 0xffffff, 16);
}

QString cacheRoot(int records)
{
    QString label = QString::number(records);
    if (records % 1000000 == 0)
        label = QString::number(records / 1000000) + u'm';
    else if (records % 1000 == 0)
        label = QString::number(records / 1000) + u'k';
    return QStringLiteral("/tmp/korvan-bench-") + label + u'-' + layoutTag();
}

// The marker beside the cached folder: record count, size and modification time of the table.
QString markerPath(int records) { return cacheRoot(records) + QStringLiteral("/records"); }
QString cachedFolder(int records) { return cacheRoot(records) + QStringLiteral("/data"); }

QByteArray tableStamp(const QString &folder, int records)
{
    const QFileInfo table(QDir(folder).filePath(managerTableDef().fileName));
    if (!table.isFile())
        return {};
    return QByteArray::number(records) + ' ' + QByteArray::number(table.size()) + ' '
           + QByteArray::number(table.lastModified().toMSecsSinceEpoch());
}

bool cacheValid(int records)
{
    QFile marker(markerPath(records));
    if (!marker.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stamp = tableStamp(cachedFolder(records), records);
    return !stamp.isEmpty() && marker.readAll().trimmed() == stamp;
}

// Moves FOLDER to the cache place (replacing an invalid one) and writes the marker.
bool publish(const QString &folder, int records)
{
    QFile::remove(markerPath(records));
    QDir(cachedFolder(records)).removeRecursively();
    if (!QDir().rename(folder, cachedFolder(records)))
        return false;
    QFile marker(markerPath(records));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    marker.write(tableStamp(cachedFolder(records), records) + '\n');
    return true;
}

// Serialises builders of one cache among benchmark processes.
std::unique_ptr<QLockFile> lockCache(int records)
{
    QDir().mkpath(cacheRoot(records));
    auto lock = std::make_unique<QLockFile>(cacheRoot(records) + QStringLiteral(".lock"));
    lock->setStaleLockTime(0); // a build takes longer than any fixed time; only a dead owner frees it
    if (!lock->lock())
        throw std::runtime_error("cannot lock the benchmark data cache");
    return lock;
}

} // namespace

void writeSyntheticList(const QString &path, int records)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());

    Dice dice;
    // Managers: a pool of plain call signs, picked with a skew so a few managers have many calls.
    std::vector<QByteArray> managers(std::max(20, records / 25));
    for (QByteArray &m : managers)
        m = plainCall(dice);
    // Recent calls, for the calls that appear again with another manager.
    std::vector<QByteArray> recent(4096);
    std::size_t recentCount = 0;

    QByteArray chunk;
    chunk.reserve(1 << 20);
    for (int i = 0; i < records; ++i) {
        QByteArray c;
        if (recentCount > 0 && dice.chance(3))
            c = recent[dice.below(quint32(std::min(recentCount, recent.size())))];
        else
            c = call(dice);
        recent[recentCount++ % recent.size()] = c;
        const double u = dice.below(1u << 16) / double(1u << 16);
        const QByteArray &manager = managers[std::size_t(u * u * double(managers.size()))];
        chunk += c + ';' + manager + ';';
        if (!dice.chance(45))
            chunk += kNotes[dice.below(countOf(kNotes))];
        chunk += ';' + date(dice) + '\n';
        if (chunk.size() > (1 << 20) - 256) {
            if (file.write(chunk) != chunk.size())
                throw std::runtime_error("cannot write " + path.toStdString());
            chunk.clear();
        }
    }
    if (file.write(chunk) != chunk.size() || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString());
}

double buildDataFolder(const QString &folder, int records)
{
    createDataFolder(folder);
    QTemporaryFile list(QDir::temp().filePath(QStringLiteral("korvan-bench-list-XXXXXX.txt")));
    if (!list.open())
        throw std::runtime_error("cannot create a temporary list file");
    list.close();
    writeSyntheticList(list.fileName(), records);

    QElapsedTimer timer;
    timer.start();
    const ListImportReport report = importList(folder, list.fileName());
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (report.imported != records || !report.skipped.isEmpty())
        throw std::runtime_error("the import took " + std::to_string(report.imported) + " of "
                                 + std::to_string(records) + " records");
    return seconds;
}

QString benchDataFolder(int records)
{
    if (cacheValid(records))
        return cachedFolder(records);
    const auto lock = lockCache(records);
    if (cacheValid(records)) // built by another process meanwhile
        return cachedFolder(records);
    const QString staging = cacheRoot(records) + QStringLiteral("/staging-%1").arg(QCoreApplication::applicationPid());
    QDir(staging).removeRecursively();
    buildDataFolder(staging + QStringLiteral("/data"), records);
    const bool ok = publish(staging + QStringLiteral("/data"), records);
    QDir(staging).removeRecursively();
    if (!ok)
        throw std::runtime_error("cannot move the benchmark data to " + cachedFolder(records).toStdString());
    return cachedFolder(records);
}

void offerToCache(const QString &folder, int records)
{
    const auto lock = lockCache(records);
    if (cacheValid(records) || !publish(folder, records))
        QDir(folder).removeRecursively();
}

} // namespace korvan::bench
