// The look-up from the keyboard: splitting, the quick search with the cursors kept in step, the
// order and number of scroll-handler runs, and browsing both grids with the arrow keys.

#include "CallMemo.h"
#include "DBGrid.h"
#include "KeySender.h"
#include "Unit1.h"
#include "Unit3.h"
#include "UpperEdit.h"
#include "WindowFixture.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QtTest>

using namespace korvan;
using namespace korvan::test;

namespace {

const QList<ManagerRow> kRows = {
    {"DUP1", "ZZ9ZZ", "later in COMB", ""},  // 1: first DUP1 by record number
    {"DL1ABC", "DL5XX", "", ""},             // 2
    {"DL1ABE", "DL1ABC", "", ""},            // 3
    {"DL1XYZ", "DL5XX", "", ""},             // 4
    {"W1ABC/DL", "K1MGR", "", ""},           // 5
    {"ABCDEFGHIJKLMNO", "K1MGR", "", ""},    // 6
    {"DUP1", "AA1AA", "first in COMB", ""},  // 7
    {"OH2AAA", "DL5XX", "", ""},             // 8
    {"A1A", "K1MGR", "", ""},                // 9
};

void search(const QString &text)
{
    Form3->Edit1->setFocus();
    Form3->Edit1->clear();
    type(text);
    press(Qt::Key_Return);
}

// Logs the chain: handler runs, cursor moves and relinks, in the order they happen.
struct ChainLog {
    QStringList log;
    ChainLog(Tdm *m)
    {
        m->mgr2t.afterScroll = [this, m](Cursor &c) {
            log << "mgr2tAfterScroll";
            m->mgr2tAfterScroll(c);
        };
        m->mgr1t.afterScroll = [this, m](Cursor &c) {
            log << "mgr1tAfterScroll";
            m->mgr1tAfterScroll(c);
        };
        // A relink names the record mgr1t stands on by then.
        m->mgr3t.addListener([this, m](Cursor::Event e, int) {
            if (e == Cursor::Event::Rebuilt)
                log << "link@" + m->mgr1tRUFZEICHEN.AsString();
        });
        const auto fill = m->fillEditFields;
        m->fillEditFields = [this, fill] {
            log << "FillEditFields";
            fill();
        };
    }
    int count(const QString &name) const { return int(log.count(name)); }
};

} // namespace

class TestLookup : public QObject {
    Q_OBJECT

private slots:
    void searchEdgeCases_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("searched");
        QTest::addColumn<qint64>("recNo");
        QTest::addColumn<int>("beeps");
        QTest::newRow("hit, typed in lower case") << "dl1abc" << "DL1ABC" << qint64(2) << 0;
        QTest::newRow("prefix DL1") << "DL1" << "DL1" << qint64(2) << 1;
        QTest::newRow("between two") << "DL1ABD" << "DL1ABD" << qint64(3) << 1;
        QTest::newRow("above all") << "ZZZZ" << "ZZZZ" << qint64(5) << 1;
        QTest::newRow("empty field") << "" << "" << qint64(9) << 1;
        QTest::newRow("duplicates land by record number") << "DUP1" << "DUP1" << qint64(1) << 0;
        QTest::newRow("more than 15 characters") << "ABCDEFGHIJKLMNOXYZ" << "ABCDEFGHIJKLMNOXYZ" << qint64(6) << 0;
        QTest::newRow("trailing blank") << "DL1ABC " << "DL1ABC " << qint64(2) << 0;
        QTest::newRow("DL1 and a blank") << "DL1 " << "DL1 " << qint64(2) << 1;
        QTest::newRow("rewritten compound") << "dl/w1abc" << "W1ABC/DL" << qint64(5) << 0;
        QTest::newRow("three parts") << "EA8/DL1ABC/P" << "DL1ABC/EA8" << qint64(3) << 1;
    }
    void searchEdgeCases()
    {
        QFETCH(QString, typed);
        QFETCH(QString, searched);
        QFETCH(qint64, recNo);
        QFETCH(int, beeps);
        WindowFixture w(kRows);
        TForm3 *f = w.form();
        Tdm *m = w.module();
        search(typed);
        QCOMPARE(w.beeps, beeps);
        QCOMPARE(LastSearchText, searched);
        QCOMPARE(m->mgr1t.recNo(), recNo);
        QCOMPARE(m->mgr2t.recNo(), recNo);
        QCOMPARE(f->Edit1->text(), QString());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));
        // The editors hold the found record; the right grid the calls of its manager, in order.
        QCOMPARE(f->Edit2->text(), m->mgr1tRUFZEICHEN.AsString());
        QCOMPARE(f->Edit3->text(), m->mgr1tMANAGER.AsString());
        QCOMPARE(f->Edit4->text(), m->mgr1tHINWEIS.AsString());
        const QStringList calls = rightGrid(f);
        QVERIFY(calls.contains(m->mgr1tRUFZEICHEN.AsString()));
        QStringList sorted = calls;
        sorted.sort();
        QCOMPARE(calls, sorted);
        QVERIFY(w.errors.isEmpty());
    }

    void duplicatesShowAmongTheirNamesakesInCombOrder()
    {
        WindowFixture w(kRows);
        search("DUP1");
        // Record 1 (manager ZZ9ZZ) is found, the second DUP1 row in COMB order.
        QCOMPARE(w.module()->mgr1tMANAGER.AsString(), QStringLiteral("ZZ9ZZ"));
        w.form()->XDBGrid1->gridModel()->refresh();
        auto *model = w.form()->XDBGrid1->model();
        const int current = w.form()->XDBGrid1->gridModel()->currentRow();
        QVERIFY(current > 0);
        QCOMPARE(model->index(current - 1, 1).data().toString(), QStringLiteral("AA1AA"));
        QCOMPARE(w.form()->callmemo->lines(), QStringList{"DUP1"});
    }

    void rightGridKeepsItsRowWhileTheManagerStays()
    {
        WindowFixture w(kRows);
        Tdm *m = w.module();
        search("DL1ABC");
        QCOMPARE(rightGrid(w.form()), (QStringList{"DL1ABC", "DL1XYZ", "OH2AAA"}));
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        QCOMPARE(m->mgr3tRUFZEICHEN.AsString(), QStringLiteral("OH2AAA"));
        search("DL1XYZ"); // same manager
        QCOMPARE(m->mgr3tRUFZEICHEN.AsString(), QStringLiteral("OH2AAA"));
        search("W1ABC/DL"); // another manager: its first row
        QCOMPARE(m->mgr3tRUFZEICHEN.AsString(), QStringLiteral("A1A"));
    }

    void emptyTable()
    {
        WindowFixture w;
        search("DL1ABC");
        QCOMPARE(w.beeps, 1);
        QCOMPARE(LastSearchText, QStringLiteral("DL1ABC"));
        QVERIFY(w.module()->mgr1t.isEmpty());
        QCOMPARE(w.form()->XDBGrid1->model()->rowCount(), 0);
        QVERIFY(w.errors.isEmpty());
    }

    // The chain: how often each handler runs, and in which order within one run.
    void chainRuns()
    {
        WindowFixture w(kRows);
        Tdm *m = w.module();
        ChainLog chain(m);

        search("DL1ABC"); // hit: the chain twice, the link once (the manager changes once)
        QCOMPARE(chain.log, (QStringList{"mgr2tAfterScroll", "link@DL1ABC", "mgr1tAfterScroll", "FillEditFields",
                                         "mgr2tAfterScroll", "mgr1tAfterScroll", "FillEditFields"}));
        chain.log.clear();
        search("DL1"); // miss: once
        QCOMPARE(chain.count("mgr2tAfterScroll"), 1);
        QCOMPARE(chain.count("mgr1tAfterScroll"), 1);

        chain.log.clear();
        m->mgr1t.AppendRecord({"NEW1", "NEWMGR", "", ""}); // no scroll handler; the link follows
        m->mgr1t.Refresh();
        m->mgr1t.Edit();
        m->mgr1tMANAGER.setAsString("DL5XX"); // setting MANAGER during an edit relinks
        m->mgr1t.Post();
        QCOMPARE(chain.count("mgr1tAfterScroll"), 0);
        QCOMPARE(chain.log.filter("link@").size(), 2);

        chain.log.clear();
        m->mgr1t.Delete();
        QCOMPARE(chain.count("mgr1tAfterScroll"), 1);

        // Reopening in start-up order: mgr1t loads its first record, mgr2t moves mgr1t once more.
        m->mgr3t.close();
        m->mgr2t.close();
        m->mgr1t.close();
        chain.log.clear();
        m->mgr1t.open();
        QCOMPARE(chain.log, QStringList({"mgr1tAfterScroll", "FillEditFields"}));
        chain.log.clear();
        m->mgr2t.open();
        QCOMPARE(chain.count("mgr2tAfterScroll"), 1);
        QCOMPARE(chain.count("mgr1tAfterScroll"), 1);
        chain.log.clear();
        m->mgr3t.open();
        QCOMPARE(chain.count("mgr1tAfterScroll"), 0);
        QCOMPARE(m->mgr3tMANAGER.AsString(), m->mgr1tMANAGER.AsString());
    }

    void chainOnAnEmptyTable()
    {
        WindowFixture w;
        ChainLog chain(w.module());
        search("X");
        // FindNearest runs it; the miss of FindKey with Eof set runs it again; mgr1t never moves.
        QCOMPARE(chain.count("mgr2tAfterScroll"), 2);
        QCOMPARE(chain.count("mgr1tAfterScroll"), 0);
    }

    void browsingWrapsInBothGrids()
    {
        WindowFixture w(kRows);
        Tdm *m = w.module();
        TForm3 *f = w.form();
        m->mgr1t.First();
        const QString first = m->mgr1tRUFZEICHEN.AsString();
        press(Qt::Key_Up); // Bof after First: nothing moves, then the wrap to the last
        const QString last = m->mgr1tRUFZEICHEN.AsString();
        QCOMPARE(last, QStringLiteral("W1ABC/DL"));
        QCOMPARE(f->Edit2->text(), last);
        type("HALF");
        press(Qt::Key_Down); // Next refused at the end (Eof), then the wrap to the first
        QCOMPARE(m->mgr1tRUFZEICHEN.AsString(), first);
        QCOMPARE(f->Edit1->text(), QString());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));

        search("DL1ABC");
        const QStringList order{"DL1ABC", "DL1XYZ", "OH2AAA"};
        for (int i = 1; i <= 4; ++i) {
            press(Qt::Key_Right, i % 2 ? Qt::ShiftModifier : Qt::ControlModifier); // modifiers change nothing
            QCOMPARE(m->mgr3tRUFZEICHEN.AsString(), order.at(i % 3));
        }
        press(Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(m->mgr3tRUFZEICHEN.AsString(), QStringLiteral("DL1ABC"));
        press(Qt::Key_Left);
        QCOMPARE(m->mgr3tRUFZEICHEN.AsString(), QStringLiteral("OH2AAA"));
        QCOMPARE(m->mgr1tRUFZEICHEN.AsString(), QStringLiteral("DL1ABC")); // the left grid stays

        // Other keys are left alone.
        const qint64 at = m->mgr1t.recNo();
        type("Q");
        press(Qt::Key_PageDown);
        QCOMPARE(m->mgr1t.recNo(), at);
        QCOMPARE(f->Edit1->text(), QStringLiteral("Q"));
    }

    void browsingOneRecord()
    {
        WindowFixture w({{"ONLY1", "M", "", ""}});
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right}) {
            press(key);
            QCOMPARE(w.module()->mgr1tRUFZEICHEN.AsString(), QStringLiteral("ONLY1"));
            QCOMPARE(w.module()->mgr3tRUFZEICHEN.AsString(), QStringLiteral("ONLY1"));
        }
        QVERIFY(w.errors.isEmpty());
    }

    // Another program's writes show on the next key in both grids: a record it adds right after
    // the one on screen is where Down and Right step to, and the record on screen that it
    // deletes is gone from both grids at their next key.
    void otherProgramsWritesShowOnTheNextKey()
    {
        WindowFixture w(kRows);
        Tdm *m = w.module();
        auto other = [&](const QStringList &args) {
            // The window goes idle meanwhile, as it does between the user's keys.
            QProcess writer;
            writer.start(QStringLiteral(KORVAN_HELPER_DIR "/write_record"), QStringList{w.data().path()} + args);
            QTRY_VERIFY_WITH_TIMEOUT(writer.state() == QProcess::NotRunning, 20000);
            QCOMPARE(writer.exitCode(), 0);
        };
        auto leftGrid = [&] {
            w.form()->XDBGrid1->gridModel()->refresh();
            QStringList calls;
            for (int r = 0; r < w.form()->XDBGrid1->model()->rowCount(); ++r)
                calls.append(w.form()->XDBGrid1->model()->index(r, 0).data().toString());
            return calls;
        };
        search("DL1ABC");
        QVERIFY(!leftGrid().contains("DL1ABD"));
        QCOMPARE(rightGrid(w.form()), (QStringList{"DL1ABC", "DL1XYZ", "OH2AAA"}));

        other({"insert", "DL1ABD", "DL5XX", "added"});
        press(Qt::Key_Down);
        QCOMPARE(m->mgr1tRUFZEICHEN.AsString(), QStringLiteral("DL1ABD"));
        QVERIFY(leftGrid().contains("DL1ABD"));
        press(Qt::Key_Right);
        QCOMPARE(m->mgr3tRUFZEICHEN.AsString(), QStringLiteral("DL1ABD"));
        QCOMPARE(rightGrid(w.form()), (QStringList{"DL1ABC", "DL1ABD", "DL1XYZ", "OH2AAA"}));
        QCOMPARE(w.module()->mgr1t.RecordCount(), kRows.size() + 1);

        // DL1ABD is the current record of both grids now.
        other({"delete", "DL1ABD"});
        press(Qt::Key_Right);
        QCOMPARE(m->mgr3tRUFZEICHEN.AsString(), QStringLiteral("DL1XYZ"));
        QCOMPARE(rightGrid(w.form()), (QStringList{"DL1ABC", "DL1XYZ", "OH2AAA"}));
        press(Qt::Key_Down);
        QCOMPARE(m->mgr1tRUFZEICHEN.AsString(), QStringLiteral("DL1ABE"));
        QVERIFY(!leftGrid().contains("DL1ABD"));
        QCOMPARE(w.module()->mgr1t.RecordCount(), kRows.size());
        QVERIFY(w.errors.isEmpty());
    }

    // The data tool answers as the window does.
    void toolGivesTheWindowsAnswer()
    {
        WindowFixture w(kRows);
        for (const QString text : {"dl/w1abc", "DL1ABD", "DUP1", "zzzz"}) {
            QProcess tool;
            tool.start(QStringLiteral(KORVAN_TOOL_PATH), {QStringLiteral("lookup"), w.data().path(), text});
            QVERIFY(tool.waitForFinished(30000));
            const QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            search(text);
            Tdm *m = w.module();
            QCOMPARE(lines.value(0), "search: " + LastSearchText);
            QCOMPARE(lines.value(1), QString("match: ") + (tool.exitCode() == 0 ? "exact" : "nearest"));
            QCOMPARE(lines.value(2), "record: " + m->mgr1tRUFZEICHEN.AsString() + ";" + m->mgr1tMANAGER.AsString() + ";"
                                         + m->mgr1tHINWEIS.AsString() + ";" + m->mgr1tdate.AsString());
            QCOMPARE(lines.value(3), "calls: " + rightGrid(w.form()).join(u' '));
        }
    }
};

int main(int argc, char **argv)
{
    useOffscreenScreen();
    QApplication app(argc, argv);
    TestLookup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lookup.moc"
