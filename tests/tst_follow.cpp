// The window following the station: Status datagrams of a weak-signal program, sent to the port
// of "[follow] udp=", run the quick search as Enter does, once per new DX call of each sender,
// wait while the user types or edits, and everything else is ignored without a word.

#include "CallMemo.h"
#include "DBGrid.h"
#include "FollowGate.h"
#include "FtpServer.h"
#include "KeySender.h"
#include "Settings.h"
#include "StationDatagram.h"
#include "Unit1.h"
#include "Unit3.h"
#include "UpperEdit.h"
#include "WebCopy.h"
#include "WindowFixture.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QUdpSocket>
#include <QtTest>

using namespace korvan;
using namespace korvan::test;

namespace {

const QList<ManagerRow> kRows = {
    {"DL1ABC", "DL5XX", "", ""},  {"DL1XYZ", "DL5XX", "", ""},  {"W1ABC/DL", "K1MGR", "", ""},
    {"A1A", "K1MGR", "", ""},     {"OH2AAA", "DL5XX", "", ""},
};

// Builds the setup step that the fixture runs on the temporary data folder before the window
// starts; it loads the folder's settings, sets only the follow port as decimal text, and saves
// them, so every other setting keeps its value.
std::function<void(TempDataFolder &)> following(quint16 port)
{
    return [port](TempDataFolder &d) {
        Settings s = Settings::load(d.path());
        s.followUdp = QString::number(port);
        s.save(d.path());
    };
}

// A weak-signal program sending to the window, and the searches the window ran for it (each search
// puts its text into the search field, then clears it).
struct Station {
    // Chosen once per Station; the window is told to listen on this same number through
    // following(port), so the Station must exist before the fixture is built.
    quint16 port = freeUdpPort();
    QUdpSocket socket;
    // One entry per search the window ran, in order; only filled after watch() is called.
    QStringList searched;

    void watch(TForm3 *form)
    {
        // Each search first puts its text into Edit1 and then clears it, so skipping the empty
        // text leaves one entry per search. Using Edit1 as the context ends the connection when
        // the editor is destroyed; each test declares the Station before the fixture, so the
        // captured this outlives the form.
        QObject::connect(form->Edit1, &QLineEdit::textChanged, form->Edit1, [this](const QString &text) {
            if (!text.isEmpty())
                searched.append(text);
        });
    }
    // Sent to the local host only; the result of writeDatagram is not checked, so a lost datagram
    // shows up as a QTRY timeout.
    void send(const QByteArray &datagram) { socket.writeDatagram(datagram, QHostAddress::LocalHost, port); }
};

} // namespace

class TestFollow : public QObject {
    Q_OBJECT

private slots:
    void searchesTheDxCallAsEnterDoesWithoutActivatingTheWindow()
    {
        Station station;
        WindowFixture w(kRows, following(station.port));
        // A second, active window lets the test prove that following searches without taking the
        // focus away from it.
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        QVERIFY(QTest::qWaitForWindowActive(&other));

        // The sender reports "DL/W1ABC"; the search rewrites it with the longer part first, giving
        // the stored call W1ABC/DL.
        station.send(statusDatagram("WSJT-X", "DL/W1ABC"));
        // QTRY is needed because the datagram is read only once the event loop runs.
        QTRY_COMPARE(LastSearchText, QStringLiteral("W1ABC/DL"));
        QCOMPARE(w.module()->mgr1tRUFZEICHEN.AsString(), QStringLiteral("W1ABC/DL"));
        // W1ABC/DL and A1A share manager K1MGR in kRows, so the right grid lists both, sorted.
        QCOMPARE(rightGrid(w.form()), (QStringList{"A1A", "W1ABC/DL"}));
        QCOMPARE(w.form()->Edit2->text(), QStringLiteral("W1ABC/DL"));
        // The memo holds the parts of the call as heard, before the rewrite.
        QCOMPARE(w.form()->callmemo->lines(), (QStringList{"DL", "W1ABC"}));
        QCOMPARE(w.form()->Edit1->text(), QString());
        QCOMPARE(w.beeps, 0);
        QCOMPARE(QApplication::activeWindow(), &other);

        // A miss beeps, as Enter does.
        station.send(statusDatagram("WSJT-X", "ZZ9ZZZ"));
        QTRY_COMPARE(LastSearchText, QStringLiteral("ZZ9ZZZ"));
        QCOMPARE(w.beeps, 1);
        QVERIFY(w.errors.isEmpty());
    }

    // Traced: WSJT-X DL1ABC is searched; its repeat is not; JTDX DL1XYZ is searched because each
    // sender keeps its own last call; WSJT-X DL1ABC again is not, so two senders never make the
    // window swing between their calls; the empty call is skipped without clearing the memory, so
    // the following DL1ABC is still not searched; OH2AAA is searched.
    void searchesEachNewCallOnceAndNeverSwingsBetweenTwoSenders()
    {
        Station station;
        WindowFixture w(kRows, following(station.port));
        station.watch(w.form());
        for (const auto &[id, call] : std::initializer_list<std::pair<QByteArray, QByteArray>>{
                 {"WSJT-X", "DL1ABC"}, {"WSJT-X", "DL1ABC"}, {"JTDX", "DL1XYZ"}, {"WSJT-X", "DL1ABC"},
                 {"JTDX", "DL1XYZ"},   {"WSJT-X", ""},       {"WSJT-X", "DL1ABC"}, {"WSJT-X", "OH2AAA"}})
            station.send(statusDatagram(id, call));
        // Waiting for the last call ensures all eight datagrams have been handled before the list
        // is compared.
        QTRY_COMPARE(LastSearchText, QStringLiteral("OH2AAA"));
        QCOMPARE(station.searched, (QStringList{"DL1ABC", "DL1XYZ", "OH2AAA"}));
    }

    void waitsWhileTheUserTypesOrEdits()
    {
        Station station;
        WindowFixture w(kRows, following(station.port));
        station.watch(w.form());
        // The gate exists only while following works; waiting() returns the call it is holding
        // back.
        auto *gate = w.form()->findChild<FollowGate *>();
        QVERIFY(gate);

        w.form()->Edit1->setFocus();
        // The field shows the typed text in capitals, as the later check for "DL" expects.
        type(QStringLiteral("dl"));
        station.searched.clear();
        station.send(statusDatagram("WSJT-X", "DL1XYZ"));
        // Text in Edit1 counts as typing, so the call is held rather than searched.
        QTRY_COMPARE(gate->waiting(), QStringLiteral("DL1XYZ"));
        station.send(statusDatagram("JTDX", "OH2AAA")); // the latest call heard is the one that waits
        QTRY_COMPARE(gate->waiting(), QStringLiteral("OH2AAA"));
        QCOMPARE(w.form()->Edit1->text(), QStringLiteral("DL"));
        QCOMPARE(LastSearchText, QString());
        // One backspace leaves "D"; the field is not empty yet, so still nothing is searched.
        press(Qt::Key_Backspace);
        QCOMPARE(LastSearchText, QString());
        station.searched.clear();
        // The second backspace empties the field, and the gate releases only the latest held call;
        // the held DL1XYZ is dropped, so exactly one search runs.
        press(Qt::Key_Backspace);
        QTRY_COMPARE(LastSearchText, QStringLiteral("OH2AAA"));
        QCOMPARE(station.searched, (QStringList{"OH2AAA"}));

        // The editors open (F9): the call waits until Ctrl+S closes them.
        press(Qt::Key_F9);
        // Open editors count as editing, just as text in the search field does.
        QVERIFY(w.form()->Edit2->isVisible());
        station.send(statusDatagram("WSJT-X", "DL1ABC"));
        QTRY_COMPARE(gate->waiting(), QStringLiteral("DL1ABC"));
        QCOMPARE(LastSearchText, QStringLiteral("OH2AAA"));
        // Closing the editors releases the held call.
        press(Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(LastSearchText, QStringLiteral("DL1ABC"));
        QCOMPARE(w.module()->mgr1tRUFZEICHEN.AsString(), QStringLiteral("DL1ABC"));
        QVERIFY(w.errors.isEmpty());
    }

    // A call heard while the download has the tables closed is searched in the fresh table after it.
    void waitsWhileADownloadRuns()
    {
        FtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // The fresh table holds K1NEW, which kRows lacks, so a search run against the old table
        // would miss and beep.
        TempDataFolder fresh({{"NEW1", "N1", "", ""}, {"K1NEW", "N1", "", ""}}, false);
        QFile table(fresh.file("Mgr.ADT"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        // Serves the fresh table's file under the path the download fetches.
        server.writeFile("korvan2020data/Mgr.ADT", table.readAll());
        Station station;
        // Both setup steps load and save the settings, so the follow port and the update server
        // settings all survive.
        WindowFixture w(kRows, [&](TempDataFolder &d) {
            following(station.port)(d);
            Settings s = Settings::load(d.path());
            s.updateHost = QStringLiteral("127.0.0.1");
            s.updatePort = server.port();
            s.updateUser = server.options().user;
            s.updatePassword = server.options().password;
            s.save(d.path());
        });
        auto *gate = w.form()->findChild<FollowGate *>();
        QVERIFY(gate);
        bool waited = false;
        // The slot runs while the download is under way. QTRY_COMPARE spins the event loop inside
        // it, so the datagram is handled mid-download; waited is true only if no search has run by
        // then. A failing QTRY only returns from the lambda, which leaves waited false.
        connect(w.form()->WebCopy1, &WebCopy::itemStarted, this, [&] {
            station.send(statusDatagram("WSJT-X", "K1NEW"));
            QTRY_COMPARE(gate->waiting(), QStringLiteral("K1NEW"));
            waited = LastSearchText.isEmpty();
        });
        w.form()->Button2Click();
        // Checking right after the call relies on itemStarted being emitted before Button2Click
        // returns.
        QVERIFY(waited);
        QTRY_COMPARE(LastSearchText, QStringLiteral("K1NEW"));
        QCOMPARE(w.module()->mgr1tRUFZEICHEN.AsString(), QStringLiteral("K1NEW"));
        // No beep shows the held call was searched in the fresh table, where K1NEW exists.
        QCOMPARE(w.beeps, 0);
        QVERIFY2(w.errors.isEmpty(), qPrintable(w.errors.join(u'\n')));
    }

    void ignoresJunkWithoutAWord()
    {
        Station station;
        WindowFixture w(kRows, following(station.port));
        station.watch(w.form());
        StatusFields older;
        older.dxCall = "K1ABC";
        older.complete = false;
        // A status message built with complete unset serves as the base for the cut and altered
        // datagrams below.
        const QByteArray cut = statusDatagram(older);
        for (const QByteArray &junk : {QByteArray(), QByteArray("junk"), heartbeatDatagram("WSJT-X"), cut.chopped(1), cut.first(20),
                                       QByteArray(cut).replace(0, 1, "\xac"), statusDatagram("WSJT-X", "<DL1ABC>"),
                                       QByteArray("<CALL:6>DL1ABC<EOR>"), QByteArray(2000, '\xff')})
            station.send(junk);
        // A valid datagram after the junk must be the only search, which shows the junk produced
        // neither a search nor an error box.
        station.send(statusDatagram("WSJT-X", "OH2AAA"));
        QTRY_COMPARE(LastSearchText, QStringLiteral("OH2AAA"));
        QCOMPARE(station.searched, (QStringList{"OH2AAA"}));
        QVERIFY(w.errors.isEmpty());
    }

    void aPortHeldByAnotherProgramGivesOneErrorBox()
    {
        const quint16 port = freeUdpPort();
        {
            // A logger that shares the port: both listen.
            QUdpSocket logger;
            // Sharing flags on both sides let the window bind the same port as well.
            QVERIFY(logger.bind(QHostAddress::LocalHost, port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
            WindowFixture w(kRows, following(port));
            // Leaving this scope destroys the window and the logger, which frees the port for the
            // holder below.
            QVERIFY(w.errors.isEmpty());
        }
        QUdpSocket holder; // a program that keeps the port to itself
        // Bound without sharing, so the window's bind on this port fails.
        QVERIFY(holder.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress));
        WindowFixture w(kRows, following(port));
        QCOMPARE(w.errors.size(), 1);
        // The message names the port and the group= setting.
        QVERIFY2(w.errors.at(0).contains(QString::number(port)) && w.errors.at(0).contains("group="), qPrintable(w.errors.at(0)));
        // The window works on as without following.
        w.form()->hide();
        // Showing the window again must not try the port again or raise a second box.
        w.form()->show();
        QCOMPARE(w.errors.size(), 1);
    }

    void settingsThatCannotWorkAreNamedInOneErrorBox()
    {
        const struct {
            // Each case gives the follow port text, the group text, and the quoted text the error
            // box must contain: a port that is not a number, a port above 65535, and a group
            // address that cannot work.
            const char *udp, *group, *named;
        } cases[] = {{"abc", "", "\"abc\""}, {"70000", "", "\"70000\""}, {"2237", "10.1.2.3", "\"10.1.2.3\""}};
        for (const auto &c : cases) {
            WindowFixture w(kRows, [&](TempDataFolder &d) {
                Settings s = Settings::load(d.path());
                s.followUdp = QString::fromLatin1(c.udp);
                s.followGroup = QString::fromLatin1(c.group);
                s.save(d.path());
            });
            QCOMPARE(w.errors.size(), 1);
            QVERIFY2(w.errors.at(0).contains(QLatin1String(c.named)), qPrintable(w.errors.at(0)));
            // Rejected settings leave the window without a gate, so it never follows.
            QVERIFY(!w.form()->findChild<FollowGate *>());
        }
    }
};

int main(int argc, char **argv)
{
    // Called before the QApplication is built, because the platform is chosen when the application
    // is constructed.
    useOffscreenScreen();
    QApplication app(argc, argv);
    TestFollow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_follow.moc"
