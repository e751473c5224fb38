// The live-state socket client against the loopback office service:
// connecting, messages, failures, revocation, refused upgrades, replacing
// the connection, stopping and destroying.
#include "office_peer.h"
#include "peer_socket.h"
#include "platform/testing/manual_clock.h"
#include "server/websocket_client.h"
#include "server/websocket_frame.h"
#include "support/office_json.h"
#include "support/socket_test.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>

using namespace qbk;
using namespace std::chrono_literals;
using qbk::test::OfficePeer;
using qbk::test::PeerSocket;
using qbk::test::signalJson;
using qbk::test::SocketClientProbe;
using State = ConnectionState;
using Type = ServerMessage::Type;

namespace {

// The JSON text of a snapshot message without WebSocket framing, which sendText or sendFragmented
// adds. Tests pass it to Upgrade::accept, so that it arrives behind the 101 and takes the client
// to connected without a further send.
QByteArray snapshotFrame() { return PeerSocket::message("snapshot", OfficePeer::defaultSnapshot()); }

// One frame of each of the eleven types, in the order of the type list.
QList<QByteArray> everyType()
{
    // The nested objects are cut out of the default snapshot, so each update carries the same
    // shape as the snapshot itself. This relies on the snapshot holding at least one member,
    // because at(0) of an empty QJsonArray yields an undefined value and so an empty member
    // object.
    const QJsonObject snap = OfficePeer::defaultSnapshot();
    const QJsonObject member = snap.value("members").toArray().at(0).toObject();
    return {
        PeerSocket::message("snapshot", snap),
        PeerSocket::message("signal.created", QJsonObject{{"signal", signalJson("s1")}}),
        PeerSocket::message("signal.updated", QJsonObject{{"signal", signalJson("s1")}}),
        PeerSocket::message("member.updated", QJsonObject{{"member", member}}),
        PeerSocket::message("office.updated", QJsonObject{{"office", snap.value("office")}}),
        PeerSocket::message("rooms.updated", QJsonObject{{"rooms", snap.value("rooms")}}),
        PeerSocket::message("types.updated", QJsonObject{{"signalTypes", snap.value("signalTypes")}}),
        PeerSocket::message("session.started", QJsonObject{{"device", snap.value("device")}, {"member", member}}),
        PeerSocket::message("session.ended"),
        PeerSocket::message("desktop.release",
                            QJsonObject{{"desktopRelease", QJsonObject{{"windows", QJsonObject{{"version", "2"}}}}}}),
        PeerSocket::message("pong"),
    };
}

// The types expected when the frames of everyType() are sent in turn. The two lists must keep the
// same order and length, and everyTypeDecodesOverTheSocket also reads positions 0, 1 and 9
// directly, so a type inserted in the middle shifts those indexes.
const QList<Type> kEveryType = {Type::snapshot,      Type::signalCreated,  Type::signalUpdated, Type::memberUpdated,
                                Type::officeUpdated, Type::roomsUpdated,   Type::typesUpdated,  Type::sessionStarted,
                                Type::sessionEnded,  Type::desktopRelease, Type::pong};

} // namespace

// The peer, its socket, the manual clock and the probe are inherited members. The client works on
// a thread of its own and its callbacks are posted to the main thread, so expected changes are
// awaited with the QTRY macros, which run the event loop. A check that nothing happened first
// needs settle(), or it would pass merely by looking too early.
class TestWebSocketClient : public qbk::test::SocketTest {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test
    // itself: it fills the table of rows for the slot of the same name, which then runs once for
    // each row and reads it with QFETCH.
    void newClientIsStoppedAndStopDeliversNothing();
    void unusableAddressNeverStarts();
    void upgradeCarriesTokenAndPath();
    void connectedOnlyOnFirstFrame();
    void serviceSnapshotOpensEverySocket();
    void everyTypeDecodesOverTheSocket_data();
    void everyTypeDecodesOverTheSocket();
    void fragmentedMessageIsOneMessage();
    void malformedFramesAreDroppedButCountAsInbound();
    void messagesArriveInOrderOneAtATime();
    void pingsFromTheServiceAreAnswered();
    void oversizedMessageFailsTheConnection_data();
    void oversizedMessageFailsTheConnection();
    void oversizedHeaderFailsBeforeThePayload();
    void protocolErrorFailsTheConnection();
    void invalidPayloadsFailTheConnection_data();
    void invalidPayloadsFailTheConnection();
    void validTextAndCloseCodesPass_data();
    void validTextAndCloseCodesPass();
    void pingFloodIsAnsweredOnceForTheLatest();
    void stopAndReleaseSendsGoingAwayFirst_data();
    void stopAndReleaseSendsGoingAwayFirst();
    void stopDuringAPingFloodSendsGoingAway_data();
    void stopDuringAPingFloodSendsGoingAway();
    void closeOrDropReconnects_data();
    void closeOrDropReconnects();
    void revokedStopsForGood();
    void refusedUpgrade_data();
    void refusedUpgrade();
    void brokenUpgradeAnswer_data();
    void brokenUpgradeAnswer();
    void wrongTokenIsAnUnauthorizedUpgrade();
    void untrustedCertificateFails();
    void secondStartReplacesTheConnection();
    void stopClosesWithGoingAwayAndCancelsTheReconnect();
    void stopDuringTheOpeningHandshake_data();
    void stopDuringTheOpeningHandshake();
    void unansweredUpgradeIsDroppedAtTheClosingLimit();
    void destroyedDuringTheOpeningHandshake();
    void noCallbackAfterStop();
    void noCallbackAfterDestruction();
    void destroyedFromItsOwnCallback();
    void startAfterStopRunsAgain();
    void repeatedRequestsReportTheCurrentState();
    void basePathIsKept();
    void runsOnTheSystemClock();
    void nobodyListeningRetries();

private:
    // Builds the probe on first use and returns the same one afterwards, so the jitter counts just
    // on the call that creates it. A test that needs another token or message limit assigns
    // m_probe before its first call of probe() or client(). With the default jitter of 0 the
    // reconnect waits are exact: 1 s, 2 s, 4 s.
    SocketClientProbe &probe(double jitter = 0.0)
    {
        if (!m_probe)
            m_probe = std::make_unique<SocketClientProbe>(m_peer.get(), m_clock.get(), jitter);
        return *m_probe;
    }
    // Goes through probe(), so the first use creates the client, and a use after m_probe.reset()
    // creates a new one from the peer that m_peer holds at that moment.
    WebSocketClient &client() { return probe().client(); }
};

void TestWebSocketClient::newClientIsStoppedAndStopDeliversNothing()
{
    // Stopping a client that was not started is no state change, so even `stopped` is not
    // reported, on the first call or the second.
    client().stop();
    client().stop();
    QVERIFY(probe().settle());
    QVERIFY(probe().events.isEmpty());
    QCOMPARE(m_socket->attemptCount(), 0);
}

void TestWebSocketClient::unusableAddressNeverStarts()
{
    // An ftp address leaves url() empty. A start on such a client does nothing at all: the owner
    // does not even hear `connecting`.
    WebSocketClient bad(QUrl("ftp://127.0.0.1/"), "t");
    QVERIFY(bad.url().isEmpty());
    int calls = 0;
    bad.onStateChange = [&](State) { ++calls; };
    bad.start();
    QVERIFY(qbk::test::settleClient(bad));
    QCOMPARE(calls, 0);
}

void TestWebSocketClient::upgradeCarriesTokenAndPath()
{
    client().start();
    // The attempt must be recorded before at(0) below may be read.
    QTRY_COMPARE(m_socket->attemptCount(), 1);
    const auto attempt = m_socket->attempts().at(0);
    QCOMPARE(attempt.authorization, "Bearer " + OfficePeer::defaultToken());
    // The peer's base address has no path here, so the endpoint path stands alone. basePathIsKept
    // covers an address that has one.
    QCOMPARE(attempt.path, QByteArray("/api/v1/ws"));
    QCOMPARE(attempt.answeredStatus, 101);
    QTRY_COMPARE(m_socket->openCount(), 1);
}

void TestWebSocketClient::connectedOnlyOnFirstFrame()
{
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    // The client has read the upgrade answer, and the main thread has run
    // every callback posted since: still no frame, still connecting.
    QTRY_COMPARE(probe().links().open, 1);
    // Opening the socket is not enough for `connected`. settle() lets a wrongly posted state
    // arrive before the list is compared.
    QVERIFY(probe().settle());
    QCOMPARE(probe().states(), QList<State>{State::connecting});
    // The first frame from the service makes the difference, whatever its type: a pong does as
    // well as a snapshot.
    m_socket->sendText(PeerSocket::message("pong"));
    QTRY_COMPARE(probe().states(), (QList<State>{State::connecting, State::connected}));
    QCOMPARE(probe().messageTypes(), QList<Type>{Type::pong});
}

void TestWebSocketClient::serviceSnapshotOpensEverySocket()
{
    // The service pushes its whole office as each socket opens, before
    // anything else: the client is connected by it, on every connection.
    m_socket->setSnapshotOnOpen(true);
    // The pong is queued behind the snapshot of the peer, so the expected order snapshot, pong
    // shows that the snapshot really goes first.
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({PeerSocket::message("pong")}));
    client().start();
    QTRY_COMPARE(probe().messageTypes(), (QList<Type>{Type::snapshot, Type::pong}));
    QCOMPARE(probe().states(), (QList<State>{State::connecting, State::connected}));
    QCOMPARE(probe().messages().first().snapshot().office.name, QStringLiteral("Maple Street Dental"));
    m_socket->drop();
    QTRY_COMPARE(probe().lastState(), std::optional(State::disconnected));
    // Frames had arrived on the dropped connection, so the wait is that of a first failure, 1 s.
    // The probe keeps its messages across connections, which is why the list below holds both
    // pairs.
    m_clock->advance(1s);
    QTRY_COMPARE(probe().messageTypes(), (QList<Type>{Type::snapshot, Type::pong, Type::snapshot, Type::pong}));
    QCOMPARE(probe().lastState(), std::optional(State::connected));
}

void TestWebSocketClient::everyTypeDecodesOverTheSocket_data()
{
    // The opcode makes no difference to decoding: the same JSON must give the same messages from
    // text frames and from binary ones.
    QTest::addColumn<bool>("binary");
    QTest::newRow("text frames") << false;
    QTest::newRow("binary frames") << true;
}

void TestWebSocketClient::everyTypeDecodesOverTheSocket()
{
    QFETCH(bool, binary);
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    // All frames go out back to back, without waiting for the client, so the comparison with
    // kEveryType checks the order as well as the decoding.
    for (const QByteArray &frame : everyType())
        binary ? m_socket->sendBinary(frame) : m_socket->sendText(frame);
    QTRY_COMPARE(probe().messageTypes(), kEveryType);
    const auto messages = probe().messages();
    // A sample of the decoded contents. The positions are those of everyType(): 0 is the snapshot,
    // 1 is signal.created and 9 is desktop.release.
    QCOMPARE(messages.at(0).snapshot().device.id, QStringLiteral("device-1"));
    QCOMPARE(messages.at(1).signal().id, QStringLiteral("s1"));
    QCOMPARE(messages.at(9).release().windows->version, QStringLiteral("2"));
}

void TestWebSocketClient::fragmentedMessageIsOneMessage()
{
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    // The snapshot goes out in pieces of 100 bytes. The pong behind it shows that the client has
    // closed the fragmented message and begins the next one afresh, with no bytes left over.
    m_socket->sendFragmented(snapshotFrame(), 100);
    m_socket->sendText(PeerSocket::message("pong"));
    QTRY_COMPARE(probe().messageTypes(), (QList<Type>{Type::snapshot, Type::pong}));
}

void TestWebSocketClient::malformedFramesAreDroppedButCountAsInbound()
{
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    // Text that cannot be decoded is still a sign of life from the service, so it moves the client
    // to connected although no message is delivered.
    m_socket->sendText("not json at all");
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    // Four more ways to be undecodable: an unknown type, a signal that is not wrapped in a
    // "signal" member, bytes that are not JSON, and a release without its content. The binary
    // frame gives its length of 3 explicitly, since a QByteArray made from the bare literal would
    // end at the leading NUL.
    m_socket->sendText(PeerSocket::message("signal.exploded", QJsonObject{}));
    m_socket->sendText(PeerSocket::message("signal.created", signalJson("direct")));
    m_socket->sendBinary(QByteArray("\x00\x01\x02", 3));
    m_socket->sendText(PeerSocket::message("desktop.release", QJsonObject{}));
    // The pong is the marker. Messages arrive in order, so once it is there the frames before it
    // have been handled, and a list holding it alone proves that they were dropped.
    m_socket->sendText(PeerSocket::message("pong"));
    QTRY_COMPARE(probe().messageTypes(), QList<Type>{Type::pong});
    QCOMPARE(probe().states(), (QList<State>{State::connecting, State::connected}));
    // One attempt and one open socket mean that the bad frames did not cost the connection.
    QCOMPARE(m_socket->attemptCount(), 1);
    QCOMPARE(m_socket->openCount(), 1);
}

void TestWebSocketClient::messagesArriveInOrderOneAtATime()
{
    // depth counts the callbacks now running and maxDepth the most at one time. A callback entered
    // while another is still in processEvents() would raise depth to 2, so a final maxDepth of 1
    // proves that delivery does not nest.
    int depth = 0;
    int maxDepth = 0;
    probe().onMessageHook = [&](const ServerMessage &) {
        maxDepth = std::max(maxDepth, ++depth);
        // A slow owner: events run while it works, yet no frame overtakes.
        QCoreApplication::processEvents();
        --depth;
    };
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    // Each signal carries its number as its id, so a swapped, lost or doubled message shows up at
    // its index in the loop below.
    for (int i = 0; i < 60; ++i)
        m_socket->sendText(
            PeerSocket::message("signal.created", QJsonObject{{"signal", signalJson(QString::number(i))}}));
    QTRY_COMPARE(probe().messages().size(), 60);
    const auto messages = probe().messages();
    for (int i = 0; i < 60; ++i)
        QCOMPARE(messages.at(i).signal().id, QString::number(i));
    QCOMPARE(maxDepth, 1);
}

void TestWebSocketClient::pingsFromTheServiceAreAnswered()
{
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    // sendRaw passes a frame built by hand, since a ping is a control frame and not one of the
    // JSON messages.
    m_socket->sendRaw(ws::encodeFrame(ws::opPing, "are you there"));
    QTRY_VERIFY(!m_socket->frames().isEmpty());
    const auto frame = m_socket->frames().at(0);
    QCOMPARE(frame.opcode, quint8(ws::opPong));
    // RFC 6455 wants the pong to repeat the payload of the ping, and every frame from a client to
    // be masked.
    QCOMPARE(frame.payload, QByteArray("are you there"));
    QVERIFY(frame.wasMasked);
    // A control frame is not a message: the client is still connecting.
    QCOMPARE(probe().states(), QList<State>{State::connecting});
    QCOMPARE(m_socket->protocolViolations(), 0);
}

void TestWebSocketClient::oversizedMessageFailsTheConnection_data()
{
    // The fragment size in bytes. The total size of the message is the same in each row.
    QTest::addColumn<int>("chunk");
    QTest::newRow("large fragments") << 1000;
    // Each fragment small enough to pass as a control frame would.
    QTest::newRow("small fragments") << 100;
    QTest::newRow("tiny fragments") << 7;
}

void TestWebSocketClient::oversizedMessageFailsTheConnection()
{
    // The 4096 given to the probe caps the message. The message below has 3000 + 15 + 3000 = 6015
    // bytes, so no single fragment is too big, but the sum is: pieces of 1000 pass the cap with
    // the fifth (5000), pieces of 100 with the 41st (4100) and pieces of 7 with the 586th (4102).
    QFETCH(int, chunk);
    m_probe = std::make_unique<SocketClientProbe>(m_peer.get(), m_clock.get(), 0.0, OfficePeer::defaultToken(), 4096);
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    m_socket->sendText(PeerSocket::message("pong"));
    // Spaces around a JSON object are legal, so the message would decode as a pong if it were
    // short enough. Its size is the one reason for the failure, and the single pong in the list is
    // the one sent before it.
    m_socket->sendFragmented(QByteArray(3000, ' ') + "{\"type\":\"pong\"}" + QByteArray(3000, ' '), chunk);
    QTRY_COMPARE(probe().lastState(), std::optional(State::disconnected));
    QCOMPARE(probe().messageTypes(), QList<Type>{Type::pong});
    QTRY_COMPARE(m_socket->closeCodes(), QList<int>{ws::closeMessageTooBig});
}

// The client must judge the announced length by itself. If it waited for payload before checking,
// nothing would follow and the connection would just stay open. No limit is given here, so this
// runs with the default one.
void TestWebSocketClient::oversizedHeaderFailsBeforeThePayload()
{
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    // The header of a 1 GiB text frame, and not a byte of it.
    m_socket->sendRaw(QByteArray::fromHex("817f0000000040000000"));
    QTRY_COMPARE(probe().lastState(), std::optional(State::disconnected));
    QTRY_COMPARE(m_socket->closeCodes(), QList<int>{ws::closeMessageTooBig});
}

// The pong inside the frame is valid, and so is the framing apart from the mask key given as the
// last argument. The message must not be delivered all the same.
void TestWebSocketClient::protocolErrorFailsTheConnection()
{
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    // A masked frame from the server breaks the protocol.
    m_socket->sendRaw(ws::encodeFrame(ws::opText, PeerSocket::message("pong"), 0x01020304));
    QTRY_COMPARE(probe().lastState(), std::optional(State::disconnected));
    QVERIFY(probe().messages().isEmpty());
    QTRY_COMPARE(m_socket->closeCodes(), QList<int>{ws::closeProtocolError});
}

// Frames of the service that break RFC 6455 sections 5.6 and 7.4: the client
// fails the connection with the code the RFC names, and a close code 4001
// inside a broken close frame revokes nothing.
void TestWebSocketClient::invalidPayloadsFailTheConnection_data()
{
    // raw is sent as it stands, and code is the close code that the client must send back. Broken
    // text expects closeInvalidPayload, while a broken close frame expects closeProtocolError,
    // even where its fault is a reason that is not UTF-8.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("code");
    auto text = [](const QByteArray &bytes) { return ws::encodeFrame(ws::opText, bytes); };
    auto close = [](const QByteArray &payload) { return ws::encodeFrame(ws::opClose, payload); };
    QTest::newRow("text not UTF-8") << text("\xff\xfe") << int(ws::closeInvalidPayload);
    // \xc0\xaf spells "/" in two bytes where one suffices, which UTF-8 forbids. The JSON around it
    // is well formed, so the bytes themselves must be checked.
    QTest::newRow("overlong slash") << text("{\"type\":\"pong\",\"x\":\"\xc0\xaf\"}") << int(ws::closeInvalidPayload);
    // \xed\xa0\x80 would be U+D800, the first surrogate, and surrogates have no place in UTF-8.
    QTest::newRow("surrogate") << text("\xed\xa0\x80") << int(ws::closeInvalidPayload);
    // \xf4\x90\x80\x80 would be U+110000, one past the last code point. The valid counterpart
    // \xf4\x8f\xbf\xbf, U+10FFFF, is in validTextAndCloseCodesPass.
    QTest::newRow("past U+10FFFF") << text("\xf4\x90\x80\x80") << int(ws::closeInvalidPayload);
    // The message ends after two bytes of a three-byte sequence. A check that merely looks for
    // wrong bytes would miss this, because what is there is a valid beginning.
    QTest::newRow("truncated sequence") << text("{\"type\":\"pong\"}\xe2\x82") << int(ws::closeInvalidPayload);
    // The first fragment ends inside a sequence, which is allowed, so the check must carry its
    // state over to the next one. There \x28 stands where a continuation byte is due, and the
    // message fails. The last argument of encodeFrame marks the final fragment.
    QTest::newRow("split across fragments, broken") << ws::encodeFrame(ws::opText, "\xe2\x82", std::nullopt, false)
            + ws::encodeFrame(ws::opContinuation, "\x28", std::nullopt, true)
                                                    << int(ws::closeInvalidPayload);
    // Values on both sides of the ranges a peer may send: below 1000, above 4999, unassigned ones
    // such as 1016 and 2999, and 1005, 1006 and 1015, which the RFC reserves for local use and
    // bars from the wire.
    for (int code : {0, 999, 1004, 1005, 1006, 1015, 1016, 2999, 5000, 65535})
        QTest::newRow(qPrintable(QStringLiteral("close code %1").arg(code)))
            << close(ws::closePayload(quint16(code))) << int(ws::closeProtocolError);
    // A close payload is either empty or starts with a two-byte code, so a single byte cannot be
    // read as either.
    QTest::newRow("close payload of one byte") << close("\x03") << int(ws::closeProtocolError);
    QTest::newRow("close reason not UTF-8") << close(ws::closePayload(1000, "\xff")) << int(ws::closeProtocolError);
    // The whole close frame is checked before its code is acted on. If the code were taken first,
    // this row would end in a revocation instead of a plain failure.
    QTest::newRow("4001 with a reason not UTF-8")
        << close(ws::closePayload(4001, "bye\xc3")) << int(ws::closeProtocolError);
}

void TestWebSocketClient::invalidPayloadsFailTheConnection()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, code);
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    // A valid message first: the list must still hold just this one at the end, so nothing out of
    // the broken frame got through.
    m_socket->sendText(PeerSocket::message("pong"));
    m_socket->sendRaw(raw);
    QTRY_COMPARE(probe().lastState(), std::optional(State::disconnected));
    QTRY_COMPARE(m_socket->closeCodes(), QList<int>{code});
    QCOMPARE(probe().messageTypes(), QList<Type>{Type::pong});
    // This matters for the row with 4001: the state must be disconnected, and no revocation may be
    // reported.
    QCOMPARE(probe().revokedCount(), 0);
}

// What the RFC allows passes: text in any valid UTF-8 (split across
// fragments too), and every close code a peer may send, with a UTF-8 reason.
void TestWebSocketClient::validTextAndCloseCodesPass_data()
{
    QTest::addColumn<int>("code");
    // Both ends of the range 3000 to 4999 are here, with a choice of the assigned codes. 4001 is
    // left out because it revokes the client and ends in `stopped`, not in the `disconnected` that
    // the test waits for.
    for (int code : {1000, 1001, 1003, 1007, 1011, 1012, 1014, 3000, 4000, 4999})
        QTest::newRow(qPrintable(QString::number(code))) << code;
}

void TestWebSocketClient::validTextAndCloseCodesPass()
{
    QFETCH(int, code);
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    // Characters of two, three and four bytes, the last being U+10FFFF, the highest code point
    // there is.
    const QByteArray text = "{\"type\":\"pong\",\"x\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\"}";
    m_socket->sendText(text);
    // Twenty bytes come before \xc3, so a first fragment of 21 bytes ends between \xc3 and \xa9.
    // The text has 35 bytes, which leaves 14 for the second fragment.
    m_socket->sendFragmented(text, 21); // the euro sign is cut in two
    QTRY_COMPARE(probe().messageTypes(), (QList<Type>{Type::pong, Type::pong}));
    m_socket->sendRaw(ws::encodeFrame(ws::opClose, ws::closePayload(quint16(code), "r\xc3\xa9")));
    QTRY_COMPARE(probe().lastState(), std::optional(State::disconnected));
    QTRY_COMPARE(m_socket->closeCodes(), QList<int>{code}); // the code echoed back
}

// A service that pings without pause gets one pong for the latest ping,
// not one for each: what waits to be sent stays bounded.
void TestWebSocketClient::pingFloodIsAnsweredOnceForTheLatest()
{
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    QByteArray flood;
    const int pings = 20000;
    // Each ping has its own payload, p0 to p19999, so a pong tells which ping it answers.
    for (int i = 0; i < pings; ++i)
        flood += ws::encodeFrame(ws::opPing, "p" + QByteArray::number(i));
    m_socket->sendRaw(flood);
    const QByteArray last = "p" + QByteArray::number(pings - 1);
    // The pong for p19999 ends the wait: the client has then read the whole flood. The emptiness
    // test must come first, because last() may not be called on an empty list.
    QTRY_VERIFY(!m_socket->frames().isEmpty() && m_socket->frames().last().payload == last);
    const auto frames = m_socket->frames();
    for (const auto &frame : frames)
        QCOMPARE(frame.opcode, quint8(ws::opPong));
    // How many pings are merged into one pong depends on how the bytes reach the client, so the
    // test sets a bound and not an exact count: fewer than 20000 / 20 = 1000 frames.
    QVERIFY2(frames.size() < pings / 20, qPrintable(QString::number(frames.size())));
    QCOMPARE(probe().lastState(), std::optional(State::connecting)); // still the same connection
    QCOMPARE(m_socket->protocolViolations(), 0);
}

// The going-away close goes out before the connection ends, even when the
// client is released right after the stop (or without one).
void TestWebSocketClient::stopAndReleaseSendsGoingAwayFirst_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("stop, then release") << true;
    QTest::newRow("release only") << false;
}

void TestWebSocketClient::stopAndReleaseSendsGoingAwayFirst()
{
    QFETCH(bool, stopFirst);
    // The snapshot sent on opening brings every round to connected by itself.
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({snapshotFrame()}));
    // Whether a close frame gets out before the thread ends is a matter of timing, and one round
    // could succeed by luck. The peer's log is not cleared between rounds, so it must hold exactly
    // eight closes at the end.
    const int rounds = 8;
    for (int i = 0; i < rounds; ++i) {
        m_probe = std::make_unique<SocketClientProbe>(m_peer.get(), m_clock.get());
        client().start();
        QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
        if (stopFirst)
            client().stop();
        // Releases the client straight away, without letting the event loop run after the stop.
        // The wait below lets the peer see the end of this connection before the next round opens
        // another.
        m_probe.reset();
        QTRY_COMPARE(m_socket->openCount(), 0);
    }
    QCOMPARE(m_socket->closeCodes(), QList<int>(rounds, ws::closeGoingAway));
    QCOMPARE(m_socket->endedWithoutCloseCount(), 0);
}

void TestWebSocketClient::stopDuringAPingFloodSendsGoingAway_data()
{
    QTest::addColumn<bool>("answered"); // the service answers the close frame
    QTest::newRow("service answers the close") << true;
    QTest::newRow("service floods on") << false;
}

// While the service floods pings (a pong always waiting to be sent), the
// going-away close still reaches it, behind what was queued before it and
// as the last frame. The connection ends once the service answers, else at
// the closing limit.
void TestWebSocketClient::stopDuringAPingFloodSendsGoingAway()
{
    QFETCH(bool, answered);
    // With answers switched off the peer leaves the close frame unanswered, so the client must end
    // the connection by its own time limit.
    m_socket->setAnswerCloses(answered);
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({snapshotFrame()}));
    for (int round = 0; round < 3; ++round) {
        m_probe = std::make_unique<SocketClientProbe>(m_peer.get(), m_clock.get());
        client().start();
        QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
        // The log is emptied each round, so the frames and the single close code compared below
        // belong to this round alone.
        m_socket->clearLog();
        m_socket->floodPings();
        QTRY_VERIFY(m_socket->frames().size() >= 3); // the client is answering
        client().stop();
        QTRY_COMPARE(m_socket->closeCodes(), QList<int>{ws::closeGoingAway});
        QCOMPARE(m_socket->frames().last().opcode, quint8(ws::opClose));
        if (!answered) {
            // The closing limit runs on the manual clock. The stop must have been handled before
            // time is moved, or the limit would start from the later time and the boundary would
            // be off.
            QVERIFY(probe().settle());
            // The limit is 2000 ms: at 1999 ms the connection must still be open, and one more
            // millisecond ends it. settle() afterwards gives a limit that fires too early the
            // chance to show itself.
            m_clock->advance(1999ms);
            QVERIFY(probe().settle());
            QCOMPARE(probe().closedCount(), 0);
            QCOMPARE(m_socket->openCount(), 1);
            m_clock->advance(1ms);
        }
        QTRY_COMPARE(probe().closedCount(), 1);
        QTRY_COMPARE(m_socket->openCount(), 0);
        // Checked again after the end: no pong may follow the close frame, although pings may have
        // come in meanwhile.
        QCOMPARE(m_socket->frames().last().opcode, quint8(ws::opClose));
        QCOMPARE(m_socket->endedWithoutCloseCount(), 0);
        QCOMPARE(m_socket->protocolViolations(), 0);
    }
}

void TestWebSocketClient::closeOrDropReconnects_data()
{
    QTest::addColumn<int>("code"); // 0: drop without a close frame
    QTest::newRow("1000") << 1000;
    QTest::newRow("1011") << 1011;
    QTest::newRow("4000") << 4000;
    QTest::newRow("dropped") << 0;
}

void TestWebSocketClient::closeOrDropReconnects()
{
    QFETCH(int, code);
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({snapshotFrame()}));
    client().start();
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    code ? m_socket->closeWith(quint16(code)) : m_socket->drop();
    QTRY_COMPARE(probe().lastState(), std::optional(State::disconnected));
    // None of these endings counts as a revocation; that is kept for 4001.
    QCOMPARE(probe().revokedCount(), 0);
    // A frame had arrived, so this is the first failure: 1 s.
    m_clock->advance(999ms);
    // Nothing may happen 1 ms before the wait is over. The next advance completes the 1000 ms and
    // brings the second attempt.
    QCOMPARE(m_socket->attemptCount(), 1);
    m_clock->advance(1ms);
    QTRY_COMPARE(m_socket->attemptCount(), 2);
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    QCOMPARE(
        probe().states(),
        (QList<State>{State::connecting, State::connected, State::disconnected, State::connecting, State::connected}));
}

void TestWebSocketClient::revokedStopsForGood()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({snapshotFrame()}));
    client().start();
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    // 4001 is the one close code treated as a revocation. The client goes straight to `stopped`,
    // without a `disconnected` in between.
    m_socket->closeWith(4001);
    QTRY_COMPARE(probe().revokedCount(), 1);
    QCOMPARE(probe().states(), (QList<State>{State::connecting, State::connected, State::stopped}));
    // The revocation comes after the state.
    QCOMPARE(probe().events.last().kind, SocketClientProbe::Event::Kind::revoked);
    // No reconnect and no watchdog restart, however long we wait.
    for (int i = 0; i < 12; ++i)
        m_clock->advance(10s);
    QVERIFY(probe().settle()); // a reconnect would have issued `connecting` by now
    // The loop has moved the clock by 12 x 10 s = 120 s, far beyond a first reconnect wait of 1 s,
    // and the peer has still seen just the first attempt.
    QCOMPARE(m_socket->attemptCount(), 1);
    QCOMPARE(probe().revokedCount(), 1);
    QCOMPARE(probe().states().size(), 3);
}

void TestWebSocketClient::refusedUpgrade_data()
{
    QTest::addColumn<int>("status");
    // How often onUpgradeUnauthorized is expected for each refused attempt. Just 401 counts: a 403
    // is an ordinary failure that is retried.
    QTest::addColumn<int>("unauthorizedPerAttempt");
    QTest::newRow("401") << 401 << 1;
    QTest::newRow("403") << 403 << 0;
    QTest::newRow("500") << 500 << 0;
    QTest::newRow("404") << 404 << 0;
    QTest::newRow("200 instead of 101") << 200 << 0;
}

void TestWebSocketClient::refusedUpgrade()
{
    QFETCH(int, status);
    QFETCH(int, unauthorizedPerAttempt);
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::refuse(status));
    client().start();
    // No frame arrives between the attempts, so the failures add up and the wait doubles. Each
    // attempt adds two states, connecting and disconnected: 2, 4 and 6 in the loop, then 8 after
    // the fourth attempt.
    const Millis delays[] = {1000ms, 2000ms, 4000ms};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QTRY_COMPARE(probe().states().size(), 2 * attempt);
        QCOMPARE(probe().lastState(), std::optional(State::disconnected));
        // This needs no waiting, because the unauthorized callback comes before the `disconnected`
        // that was just awaited.
        QCOMPARE(probe().unauthorizedCount(), attempt * unauthorizedPerAttempt);
        QCOMPARE(m_socket->attempts().at(attempt - 1).answeredStatus, status);
        m_clock->advance(delays[attempt - 1]);
        QTRY_COMPARE(m_socket->attemptCount(), attempt + 1);
    }
    QTRY_COMPARE(probe().states().size(), 8);
    QCOMPARE(probe().unauthorizedCount(), 4 * unauthorizedPerAttempt);
    if (unauthorizedPerAttempt) {
        // Each refusal: onUpgradeUnauthorized, then the state.
        const auto &events = probe().events;
        QCOMPARE(events.at(events.size() - 2).kind, SocketClientProbe::Event::Kind::unauthorized);
        QCOMPARE(events.last().state, State::disconnected);
    }
    QCOMPARE(probe().revokedCount(), 0);
}

void TestWebSocketClient::brokenUpgradeAnswer_data()
{
    // The exact bytes that the peer sends in place of a proper answer. A row passes if the client
    // gives up on the connection, and unauthorized tells whether the status was recognised as a
    // 401.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("unauthorized");
    const QByteArray upgradeHeaders = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    // The accept value must be computed from the key of this very request, so a fixed one does not
    // match. The snapshot text behind the head must not be delivered either.
    QTest::newRow("wrong accept key") << QByteArray("HTTP/1.1 101 Switching Protocols\r\n" + upgradeHeaders
                                                    + "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"
                                                    + snapshotFrame())
                                      << 0;
    QTest::newRow("no upgrade header") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n\r\n")
                                       << 0;
    QTest::newRow("garbage status line") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << 0;
    QTest::newRow("status not a number") << QByteArray("HTTP/1.1 4o1 Nope\r\n\r\n") << 0;
    // The head has no end, so the client must give up on the size alone. Waiting for the blank
    // line would leave it in `connecting`.
    QTest::newRow("endless head") << QByteArray("HTTP/1.1 200 OK\r\n" + QByteArray(20000, 'x')) << 0;
    // The head is enough to recognise a 401: it needs no body, no length, no reason phrase, and
    // HTTP/1.0 does as well as 1.1.
    QTest::newRow("401 without body") << QByteArray("HTTP/1.1 401 Unauthorized\r\n\r\n") << 1;
    QTest::newRow("401 over HTTP/1.0") << QByteArray("HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n") << 1;
    QTest::newRow("401 bare status line") << QByteArray("HTTP/1.1 401\r\n\r\n") << 1;
    // Hostile heads: not HTTP, so not even their status counts.
    const QByteArray refused = "HTTP/1.1 401 Unauthorized\r\n";
    QTest::newRow("bare LF inside the head") << refused + "X: y\n\r\n\r\n" << 0;
    // The length is given because the NUL would end the literal early: X, colon, space, a, NUL, b
    // and two line ends make 10 bytes.
    QTest::newRow("NUL in a header") << refused + QByteArray("X: a\0b\r\n\r\n", 10) << 0;
    QTest::newRow("header without a name") << refused + ": x\r\n\r\n" << 0;
    QTest::newRow("folded header") << refused + "X: a\r\n b\r\n\r\n" << 0;
    QTest::newRow("blank before the colon") << refused + "X : a\r\n\r\n" << 0;
    QTest::newRow("HTTP/2 status line") << QByteArray("HTTP/2 401\r\n\r\n") << 0;
    QTest::newRow("HTTP/1.2") << QByteArray("HTTP/1.2 401 Unauthorized\r\n\r\n") << 0;
    QTest::newRow("four-digit status") << QByteArray("HTTP/1.1 4010 Nope\r\n\r\n") << 0;
    QTest::newRow("status below 100") << QByteArray("HTTP/1.1 099 Nope\r\n\r\n") << 0;
    // This head is complete and begins with a 401, but with more than 17000 bytes it is over the
    // 16384 allowed. The limit outranks the status, so no unauthorized is reported.
    QTest::newRow("head over 16 KiB") << refused + "X: " + QByteArray(17000, 'x') + "\r\n\r\n" << 0;
    QTest::newRow("101 without accept key")
        << QByteArray("HTTP/1.1 101 Switching Protocols\r\n" + upgradeHeaders + "\r\n") << 0;
    QTest::newRow("101 with two upgrade headers")
        << QByteArray("HTTP/1.1 101 Switching Protocols\r\n" + upgradeHeaders + "Upgrade: h2c\r\n\r\n") << 0;
}

void TestWebSocketClient::brokenUpgradeAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, unauthorized);
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::raw(answer));
    client().start();
    // The exact list shows that `connected` was not reported on the way.
    QTRY_COMPARE(probe().states(), (QList<State>{State::connecting, State::disconnected}));
    QCOMPARE(probe().unauthorizedCount(), unauthorized);
    QVERIFY(probe().messages().isEmpty());
}

void TestWebSocketClient::wrongTokenIsAnUnauthorizedUpgrade()
{
    // No default upgrade is set here: the peer itself compares the token and answers 401.
    m_probe = std::make_unique<SocketClientProbe>(m_peer.get(), m_clock.get(), 0.0, "someone-else");
    client().start();
    QTRY_COMPARE(probe().unauthorizedCount(), 1);
    QCOMPARE(m_socket->attempts().at(0).answeredStatus, 401);
    QTRY_COMPARE(probe().lastState(), std::optional(State::disconnected));
}

void TestWebSocketClient::untrustedCertificateFails()
{
    // Without the test root the peer's certificate is not trusted.
    WebSocketClient::Options options;
    // With the manual clock standing still, the reconnect wait after the failure does not run out,
    // so the list of states stays at two.
    options.clock = m_clock.get();
    WebSocketClient untrusting(m_peer->baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()), options);
    QList<State> states;
    untrusting.onStateChange = [&](State s) { states.append(s); };
    untrusting.start();
    QTRY_COMPARE(states, (QList<State>{State::connecting, State::disconnected}));
    // The TLS handshake fails before the upgrade request is sent, so the peer records no attempt,
    // and the token, which travels in that request, is not sent.
    QCOMPARE(m_socket->attemptCount(), 0);
}

void TestWebSocketClient::secondStartReplacesTheConnection()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({snapshotFrame()}));
    client().start();
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    // A start on a running client is a replacement, not a stop: neither `stopped` nor
    // `disconnected` is reported, just a second connecting and connected.
    client().start();
    QTRY_COMPARE(m_socket->attemptCount(), 2);
    QTRY_COMPARE(probe().states(),
                 (QList<State>{State::connecting, State::connected, State::connecting, State::connected}));
    QCOMPARE(m_socket->closeCodes(), QList<int>{ws::closeGoingAway});
    QCOMPARE(m_socket->openCount(), 1);
    // The old connection must have ended before the new one opens. Opening first and closing
    // afterwards would give the same states but a maximum of 2.
    QCOMPARE(m_socket->maxOpenCount(), 1);
    // Three more: still never two at once.
    for (int i = 3; i <= 5; ++i) {
        client().start();
        QTRY_COMPARE(m_socket->attemptCount(), i);
        // Each start adds two states, so start number i ends at 2 * i, which is 10 after the
        // fifth. Five connections with four of them replaced make the four closes counted below.
        QTRY_COMPARE(probe().states().size(), 2 * i);
    }
    QTRY_COMPARE(m_socket->closeCodes().size(), 4);
    QCOMPARE(m_socket->closeCodes(), QList<int>(4, ws::closeGoingAway));
    QTRY_COMPARE(m_socket->openCount(), 1);
    QCOMPARE(m_socket->maxOpenCount(), 1);
    QCOMPARE(m_socket->endedWithoutCloseCount(), 0);
}

void TestWebSocketClient::stopClosesWithGoingAwayAndCancelsTheReconnect()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({snapshotFrame()}));
    client().start();
    QTRY_COMPARE(probe().lastState(), std::optional(State::connected));
    client().stop();
    QTRY_COMPARE(probe().lastState(), std::optional(State::stopped));
    QTRY_COMPARE(m_socket->closeCodes(), QList<int>{ws::closeGoingAway});
    QTRY_COMPARE(m_socket->openCount(), 0);

    // Stop while a reconnect wait is pending: no connect follows.
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::refuse(500));
    client().start();
    QTRY_COMPARE(probe().lastState(), std::optional(State::disconnected));
    QCOMPARE(m_socket->attemptCount(), 2);
    // The refused attempt has left a reconnect wait running on the clock. The stop must cancel it:
    // the 60 s that follow would otherwise bring a third attempt.
    client().stop();
    QTRY_COMPARE(probe().lastState(), std::optional(State::stopped));
    for (int i = 0; i < 6; ++i)
        m_clock->advance(10s);
    QVERIFY(probe().settle());
    QCOMPARE(probe().lastState(), std::optional(State::stopped)); // no connect followed
    QCOMPARE(m_socket->attemptCount(), 2);
}

void TestWebSocketClient::stopDuringTheOpeningHandshake_data()
{
    QTest::addColumn<bool>("answerRead"); // the upgrade answer was read before the stop
    QTest::newRow("stopped before the answer is read") << false;
    QTest::newRow("stopped after the answer is read") << true;
}

// A connection whose upgrade request is out ends with 1001 once the service
// has opened it, whichever came first: the stop or the client reading the
// 101. onClosed follows once it has ended.
void TestWebSocketClient::stopDuringTheOpeningHandshake()
{
    QFETCH(bool, answerRead);
    // A stalled upgrade is received but not answered until answerStalled is called, which lets the
    // test choose what comes first, the stop or the 101.
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::stall());
    client().start();
    QTRY_COMPARE(m_socket->stalledCount(), 1);
    if (answerRead) {
        m_socket->answerStalled(PeerSocket::Upgrade::accept());
        // Waits until the client itself has read the 101. The peer having sent it would not be
        // enough to tell the two rows apart.
        QTRY_COMPARE(probe().links().open, 1);
    }
    client().stop();
    QVERIFY(probe().settle()); // the stop has been handled on the client's thread
    if (!answerRead) {
        // A stop does not cut off a request that is already out. The service might still open the
        // socket, and then it would see it vanish without a close frame.
        QCOMPARE(probe().closedCount(), 0); // still waiting for the answer
        QCOMPARE(m_socket->stalledCount(), 1);
        // A frame right behind the 101 is not delivered.
        m_socket->answerStalled(PeerSocket::Upgrade::accept({snapshotFrame()}));
    }
    QTRY_COMPARE(m_socket->closeCodes(), QList<int>{ws::closeGoingAway});
    QTRY_COMPARE(probe().closedCount(), 1);
    QCOMPARE(m_socket->upgradedCount(), 1);
    QCOMPARE(m_socket->endedWithoutCloseCount(), 0);
    QTRY_COMPARE(m_socket->openCount(), 0);
    // `connected` is missing in both rows, although in one of them a snapshot came in behind the
    // 101: once stopped, the client does not take frames as a sign of life.
    QCOMPARE(probe().states(), (QList<State>{State::connecting, State::stopped}));
    QVERIFY(probe().messages().isEmpty());
}

void TestWebSocketClient::unansweredUpgradeIsDroppedAtTheClosingLimit()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::stall());
    client().start();
    QTRY_COMPARE(m_socket->stalledCount(), 1);
    client().stop();
    QVERIFY(probe().settle());
    // The closing limit of 2000 ms also bounds the wait for an upgrade answer. The connection is
    // still held at 1999 ms and dropped at 2000 ms.
    m_clock->advance(1999ms);
    QVERIFY(probe().settle());
    QCOMPARE(probe().links().connections, 1);
    QCOMPARE(probe().closedCount(), 0);
    m_clock->advance(1ms);
    QTRY_COMPARE(m_socket->stalledCount(), 0);
    QTRY_COMPARE(probe().closedCount(), 1);
    QCOMPARE(probe().links().connections, 0);
    // The socket was not opened, so there is no WebSocket connection to send a close frame on.
    QCOMPARE(m_socket->upgradedCount(), 0);
}

// Destroying the client ends its thread at once: an upgrade answer still on
// its way cannot be awaited, so that connection goes without a close frame
// (an owner that wants every connection closed keeps the client until
// onClosed).
void TestWebSocketClient::destroyedDuringTheOpeningHandshake()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::stall());
    client().start();
    QTRY_COMPARE(m_socket->stalledCount(), 1);
    client().stop();
    // The peer's stalled request goes away without the clock being moved, so the destruction does
    // not wait for the closing limit.
    probe().destroy();
    QTRY_COMPARE(m_socket->stalledCount(), 0);
    QCOMPARE(m_socket->upgradedCount(), 0);
    QVERIFY(m_socket->closeCodes().isEmpty());
}

void TestWebSocketClient::noCallbackAfterStop()
{
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    // The test goes on as soon as the first of the 40 messages is in, so others may still be
    // queued when the stop comes.
    for (int i = 0; i < 40; ++i)
        m_socket->sendText(PeerSocket::message("signal.created", QJsonObject{{"signal", signalJson("x")}}));
    QTRY_VERIFY(!probe().messages().isEmpty()); // frames are flowing
    client().stop();
    // Read right after stop(), before the event loop runs again, so atStop is the index of the
    // first event delivered after the stop.
    const qsizetype atStop = probe().events.size();
    m_socket->closeWith(4001); // too late to count
    QTRY_COMPARE(probe().lastState(), std::optional(State::stopped));
    QTRY_COMPARE(probe().closedCount(), 1);
    QVERIFY(probe().settle()); // what the run posted before the stop has been dropped
    // After the stop: only the final state, and onClosed once the
    // connection has ended.
    QCOMPARE(probe().events.size(), atStop + 2);
    QCOMPARE(probe().events.at(atStop).kind, SocketClientProbe::Event::Kind::state);
    QCOMPARE(probe().events.at(atStop).state, State::stopped);
    QCOMPARE(probe().events.last().kind, SocketClientProbe::Event::Kind::closed);
    // The close with 4001 was sent after the stop and must not turn into a revocation.
    QCOMPARE(probe().revokedCount(), 0);
}

void TestWebSocketClient::noCallbackAfterDestruction()
{
    bool destroyed = false;
    int lateCalls = 0;
    m_probe = std::make_unique<SocketClientProbe>(m_peer.get(), m_clock.get());
    probe().onMessageHook = [&](const ServerMessage &) {
        if (destroyed)
            ++lateCalls;
    };
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    for (int i = 0; i < 40; ++i)
        m_socket->sendText(PeerSocket::message("pong"));
    QTRY_VERIFY(!probe().messages().isEmpty());
    // The probe outlives the client it destroys, so its events can still be compared after that.
    const qsizetype before = probe().events.size();
    probe().destroy();
    destroyed = true;
    m_socket->closeWith(4001);
    // Time enough for a reconnect or a watchdog to fire if one had survived the client.
    m_clock->advance(60s);
    // Whatever the client posted before it went is in the queue by now.
    QCoreApplication::processEvents();
    QCOMPARE(probe().events.size(), before);
    QCOMPARE(lateCalls, 0);
    // The peer saw the client leave.
    QTRY_COMPARE(m_socket->openCount(), 0);
}

void TestWebSocketClient::destroyedFromItsOwnCallback()
{
    // The client is destroyed while it is delivering a message, so the code that called the hook
    // must not touch the client once the hook returns. The second pong may already be queued, and
    // it must be dropped.
    probe().onMessageHook = [&](const ServerMessage &) { m_probe->destroy(); };
    client().start();
    QTRY_COMPARE(m_socket->openCount(), 1);
    m_socket->sendText(PeerSocket::message("pong"));
    m_socket->sendText(PeerSocket::message("pong"));
    QTRY_COMPARE(m_socket->openCount(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(m_probe->messages().size(), 1);
}

void TestWebSocketClient::startAfterStopRunsAgain()
{
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::refuse(500));
    client().start();
    QTRY_COMPARE(probe().states().size(), 2);
    m_clock->advance(1s);
    QTRY_COMPARE(probe().states().size(), 4); // attempt 2 failed: next wait 2 s
    client().stop();
    QTRY_COMPARE(probe().lastState(), std::optional(State::stopped));
    // The three states added are stopped, connecting and disconnected, which makes 4 + 3 = 7.
    client().start(); // attempt back to 0 and a new watchdog
    QTRY_COMPARE(probe().states().size(), 7);
    QCOMPARE(m_socket->attemptCount(), 3);
    // One second is enough just because the restart reset the count of failures. Counted on from
    // before the stop, this third failure would mean a wait of 4 s.
    m_clock->advance(1s);
    QTRY_COMPARE(m_socket->attemptCount(), 4);
}

void TestWebSocketClient::repeatedRequestsReportTheCurrentState()
{
    // Two starts in one go: the second leaves the state at `connecting`,
    // which the owner still hears.
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::stall());
    client().start();
    client().start();
    // The stalled upgrade holds the client in `connecting`. One report, not two: what the replaced
    // run had posted is dropped, and the second run reports the state again.
    QTRY_COMPARE(probe().states(), QList<State>{State::connecting});
    // Two stops in one go: `stopped`, once.
    client().stop();
    client().stop();
    QTRY_COMPARE(probe().states(), (QList<State>{State::connecting, State::stopped}));
    // A further stop, made after `stopped` was delivered, adds nothing.
    client().stop();
    QVERIFY(probe().settle());
    QCOMPARE(probe().states(), (QList<State>{State::connecting, State::stopped}));
}

void TestWebSocketClient::basePathIsKept()
{
    // The probe goes first, as its client was made for the old peer. The next client() call then
    // builds a client for the new one, and the attempts must be read from the new peer's socket.
    m_probe.reset();
    m_peer = std::make_unique<OfficePeer>(OfficePeer::Options{QStringLiteral("/svc")});
    m_socket = new PeerSocket(m_peer.get(), m_clock.get());
    client().start();
    QTRY_COMPARE(m_socket->attemptCount(), 1);
    // The endpoint path is appended to the path of the base address and does not replace it.
    QCOMPARE(m_socket->attempts().at(0).path, QByteArray("/svc/api/v1/ws"));
}

void TestWebSocketClient::runsOnTheSystemClock()
{
    // No clock given: the process-wide one, here the system clock.
    QCOMPARE(Clock::shared()->monotonic() >= 0ms, true);
    WebSocketClient::Options options;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Adds trust in the peer's test certificate, without which the connection would fail as in
    // untrustedCertificateFails.
    tls.setCaCertificates(m_peer->caCertificates());
    options.tls = tls;
    auto real
        = std::make_unique<WebSocketClient>(m_peer->baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()), options);
    QList<State> states;
    QList<Type> types;
    real->onStateChange = [&](State s) { states.append(s); };
    real->onMessage = [&](const ServerMessage &m) { types.append(m.type()); };
    m_socket->setDefaultUpgrade(PeerSocket::Upgrade::accept({snapshotFrame()}));
    real->start();
    QTRY_COMPARE(types, QList<Type>{Type::snapshot});
    // The run must go through with real time, where nothing moves the clock by hand: connecting, a
    // message, the close, and a second start on the same object.
    real->stop();
    QTRY_COMPARE(states, (QList<State>{State::connecting, State::connected, State::stopped}));
    QTRY_COMPARE(m_socket->closeCodes(), QList<int>{ws::closeGoingAway});
    real->start();
    QTRY_COMPARE(types.size(), 2);
    real.reset(); // while running: its sleeping loops go with it
    QTRY_COMPARE(m_socket->openCount(), 0);
}

void TestWebSocketClient::nobodyListeningRetries()
{
    quint16 port = 0;
    {
        // The system picks a free port, and the server closes at the end of the block. The port
        // then has no listener, so the connection is refused.
        QTcpServer probePort;
        QVERIFY(probePort.listen(QHostAddress::LocalHost));
        port = probePort.serverPort();
    }
    WebSocketClient::Options options;
    options.clock = m_clock.get();
    options.jitter = [] { return 0.0; };
    WebSocketClient lonely(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port)), "t", options);
    QList<State> states;
    lonely.onStateChange = [&](State s) { states.append(s); };
    lonely.start();
    QTRY_COMPARE(states, (QList<State>{State::connecting, State::disconnected}));
    // A refused TCP connection is retried like a refused upgrade: 1 s later the second attempt
    // adds connecting and disconnected, four states in all.
    m_clock->advance(1s);
    QTRY_COMPARE(states.size(), 4);
    QCOMPARE(states.last(), State::disconnected);
}

// The test class is defined in this source file and uses Q_OBJECT, so the code that moc generates
// for it has to be included here at the end, after the class. Without it the program would not
// link.
QTEST_GUILESS_MAIN(TestWebSocketClient)
#include "tst_websocket_client.moc"
