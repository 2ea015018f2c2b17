// Following the station and reading its logs, below the window: the weak-signal programs' Status
// messages (and everything that is not one), the DX call kept per sender, ADIF tags read by their
// length counts, and the data tool's ADIF import, annotate and follow commands on real tables,
// with the annotated log read back by a few lines of Python that share no code with the program.

#include "AdifReader.h"
#include "ChildProcess.h"
#include "DateText.h"
#include "DxCallTracker.h"
#include "StationDatagram.h"
#include "StatusMessage.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUdpSocket>

#include <csignal>

using namespace korvan;
using namespace korvan::test;

namespace {

// Result of one run of the data tool. The exit code is replaced by -1 when the process did not end
// normally, so a crash matches no expected status. Standard output stays raw bytes so that
// annotated logs can be compared byte for byte; standard error is read as UTF-8 text.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QString err;
};

// Starts the data tool from its build-configured path with the given arguments and waits up to two
// minutes for it. The wait's result is not checked: the status and output tell whether the run
// went as expected.
ToolRun tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(KORVAN_TOOL_PATH), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}

// Returns the path it wrote to, so a call can stand directly as a tool argument. A failed open is
// recorded but does not stop the test. The QFile closes and flushes when it goes out of scope,
// before any tool reads the file.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// An ADIF reader in Python: the QSOs as lists of [NAME, value] in the order written.
QJsonArray pythonQsos(const QString &path)
{
    // Finds <eoh> in any case and starts after it, or at the start when there is none. It
    // upper-cases each tag name and closes a QSO at EOR. For other tags it takes the count after
    // the first colon as a byte count, slices that many bytes after the '>', and decodes them as
    // UTF-8; a type after a second colon is ignored.
    static const char *kReader = R"(
import sys, json, re
data = open(sys.argv[1], 'rb').read()
eoh = re.search(rb'<eoh>', data, re.I)
i = eoh.end() if eoh else 0
qsos, qso = [], []
while True:
    lt = data.find(b'<', i)
    if lt < 0:
        break
    gt = data.find(b'>', lt)
    head = data[lt + 1:gt].decode('ascii').split(':')
    name = head[0].upper()
    if name == 'EOR':
        qsos.append(qso); qso = []; i = gt + 1; continue
    n = int(head[1])
    qso.append([name, data[gt + 1:gt + 1 + n].decode('utf-8')])
    i = gt + 1 + n
print(json.dumps(qsos))
)";
    // The script is passed with -c and the log path as its argument. A non-zero exit prints the
    // script's stderr. Output that is not a JSON array yields an empty array, which the callers'
    // size checks then catch.
    QProcess p;
    p.start(systemPython(), {QStringLiteral("-c"), QString::fromLatin1(kReader), path});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

} // namespace

// ---- Status messages -------------------------------------------------------------------------

TEST(StatusMessage, ReadsTheSenderAndDxCallOfEveryStatusForm)
{
    // With complete false, the datagram ends right after the DX call field, which is the shorter
    // form some senders write.
    StatusFields older;
    older.id = "JTDX";
    older.dxCall = "K1ABC";
    older.complete = false;
    StatusFields schema2;
    schema2.dxCall = "DL/W1ABC";
    schema2.schema = 2;
    StatusFields noCall; // a sender with an empty DX call field
    StatusFields nullCall;
    nullCall.dxCall = QByteArray(); // written as a null text, 0xffffffff
    // Each case gives its expected sender id and DX call. Empty and null DX calls both still count
    // as a Status and read as an empty call.
    const struct {
        const char *what;
        QByteArray datagram;
        QString id, dxCall;
    } cases[] = {
        {"complete", statusDatagram("WSJT-X", "OH2AAA"), "WSJT-X", "OH2AAA"},
        {"ends after the DX call", statusDatagram(older), "JTDX", "K1ABC"},
        {"schema 2", statusDatagram(schema2), "WSJT-X", "DL/W1ABC"},
        {"empty DX call", statusDatagram(noCall), "WSJT-X", ""},
        {"null DX call", statusDatagram(nullCall), "WSJT-X", ""},
        {"extra fields after the known ones", statusDatagram("MSHV", "K1ABC") + QByteArray(7, '\x01'), "MSHV", "K1ABC"},
    };
    // ASSERT stops at the first case that is not read at all, before its fields are dereferenced;
    // the label names that case.
    for (const auto &c : cases) {
        const auto status = readStatusMessage(c.datagram);
        ASSERT_TRUE(status.has_value()) << c.what;
        EXPECT_EQ(status->id, c.id) << c.what;
        EXPECT_EQ(status->dxCall, c.dxCall) << c.what;
    }
}

TEST(StatusMessage, IgnoresEveryOtherMessageAndEveryMalformedDatagram)
{
    const QByteArray good = statusDatagram("WSJT-X", "K1ABC");
    // Copies the good datagram and overwrites bytes at an offset with the same number of bytes.
    // The size stays the same, so only that field's content differs; offset 0 holds the magic, 8
    // the message type and 12 the id's length.
    auto patched = [&](int at, QByteArray bytes) { return QByteArray(good).replace(at, bytes.size(), bytes); };
    StatusFields schema4;
    schema4.schema = 4;
    schema4.dxCall = "K1ABC";
    StatusFields schema1 = schema4;
    schema1.schema = 1;
    // Offset of the DX call's length field: 12 header bytes, 4+6 for the id "WSJT-X", 8 for the
    // dial frequency, 4+3 for the mode "FT8", giving 37.
    const int dxLengthAt = 12 + 4 + 6 + 8 + 4 + 3; // header, id, dial frequency, mode
    // None of these may produce a Status: wrong framing, other schemas or types, lengths that
    // overrun the buffer, and DX calls the reader finds implausible, such as blanks, brackets,
    // control characters or 21 characters.
    const struct {
        const char *what;
        QByteArray datagram;
    } cases[] = {
        {"empty", {}},
        {"three bytes", QByteArray("\xad\xbc\xcb", 3)},
        {"wrong magic", patched(0, QByteArray("\xad\xbc\xcb\xdb", 4))},
        {"schema 1", statusDatagram(schema1)},
        {"schema 4", statusDatagram(schema4)},
        {"heartbeat", heartbeatDatagram("WSJT-X")},
        {"decode (type 2)", patched(8, QByteArray("\0\0\0\2", 4))},
        {"id longer than the datagram", patched(12, QByteArray("\x7f\xff\xff\xf0", 4))},
        {"DX call one byte past the end", statusDatagram(StatusFields{"WSJT-X", 1, "FT8", "K1ABC", false, 3}).chopped(1)},
        {"DX call length past the end", patched(dxLengthAt, QByteArray("\x00\x10\x00\x00", 4))},
        {"DX call with a blank inside", statusDatagram("WSJT-X", "K1 ABC")},
        {"DX call in brackets", statusDatagram("WSJT-X", "<K1ABC>")},
        {"DX call with a control character", statusDatagram("WSJT-X", "K1\x07" "ABC")},
        {"DX call of 21 characters", statusDatagram("WSJT-X", QByteArray(21, 'K'))},
        {"an ADIF line", QByteArray("<CALL:5>K1ABC<EOR>")},
        {"random bytes", QByteArray::fromHex("00ff13377abcdef0aa55aa55deadbeef0102030405")},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(readStatusMessage(c.datagram).has_value()) << c.what;
    // Every datagram cut short before the DX call's end is refused, whatever byte it ends on.
    const QByteArray older = statusDatagram(StatusFields{"WSJT-X", 14074000, "FT8", "K1ABC", false, 3});
    // Tries every prefix length from 0 up to one byte short. Because this datagram ends at the DX
    // call's last byte, each prefix cuts into the header, the id, the mode or the call, and every
    // one must be refused.
    for (qsizetype n = 0; n < older.size(); ++n)
        EXPECT_FALSE(readStatusMessage(older.first(n)).has_value()) << "cut at " << n;
}

TEST(DxCallTracker, SearchesEachSendersNewCallOnceAndKeepsItThroughEmptyOnes)
{
    // isNew is true only when a sender's call differs from the last non-empty call kept for that
    // sender. An empty call neither counts as new nor clears the kept one, so K1ABC after it is
    // still old. Each sender is kept apart, so the second sender's K1ABC is new.
    DxCallTracker tracker;
    const struct {
        const char *sender, *call;
        bool isNew;
    } steps[] = {
        {"WSJT-X", "K1ABC", true}, {"WSJT-X", "K1ABC", false}, {"JTDX", "DL1XYZ", true}, {"WSJT-X", "K1ABC", false},
        {"JTDX", "DL1XYZ", false}, {"WSJT-X", "", false},      {"WSJT-X", "K1ABC", false}, {"WSJT-X", "OH2AAA", true},
        {"JTDX", "K1ABC", true},
    };
    for (const auto &s : steps)
        EXPECT_EQ(tracker.isNew(s.sender, s.call), s.isNew) << s.sender << " " << s.call;
}

// ---- ADIF tags ---------------------------------------------------------------------------------

TEST(AdifReader, ReadsTagsByTheirByteLengthsWhateverTheySay)
{
    // Tests several rules at once. The stray '<' before the header is not a tag. NAME:5 counts
    // bytes, and "Jörg" is 4 characters but 5 bytes. COMMENT:10 takes "x<EOR>\n<y>", so the <EOR>
    // inside it is data. Text between tags, such as "z ", is skipped. Names and EOR match in any
    // case.
    const QByteArray log = "Log of DL1ABC <with a stray bracket\r\n<ADIF_VER:5>3.1.4\r\n<eoh>\r\n"
                           "<call:5:s>K1ABC <NAME:5>J\xc3\xb6rg <COMMENT:10>x<EOR>\n<y>z <QSL_VIA:4>W1AW\r\n<eor>\r\n"
                           "<EOR>" // an empty QSO is skipped
                           "<Call:6>DL1XYZ<QSO_DATE:8:D>20240315<EoR>";
    AdifReader reader(log);
    // headerEnd is the offset just past the five characters of <eoh>.
    EXPECT_EQ(reader.headerEnd(), log.indexOf("<eoh>") + 5);
    AdifRecord r;
    ASSERT_TRUE(reader.next(r));
    ASSERT_NE(r.field("CALL"), nullptr);
    EXPECT_EQ(r.field("CALL")->data, "K1ABC");
    EXPECT_EQ(r.field("CALL")->type, "s");
    EXPECT_EQ(r.field("NAME")->data, "J\xc3\xb6rg");
    EXPECT_EQ(r.field("COMMENT")->data, "x<EOR>\n<y>");
    EXPECT_EQ(r.field("QSL_VIA")->data, "W1AW");
    EXPECT_EQ(r.line, 4);
    EXPECT_EQ(r.field("QSL_VIA")->line, 5);
    ASSERT_TRUE(reader.next(r));
    EXPECT_EQ(r.field("CALL")->data, "DL1XYZ");
    EXPECT_EQ(r.field("QSO_DATE")->data, "20240315");
    EXPECT_EQ(r.line, 7);
    EXPECT_FALSE(reader.next(r));
    EXPECT_TRUE(reader.problems().empty());

    // No header: a log that starts with a tag, or with <ADIF_VER> and <EOH> right away.
    AdifReader bare("<CALL:5>K1ABC<EOR>");
    // Without any <eoh>, reading starts at offset 0 and the first tag is read as part of a QSO.
    EXPECT_EQ(bare.headerEnd(), 0);
    ASSERT_TRUE(bare.next(r));
    EXPECT_EQ(r.field("CALL")->data, "K1ABC");
    AdifReader tight("<ADIF_VER:5>3.1.0<EOH><CALL:5>K1ABC<EOR>");
    // 22 is 12 bytes for <ADIF_VER:5>, 5 for 3.1.0 and 5 for <EOH>.
    EXPECT_EQ(tight.headerEnd(), 22);
}

TEST(AdifReader, ReportsEachBrokenTagAtItsLineAndReadsOn)
{
    // Each log, the line of its first reported problem, and a phrase that reason must contain.
    // Lengths that are negative, empty or too large to hold all count as not numbers, and lone CRs
    // count as line breaks.
    const struct {
        QByteArray log;
        int line;
        const char *reason;
    } cases[] = {
        {"<CALL:5>K1ABC<EOR>\n<CALL:x>K1ABC<EOR>", 2, "is not a number"},
        {"<CALL:-1>K1ABC<EOR>", 1, "is not a number"},
        {"<CALL:9999999999>K1ABC<EOR>", 1, "is not a number"},
        {"<CALL:>K1ABC<EOR>", 1, "is not a number"},
        {"\n\n<CALL K1ABC<EOR>", 3, "without its closing"},
        {"<CALL:5>K1ABC<EOR>\r\r<CALL:5>K1ABC<QSL_VIA:4>W1AW", 3, "without <EOR>"},
        {"<:4>K1AB<EOR>", 1, "without a name"},
        {"<CALL>K1ABC<EOR>", 1, "has no length"},
        {"<CALL:5:S:X>K1ABC<EOR>", 1, "too many"},
        {"<CALL:5:SS>K1ABC<EOR>", 1, "is not a letter"},
        {"<CALL:5:1>K1ABC<EOR>", 1, "is not a letter"},
        {"<MY CALL:5>K1ABC<EOR>", 1, "with \" \""},
        {"<CALL:5>K1ABC<QSL_VIA:50>W1AW<EOR>", 1, "reaches past the end"},
        {"<CALL:5>K1ABC<EOR>\r\n<CALL:5>K1ABC", 2, "without <EOR>"},
        {"<CALL:5>K1ABC<EOR>\r\n<CALL:5>K1ABC<", 2, "without its closing"},
    };
    for (const auto &c : cases) {
        AdifReader reader(c.log);
        AdifRecord r;
        int broken = 0;
        while (reader.next(r))
            broken += r.broken;
        // Only the first problem is checked; the reader may report more after reading on.
        ASSERT_FALSE(reader.problems().empty()) << c.log.toStdString();
        EXPECT_EQ(reader.problems().front().line, c.line) << c.log.toStdString();
        EXPECT_TRUE(reader.problems().front().reason.contains(QLatin1String(c.reason)))
            << c.log.toStdString() << ": " << reader.problems().front().reason.toStdString();
    }
    // Reading goes on after a broken tag: the QSO it stood in is marked, the next one is whole.
    AdifReader reader("<CALL:x>K1ABC<EOR><CALL:6>DL1XYZ<EOR>");
    AdifRecord r;
    ASSERT_TRUE(reader.next(r));
    EXPECT_TRUE(r.broken);
    ASSERT_TRUE(reader.next(r));
    EXPECT_FALSE(r.broken);
    EXPECT_EQ(r.field("CALL")->data, "DL1XYZ");
}

// Damaged input never makes the readers read outside it (checked byte by byte under the sanitizer
// build): every byte of a datagram and of a log, changed to each of a few telling values.
TEST(StationInput, DamagedBytesAnywhereAreReadSafely)
{
    const QByteArray datagram = statusDatagram("WSJT-X", "DL/W1ABC");
    const QByteArray log = "<ADIF_VER:5>3.1.4<EOH>\n<CALL:5>K1ABC<QSL_VIA:4:S>W1AW<EOR>\n<CALL:6>DL1XYZ<QSO_DATE:8>20240315<EOR>";
    // Each replacement is either a terminator (NUL), a high byte, a control byte, one of the tag
    // delimiters, or a digit that changes a length count. Every position gets every value.
    for (const char value : {'\0', '\xff', '\x7f', '<', '>', ':', '9'}) {
        for (qsizetype at = 0; at < datagram.size(); ++at) {
            QByteArray damaged = datagram;
            damaged[at] = value;
            const auto status = readStatusMessage(damaged);
            // An accepted Status may carry an empty DX call, or else one that passes the same
            // plausibility check the reader applies.
            EXPECT_TRUE(!status || status->dxCall.isEmpty() || isPlausibleDxCall(status->dxCall));
        }
        for (qsizetype at = 0; at < log.size(); ++at) {
            QByteArray damaged = log;
            damaged[at] = value;
            AdifReader reader(damaged);
            AdifRecord r;
            while (reader.next(r)) {
                // Each field's data must lie inside the damaged buffer, so a length count can
                // never make the reader point past its end.
                for (const AdifTag &f : r.fields)
                    ASSERT_TRUE(f.data.data() >= damaged.constData() && f.data.data() + f.data.size() <= damaged.constEnd());
            }
        }
    }
}

// ---- the data tool -----------------------------------------------------------------------------

TEST(AdifTool, ImportStoresEachCallWithItsManagerOnceAndReportsBrokenTags)
{
    // The table starts with K1ABC and W1AW, so the first QSO counts as already stored.
    TempDataFolder data({{"K1ABC", "W1AW", "", ""}});
    const QString log = writeFile(data.file("log.adi"),
                                  "Exported by a logger\n<ADIF_VER:5>3.1.4 <EOH>\n"
                                  "<CALL:5>K1ABC<QSL_VIA:4>W1AW<QSO_DATE:8>20240101<EOR>\n"       // 3: stored already
                                  "<CALL:10>3b8/ok1bil<QSL_VIA:10>via dl2abc<QSO_DATE:8>20240315<EOR>\n" // 4: stored
                                  "<CALL:10>3B8/OK1BIL<QSL_VIA:6>DL2ABC<QSO_DATE:8>20240420<EOR>\n" // 5: same pair, later
                                  "<CALL:6>DL1XYZ<QSL_VIA:6>DIRECT<EOR>\n"
                                  "<CALL:6>DL1XYZ<QSL_VIA:6>BUREAU<EOR>\n"
                                  "<CALL:6>DL1XYZ<QSL_VIA:4>BURO<EOR>\n"
                                  "<CALL:6>DL1XYZ<QSL_VIA:4>LOTW<EOR>\n"
                                  "<CALL:6>DL1XYZ<QSL_VIA:4>eQSL<EOR>\n"
                                  "<CALL:6>DL1XYZ<QSL_VIA:4>OQRS<EOR>\n"
                                  "<CALL:6>DL1XYZ<QSL_VIA:0><EOR>\n"
                                  "<CALL:6>OH2AAA<EOR>\n"                                         // no QSL_VIA
                                  "<CALL:6>OH2BBB<QSL_VIA:5>OH2MG<EOR>\n"                         // 14: stored, no date
                                  "<CALL:6>OH2CCC<QSL_VIA:x>OH2MG<EOR>\n"                         // 15: broken tag
                                  "<CALL:4>ABCD<QSL_VIA:5>OH2MG<EOR>\n");                         // 16: no call sign
    // Status 1 means some QSOs were imported and some lines had problems. Each problem is reported
    // as FILE:LINE: reason, in the order of the log.
    const ToolRun run = tool({"import", data.path(), log});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_EQ(run.err, log + ":15: the length \"x\" of <QSL_VIA:x> is not a number\n" + log
                           + ":16: the CALL \"ABCD\" is not a call sign\n");
    EXPECT_EQ(QString::fromUtf8(run.out), "imported 2 records from 13 QSOs (2 already stored, 7 with a QSL_VIA that is no call "
                                          "sign, 1 without QSL_VIA, 2 skipped)\n");

    const ToolRun dump = tool({"dump", data.path()});
    const QStringList lines = QString::fromUtf8(dump.out).split(u'\n', Qt::SkipEmptyParts);
    // The four lines are the header, K1ABC, the compound call and OH2BBB. The compound call is
    // stored in search form, with the prefix behind: OK1BIL/3B8. The manager "via dl2abc" is
    // stored as DL2ABC.
    ASSERT_EQ(lines.size(), 4) << dump.out.toStdString();
    EXPECT_TRUE(lines.at(2).startsWith("OK1BIL/3B8;DL2ABC;;")) << lines.at(2).toStdString();
    EXPECT_EQ(lines.at(3), "OH2BBB;OH2MG;;");
    // Typed as the log has it, the compound call is an exact hit.
    const ToolRun lookup = tool({"lookup", data.path(), "3b8/ok1bil"});
    EXPECT_EQ(lookup.status, 0);
    // The stored record carries the date of the later QSO of the same pair.
    EXPECT_TRUE(QString::fromUtf8(lookup.out).contains("record: OK1BIL/3B8;DL2ABC;;" + dateText(QDate(2024, 4, 20))))
        << lookup.out.toStdString();

    // Importing again stores nothing new and reports nothing.
    writeFile(log, "<CALL:5>K1ABC<QSL_VIA:4>W1AW<EOR>");
    EXPECT_EQ(tool({"import", data.path(), log}).status, 0);
    // Nothing readable, or no log at all: nothing could be imported.
    const QString junk = writeFile(data.file("junk.adif"), "<CALL:x>K1ABC<QSL_VIA:4>W1AW<EOR>");
    const ToolRun broken = tool({"import", data.path(), junk});
    // Status 3 means nothing was imported, whether every QSO was broken or the file is missing.
    // The dump afterwards shows the table still has its four lines.
    EXPECT_EQ(broken.status, 3);
    EXPECT_TRUE(broken.err.startsWith(junk + ":1: ")) << broken.err.toStdString();
    EXPECT_EQ(tool({"import", data.path(), data.file("missing.adi")}).status, 3);
    EXPECT_EQ(tool({"dump", data.path()}).out.count('\n'), 4);
}

TEST(AdifTool, AnnotateFillsTheOnlyExactManagerAndKeepsEveryOtherByte)
{
    // DUP1 has two different managers and so is ambiguous. X1DUP has one manager in two records
    // that differ in their notes, which still counts as one exact manager.
    TempDataFolder data({{"DUP1", "AA1AA", "", ""}, {"DUP1", "BB1BB", "", ""}, {"X1DUP", "W2MGR", "a", ""}, {"X1DUP", "W2MGR", "b", ""}});
    // The managers come in through an ADIF import, as a ham would bring them from an older log.
    const QString older = writeFile(data.file("older.adi"), "<CALL:5>K1ABC<QSL_VIA:4>W1AW<EOR><CALL:10>3B8/OK1BIL<QSL_VIA:5>OK1DX<EOR>");
    ASSERT_EQ(tool({"import", data.path(), older}).status, 0);

    // The header, including the stray "<of>", must come out byte for byte.
    const QByteArray header = "Log <of> DL1ABC\r\n<ADIF_VER:5>3.1.4\r\n<PROGRAMID:4>test\r\n<EOH>\r\n";
    const QByteArray qsos[] = {
        "<CALL:5>K1ABC  <BAND:3>20m\r\n<EOR>\r\n",               // no QSL_VIA: inserted before <EOR>
        "<call:10>3b8/ok1bil <qsl_via:0:s><rst_sent:3>-10<eor>\n", // empty: replaced in place
        "<CALL:5>K1ABC<QSL_VIA:4>ABCD<EOR>\r\n",                 // set already
        "<CALL:4>DUP1<QSL_VIA:0><EOR>\r\n",                      // two managers
        "<CALL:4>K1AB<EOR>\r\n",                                 // only a nearest match
        "<CALL:5>X1DUP<COMMENT:12>see <EOR> ok<EOR>",            // one manager in two records
        "<BAND:3>40m<EOR>\r\n",                                  // no CALL
    };
    // Expected output per QSO. A missing QSL_VIA is inserted right before the closing <EOR>. An
    // empty one is rewritten in place, keeping its lower-case name and type and taking length 5.
    // COMMENT:12 covers "see <EOR> ok", so the insertion goes before the real <EOR>. Every other
    // QSO is unchanged.
    const QByteArray expected[] = {
        "<CALL:5>K1ABC  <BAND:3>20m\r\n<QSL_VIA:4>W1AW<EOR>\r\n",
        "<call:10>3b8/ok1bil <qsl_via:5:s>OK1DX<rst_sent:3>-10<eor>\n",
        qsos[2], qsos[3], qsos[4],
        "<CALL:5>X1DUP<COMMENT:12>see <EOR> ok<QSL_VIA:5>W2MGR<EOR>",
        qsos[6],
    };
    QByteArray log = header, annotated = header;
    for (const QByteArray &q : qsos)
        log += q;
    for (const QByteArray &q : expected)
        annotated += q;
    const QString logFile = writeFile(data.file("log.adi"), log);
    const ToolRun run = tool({"annotate", data.path(), logFile});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, annotated);
    // Counts over the 7 QSOs: 3 annotated (K1ABC, 3b8/ok1bil, X1DUP), 1 already set, 1 ambiguous
    // (DUP1), and 2 without an exact hit (K1AB and the QSO without CALL).
    EXPECT_EQ(run.err, "QSOs: 7, annotated: 3, already set: 1, ambiguous: 1, no exact hit: 2\n");

    // An independent reader sees the same QSOs, with QSL_VIA where it was filled in.
    const QString outFile = writeFile(data.file("annotated.adi"), run.out);
    const QJsonArray before = pythonQsos(logFile), after = pythonQsos(outFile);
    ASSERT_EQ(after.size(), 7);
    // Expected QSL_VIA per QSO. "" is DUP1's empty tag, left as it was; nullptr means the QSO must
    // have no QSL_VIA tag at all.
    const char *via[] = {"W1AW", "OK1DX", "ABCD", "", nullptr, "W2MGR", nullptr};
    // Splits each annotated QSO into its QSL_VIA and its other fields. The other fields must equal
    // the original's, with names, values and order all the same.
    for (int i = 0; i < 7; ++i) {
        QJsonArray rest;
        QString found;
        bool has = false;
        for (const QJsonValue &f : after.at(i).toArray()) {
            if (f.toArray().at(0).toString() == u"QSL_VIA") {
                has = true;
                found = f.toArray().at(1).toString();
            } else {
                rest.append(f);
            }
        }
        EXPECT_EQ(has, via[i] != nullptr) << i;
        if (via[i]) {
            EXPECT_EQ(found, QLatin1String(via[i])) << i;
        }
        QJsonArray restBefore;
        for (const QJsonValue &f : before.at(i).toArray()) {
            if (f.toArray().at(0).toString() != u"QSL_VIA")
                restBefore.append(f);
        }
        EXPECT_EQ(rest, restBefore) << i;
    }

    // A broken tag leaves its QSO as it was, is reported at its line, and the rest is annotated.
    const QString brokenFile = writeFile(data.file("broken.adi"), "<CALL:5>K1ABC<BAND:x>20m<EOR>\n<CALL:5>K1ABC<EOR>\n");
    const ToolRun broken = tool({"annotate", data.path(), brokenFile});
    EXPECT_EQ(broken.status, 1);
    // The QSO with the broken tag is copied as it was, the next one is annotated, and status 1
    // reports the problem.
    EXPECT_EQ(broken.out, "<CALL:5>K1ABC<BAND:x>20m<EOR>\n<CALL:5>K1ABC<QSL_VIA:4>W1AW<EOR>\n");
    EXPECT_TRUE(broken.err.startsWith(brokenFile + ":1: the length \"x\" of <BAND:x> is not a number\n")) << broken.err.toStdString();
    EXPECT_EQ(tool({"annotate", data.path(), data.file("missing.adi")}).status, 3);
}

// "annotate ... | less": while the reader of the log does not read on, the table stays free for
// the window and other programs to write.
TEST(AdifTool, AnnotateHoldsNoLockWhileItsOutputWaits)
{
    TempDataFolder data({{"K1ABC", "W1AW", "", ""}});
    QByteArray log;
    // Each annotated QSO is 86 bytes, so 5000 of them make about 430 KB. That is far more than a
    // pipe holds, so a reader that never reads makes the tool block in a write.
    for (int i = 0; i < 5000; ++i)
        log += "<CALL:5>K1ABC<COMMENT:40>" + QByteArray(40, 'x') + "<EOR>\n";
    const QString logFile = writeFile(data.file("big.adi"), log);
    ChildProcess annotate;
    annotate.process.start(QStringLiteral(KORVAN_TOOL_PATH), {"annotate", data.path(), logFile});
    ASSERT_TRUE(annotate.process.waitForStarted());
    // Nobody reads its output: it comes to wait in a write to the full pipe.
    QFile wchan(QStringLiteral("/proc/%1/wchan").arg(annotate.process.processId()));
    QElapsedTimer clock;
    clock.start();
    QByteArray waitsIn;
    while (!waitsIn.contains("pipe_write") && clock.elapsed() < 20000) {
        QThread::msleep(20);
        if (wchan.open(QIODevice::ReadOnly)) {
            waitsIn = wchan.readAll();
            wchan.close();
        }
    }
    ASSERT_TRUE(waitsIn.contains("pipe_write")) << waitsIn.toStdString();
    // While annotate is blocked, another import must still write to the same table. It would fail
    // if annotate held the table open or locked during output.
    const ToolRun import = tool({"import", data.path(), writeFile(data.file("more.csv"), "DL1NEW;DL5XX\n")});
    EXPECT_EQ(import.status, 0) << import.err.toStdString();
    QByteArray out;
    // Draining the output lets annotate finish; every QSO must still get W1AW.
    while (annotate.process.state() == QProcess::Running && annotate.process.waitForReadyRead(20000))
        out += annotate.process.readAllStandardOutput();
    annotate.process.waitForFinished(20000);
    out += annotate.process.readAllStandardOutput();
    EXPECT_EQ(annotate.process.exitCode(), 0);
    EXPECT_EQ(out.count("<QSL_VIA:4>W1AW<EOR>"), 5000);
}

TEST(AdifTool, FollowPrintsTheLookupOfEachNewDxCallUntilInterrupted)
{
    // W1ABC/DL is the search form of DL/W1ABC, the call sent first.
    TempDataFolder data({{"DL1ABC", "DL5XX", "", ""}, {"DL1XYZ", "DL5XX", "", ""}, {"W1ABC/DL", "K1MGR", "", ""}});
    const quint16 port = freeUdpPort();
    ChildProcess follow;
    follow.process.start(QStringLiteral(KORVAN_TOOL_PATH), {"follow", data.path(), "--port", QString::number(port)});
    ASSERT_TRUE(follow.process.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    QByteArray err;
    // Reads stderr until the tool says it is following, so datagrams are not sent before it
    // listens. That text must name the port.
    while (!err.contains("following") && clock.elapsed() < 20000 && follow.process.state() == QProcess::Running) {
        follow.process.waitForReadyRead(200);
        err += follow.process.readAllStandardError();
    }
    ASSERT_TRUE(err.contains(QByteArray::number(port))) << err.toStdString();

    QUdpSocket sender;
    auto send = [&](const QByteArray &datagram) { sender.writeDatagram(datagram, QHostAddress::LocalHost, port); };
    // Collects stdout until a block ends with an empty line, within 20 seconds per block.
    auto nextBlock = [&] {
        QByteArray out;
        clock.restart();
        while (!out.endsWith("\n\n") && clock.elapsed() < 20000) {
            follow.process.waitForReadyRead(200);
            out += follow.process.readAllStandardOutput();
        }
        return out;
    };
    send(statusDatagram("WSJT-X", "DL/W1ABC"));
    // Each printed block must be exactly what lookup prints for the same call, followed by a blank
    // line.
    EXPECT_EQ(nextBlock(), tool({"lookup", data.path(), "DL/W1ABC"}).out + "\n");
    // Junk, a repeat and another program's first call: only the new call is printed.
    send("junk");
    send(heartbeatDatagram("WSJT-X"));
    send(statusDatagram("WSJT-X", "DL/W1ABC"));
    // Junk, the heartbeat and the first sender's repeat print nothing. The lower-case call from
    // the second sender is new for it and is looked up as DL1XYZ.
    send(statusDatagram("JTDX", "dl1xyz"));
    EXPECT_EQ(nextBlock(), tool({"lookup", data.path(), "DL1XYZ"}).out + "\n");

    // A table another program keeps busy fails that one look-up, said on stderr; following goes on.
    ChildProcess holder;
    // The helper prints "locked" once it holds the table, and lets go when it reads a line.
    holder.process.start(QStringLiteral(KORVAN_HELPER_DIR "/hold_table"), {data.path()});
    ASSERT_TRUE(holder.process.waitForStarted());
    clock.restart();
    while (!holder.process.canReadLine() && clock.elapsed() < 20000)
        holder.process.waitForReadyRead(200);
    ASSERT_EQ(holder.process.readLine().trimmed(), "locked");
    send(statusDatagram("WSJT-X", "DL1ABC"));
    clock.restart();
    while (!err.contains("locked") && clock.elapsed() < 20000 && follow.process.state() == QProcess::Running) {
        follow.process.waitForReadyRead(200);
        err += follow.process.readAllStandardError();
    }
    // The failure is reported on stderr with the call in front.
    EXPECT_TRUE(err.contains("DL1ABC: mgr2t: database is locked")) << err.toStdString();
    holder.process.write("\n");
    ASSERT_TRUE(holder.process.waitForFinished(20000));
    ASSERT_EQ(follow.process.state(), QProcess::Running);
    // Sent from the second sender, whose last call was DL1XYZ, so the tracker takes DL1ABC as new
    // and the look-up runs again.
    send(statusDatagram("JTDX", "DL1ABC"));
    EXPECT_EQ(nextBlock(), tool({"lookup", data.path(), "DL1ABC"}).out + "\n");

    ::kill(pid_t(follow.process.processId()), SIGINT);
    ASSERT_TRUE(follow.process.waitForFinished(20000));
    EXPECT_EQ(follow.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(follow.process.exitCode(), 0);
}
