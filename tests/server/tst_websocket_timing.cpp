// The socket client's timings in virtual time against the loopback office
// service: reconnect back-off, the watchdog's three limits, pings.
#include "office_peer.h"
#include "peer_socket.h"
#include "platform/testing/manual_clock.h"
#include "server/websocket_client.h"
#include "server/websocket_frame.h"
#include "support/socket_test.h"
#include "support/test_main.h"

using namespace qbk;
using namespace std::chrono_literals;
using qbk::test::OfficePeer;
using qbk::test::PeerSocket;
using qbk::test::SocketClientProbe;
using State = ConnectionState;
using Type = ServerMessage::Type;

class TestWebSocketTiming : public qbk::test::SocketTest {
    Q_OBJECT
private Q_SLOTS:
    void backoffAsThePeerSeesIt_data();
    void backoffAsThePeerSeesIt();
    void startCancelsThePendingWait();
    void firstPingAfterThirtySeconds();
    void failedPingCountsOnce();
    void silentConnectionIsReplacedAtSeventyFiveSeconds();
    void silenceCountsFromTheLastFrame_data();
    void silenceCountsFromTheLastFrame();
    void pongsKeepTheConnection();
    void wallClockSetBackDoesNotKeepADeadSocket();
    void stuckUpgradeIsReplacedAtFifteenSeconds();
    void longWaitIsCutAtThirtySeconds();
    void silenceAcrossASleepCounts();
    void wakeUpPingsAndKeepsALiveConnection();
    void wakeUpReplacesADeadConnection();
    void wakeUpConnectsAtOnceWhenNotConnected();

private:
    void advanceTo(Millis t) { m_clock->advance(t - m_clock->monotonic()); }
    SocketClientProbe &probe() { return *m_probe; }
    void startClient(double jitter = 0.0)
    {
        m_probe = std::make_unique<SocketClientProbe>(m_peer.get(), m_clock.get(), jitter);
        m_probe->client().start();
    }
    int pongs() const { return int(m_probe->messageTypes().count(Type::pong)); }
};

void TestWebSocketTiming::backoffAsThePeerSeesIt_data()
{
    QTest::addColumn<double>("jitter");
    QTest::addColumn<QList<qint64>>("gaps");
    QTest::newRow("no jitter") << 0.0 << QList<qint64>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    QTest::newRow("full jitter") << 0.25 << QList<qint64>{1250, 2500, 5000, 10000, 20000, 30000, 30000, 30000};
}

void TestWebSocketTiming::backoffAsThePeerSeesIt()
{
    QFETCH(double, jitter);
    QFETCH(QList<qint64>, gaps);
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::refuse(503));
    startClient(jitter);
    for (int i = 0; i < gaps.size(); ++i) {
        // Attempt i+1 was refused and its wait is scheduled.
        QTRY_COMPARE(probe().states().size(), 2 * (i + 1));
        QCOMPARE(probe().lastState(), std::optional(State::disconnected));
        m_clock->advance(Millis(gaps[i] - 1));
        QCOMPARE(m_socket->attemptCount(), i + 1);
        m_clock->advance(1ms);
        QTRY_COMPARE(m_socket->attemptCount(), i + 2);
    }
    const auto attempts = m_socket->attempts();
    QList<qint64> seen;
    for (int i = 1; i < attempts.size(); ++i)
        seen.append((attempts[i].at - attempts[i - 1].at).count());
    QCOMPARE(seen, gaps);
}

void TestWebSocketTiming::startCancelsThePendingWait()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::refuse(500));
    startClient();
    QTRY_COMPARE(probe().lastState(), std::optional(State::disconnected));
    m_clock->advance(1s);
    QTRY_COMPARE(probe().states().size(), 4); // second failure: 2 s wait
    m_clock->advance(1500ms);
    probe().client().start(); // from attempt 0 again, at once
    QTRY_COMPARE(m_socket->attemptCount(), 3);
    QTRY_COMPARE(probe().states().size(), 6);
    m_clock->advance(999ms); // the old wait would have ended here
    QCOMPARE(m_socket->attemptCount(), 3);
    m_clock->advance(1ms); // the new one (attempt 1: 1 s) ends here
    QTRY_COMPARE(m_socket->attemptCount(), 4);
    QCOMPARE(m_socket->attempts().at(3).at - m_socket->attempts().at(2).at, 1000ms);
}

void TestWebSocketTiming::firstPingAfterThirtySeconds()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({PeerSocket::message("pong")}));
    startClient();
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    m_clock->advance(29999ms);
    QCOMPARE(m_socket->pingCount(), 0);
    m_clock->advance(1ms);
    QTRY_COMPARE(m_socket->pingCount(), 1);
    m_clock->advance(30s);
    QTRY_COMPARE(m_socket->pingCount(), 2);
    for (const auto &frame : m_socket->frames()) {
        QCOMPARE(frame.opcode, quint8(ws::opText));
        QCOMPARE(frame.payload, QByteArray("{\"type\":\"ping\"}"));
        QCOMPARE(frame.payload.size(), 15);
        QVERIFY(frame.wasMasked);
    }
    QCOMPARE(m_socket->frames().size(), 2);
}

void TestWebSocketTiming::failedPingCountsOnce()
{
    // The first upgrade is refused, so the connection opens at 1 s and its
    // ping falls due at 31 s, away from the watchdog's ticks.
    m_socket->queueUpgrade(PeerSocket::Upgrade::refuse(500));
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({PeerSocket::message("pong")}));
    m_probe = std::make_unique<SocketClientProbe>(m_peer.get(), m_clock.get());
    bool once = false;
    m_probe->onMessageHook = [&](const ServerMessage &) {
        if (std::exchange(once, true))
            return;
        // While the owner holds the first message the service goes away;
        // the client notices when its next ping cannot be sent. The main
        // thread's events do not run meanwhile, so reading stays paused.
        m_socket->drop();
        QVERIFY(probe().waitForLinks([](const auto &l) { return l.connections == 1 && l.open == 0; }));
        advanceTo(31s);
        // The clock ran the ping loop on the client's thread: the ping could
        // not be sent and the reconnect waits one step (1 s), all while this
        // message is still held.
        QCOMPARE(m_clock->nextDue(), 32000ms);
        QCOMPARE(m_socket->attemptCount(), 2);
    };
    m_probe->client().start();
    QTRY_COMPARE(probe().states().size(), 2);
    advanceTo(1s);
    QTRY_COMPARE(probe().states(), (QList<State>{State::connecting, State::disconnected, State::connecting,
                                                 State::connected, State::disconnected}));
    // One failure, one step of back-off: the next attempt 1 s later.
    advanceTo(31999ms);
    QCOMPARE(m_socket->attemptCount(), 2);
    advanceTo(32s);
    QTRY_COMPARE(m_socket->attemptCount(), 3);
    QCOMPARE(m_socket->attempts().at(2).at, 32000ms);
    QTRY_COMPARE(probe().states().size(), 7);
    QCOMPARE(probe().states().at(5), State::connecting);
}

void TestWebSocketTiming::silentConnectionIsReplacedAtSeventyFiveSeconds()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({PeerSocket::message("pong")}));
    startClient();
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    advanceTo(70s);
    // Pings went out but nobody answered: they do not count as life.
    QTRY_COMPARE(m_socket->pingCount(), 2);
    QCOMPARE(m_socket->attemptCount(), 1);
    advanceTo(75s);
    QTRY_COMPARE(m_socket->attemptCount(), 2);
    QCOMPARE(m_socket->attempts().at(1).at, 75000ms);
    QTRY_COMPARE(m_socket->closeCodes(), QList<int>{ws::closeGoingAway});
    QTRY_COMPARE(probe().states(),
                 (QList<State>{State::connecting, State::connected, State::connecting, State::connected}));
    QCOMPARE(m_socket->maxOpenCount(), 1);
}

void TestWebSocketTiming::silenceCountsFromTheLastFrame_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("message") << PeerSocket::message("pong");
    QTest::newRow("malformed frame") << QByteArray("{{{ not json");
    QTest::newRow("unknown type") << PeerSocket::message("office.exploded");
}

void TestWebSocketTiming::silenceCountsFromTheLastFrame()
{
    QFETCH(QByteArray, frame);
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({PeerSocket::message("pong")}));
    startClient();
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    advanceTo(62s);
    QTRY_COMPARE(m_socket->pingCount(), 2); // the loops are past their 60 s turn
    const int messagesBefore = int(probe().messages().size());
    m_socket->sendText(frame);
    m_socket->sendText(PeerSocket::message("pong")); // a marker: the frame before it was read
    QTRY_COMPARE(int(probe().messages().size()), messagesBefore + (frame.contains("\"pong\"") ? 2 : 1));
    advanceTo(135s);
    QCOMPARE(m_socket->attemptCount(), 1); // 62 + 75 = 137 > 135
    advanceTo(140s);
    QTRY_COMPARE(m_socket->attemptCount(), 2);
    QCOMPARE(m_socket->attempts().at(1).at, 140000ms);
}

void TestWebSocketTiming::pongsKeepTheConnection()
{
    m_socket->setAnswerPings(true);
    m_socket->setDefaultUpgrade(
        PeerSocket::Upgrade::accept({PeerSocket::message("snapshot", OfficePeer::defaultSnapshot())}));
    startClient();
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    for (int turn = 1; turn <= 10; ++turn) {
        m_clock->advance(30s);
        QTRY_COMPARE(pongs(), turn);
    }
    QCOMPARE(m_socket->attemptCount(), 1);
    QCOMPARE(probe().states(), (QList<State>{State::connecting, State::connected}));
}

void TestWebSocketTiming::wallClockSetBackDoesNotKeepADeadSocket()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({PeerSocket::message("pong")}));
    startClient();
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    advanceTo(40s);
    m_clock->setWallTime(m_clock->now().addSecs(-3600));
    advanceTo(70s);
    QCOMPARE(m_socket->attemptCount(), 1);
    advanceTo(75s);
    QTRY_COMPARE(m_socket->attemptCount(), 2);
}

void TestWebSocketTiming::stuckUpgradeIsReplacedAtFifteenSeconds()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::stall());
    startClient();
    QTRY_COMPARE(m_socket->attemptCount(), 1);
    advanceTo(10s);
    QCOMPARE(m_socket->attemptCount(), 1);
    advanceTo(15s);
    QTRY_COMPARE(m_socket->attemptCount(), 2);
    QCOMPARE(m_socket->attempts().at(1).at, 15000ms);
    advanceTo(25s);
    QCOMPARE(m_socket->attemptCount(), 2);
    advanceTo(30s);
    QTRY_COMPARE(m_socket->attemptCount(), 3);
    // Still connecting all along: the owner heard it once.
    QCOMPARE(probe().states(), QList<State>{State::connecting});
    QCOMPARE(m_socket->upgradedCount(), 0);
    // The replaced upgrades did not stay open at the peer's side either.
    m_socket->answerStalled(PeerSocket::Upgrade::accept({PeerSocket::message("pong")}));
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    QCOMPARE(m_socket->maxOpenCount(), 1);
}

void TestWebSocketTiming::longWaitIsCutAtThirtySeconds()
{
    // Five quick refusals (attempts at 0, 1, 3, 7 and 15 s), then an upgrade
    // that hangs from 31 s and is refused at 36 s: the sixth failure waits
    // 30 s, to 66 s, but the last connection was opened at 31 s.
    for (int i = 0; i < 5; ++i)
        m_socket->queueUpgrade(PeerSocket::Upgrade::refuse(500));
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::stall());
    startClient();
    const Millis opens[] = {0s, 1s, 3s, 7s, 15s, 31s};
    for (int i = 1; i < 6; ++i) {
        QTRY_COMPARE(probe().states().size(), 2 * i);
        advanceTo(opens[i]);
        QTRY_COMPARE(m_socket->attemptCount(), i + 1);
    }
    advanceTo(36s);
    m_socket->answerStalled(PeerSocket::Upgrade::refuse(500));
    QTRY_COMPARE(probe().states().size(), 12);
    QCOMPARE(probe().lastState(), std::optional(State::disconnected));
    advanceTo(60s); // 29 s after the last open
    QCOMPARE(m_socket->attemptCount(), 6);
    advanceTo(65s); // 34 s after: the watchdog cuts the wait short
    QTRY_COMPARE(m_socket->attemptCount(), 7);
    QCOMPARE(m_socket->attempts().at(6).at, 65000ms);
    QTRY_COMPARE(probe().states().size(), 13);
    QCOMPARE(probe().lastState(), std::optional(State::connecting));
    // The cancelled wait (66 s) brings no second connection: the clock has
    // run it on the client's thread by the time advanceTo() returns.
    advanceTo(70s);
    QVERIFY(probe().settle());
    QCOMPARE(probe().links().connections, 1);
    QCOMPARE(probe().lastState(), std::optional(State::connecting));
    QCOMPARE(m_socket->attemptCount(), 7);
}

// The watchdog's limits count time asleep: after a suspend longer than the
// silence limit the first tick replaces the connection.
void TestWebSocketTiming::silenceAcrossASleepCounts()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({PeerSocket::message("pong")}));
    startClient();
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    m_clock->suspend(80s);
    m_clock->advance(5s); // the first tick, 5 s of awake time after the start
    QTRY_COMPARE(m_socket->attemptCount(), 2);
    QCOMPARE(m_socket->attempts().at(1).at, 5000ms);
}

// On a wake-up a connected client pings the service at once; a service that
// answers keeps the connection.
void TestWebSocketTiming::wakeUpPingsAndKeepsALiveConnection()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({PeerSocket::message("pong")}));
    startClient();
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    m_clock->suspend(20s);
    probe().client().checkConnection();
    QTRY_COMPARE(m_socket->frames().size(), 1);
    QCOMPARE(m_socket->frames().at(0).opcode, quint8(ws::opPing));
    m_socket->sendText(PeerSocket::message("pong")); // behind the pong the peer answered with
    QTRY_COMPARE(pongs(), 2);
    m_clock->advance(10s);
    // A frame sent after the check ran arrives on the same connection.
    m_socket->sendText(PeerSocket::message("pong"));
    QTRY_COMPARE(pongs(), 3);
    QCOMPARE(m_socket->attemptCount(), 1);
    QCOMPARE(probe().states(), (QList<State>{State::connecting, State::connected}));
}

// A connection that died during the sleep (no pong, no frame) is replaced
// 10 s after the wake-up, not after the 75 s of silence.
void TestWebSocketTiming::wakeUpReplacesADeadConnection()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({PeerSocket::message("pong")}));
    m_socket->setAnswerControlPings(false);
    startClient();
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    m_clock->suspend(20s);
    probe().client().checkConnection();
    QTRY_COMPARE(m_socket->frames().size(), 1);
    m_clock->advance(9999ms);
    QCOMPARE(m_socket->attemptCount(), 1);
    m_clock->advance(1ms);
    QTRY_COMPARE(m_socket->attemptCount(), 2);
    QCOMPARE(m_socket->attempts().at(1).at, 10000ms);
    QTRY_COMPARE(m_socket->closeCodes(), QList<int>{ws::closeGoingAway});
}

// Waiting to reconnect when the computer wakes: the connection is tried
// again at once instead of after the back-off.
void TestWebSocketTiming::wakeUpConnectsAtOnceWhenNotConnected()
{
    m_socket->queueUpgrade(PeerSocket::Upgrade::refuse(503));
    startClient();
    QTRY_COMPARE(probe().lastState(), std::optional(State::disconnected));
    m_clock->suspend(5s);
    probe().client().checkConnection();
    QTRY_COMPARE(m_socket->attemptCount(), 2);
    QCOMPARE(m_socket->attempts().at(1).at, 0ms);
    QTRY_COMPARE(probe().lastState(), std::optional(State::connecting));
}

QTEST_GUILESS_MAIN(TestWebSocketTiming)
#include "tst_websocket_timing.moc"
