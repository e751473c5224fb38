// Decoding of live-state frames, the framing codec, the socket address and
// the reconnect delays: everything of the socket client that needs no
// connection.
#include "peer_socket.h"
#include "server/server_message.h"
#include "server/websocket_client.h"
#include "server/websocket_frame.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace qbk;
using qbk::test::OfficePeer;
using qbk::test::PeerSocket;
using Type = ServerMessage::Type;

// Lets this optional travel in a QVariant, which the data column and QFETCH in decodes() rely on.
// The macro specialises a Qt template, so it has to stand at global scope with the full type name,
// ahead of the first use.
Q_DECLARE_METATYPE(std::optional<qbk::ServerMessage::Type>)

namespace {
QJsonObject snapshot() { return OfficePeer::defaultSnapshot(); }
// Taken out of the default snapshot, so the single-object frames and the snapshot frame carry the
// same member. A missing entry would give an empty object, which shows up as a failed decode and
// not as a crash.
QJsonObject member() { return snapshot().value("members").toArray().at(0).toObject(); }
QJsonObject device() { return snapshot().value("device").toObject(); }
// payloadsArriveIntact() compares the id, createdAt and providerId literally, so a change here
// must be repeated there.
QJsonObject signal()
{
    return QJsonObject{{"id", "sig-1"},
                       {"roomId", "room-1"},
                       {"typeId", "type-1"},
                       {"status", "waiting"},
                       {"createdAt", "2026-01-05T09:00:00.123Z"},
                       {"providerId", "member-1"}};
}
// A complete macOS part with version, build and url. desktopReleaseKeepsGoodPartOnly() uses it as
// the counterpart to a part that lacks the last two.
QJsonObject release()
{
    return QJsonObject{
        {"macos", QJsonObject{{"version", "1.4.0"}, {"build", 140}, {"url", "https://downloads.example.test/q.dmg"}}}};
}
// Writes the object exactly as given, for rows whose top level must be unusual: no type, a type
// that is not a string, or extra members.
QByteArray text(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }
} // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test, except those
// ending in _data: these fill a table, and the slot of the same name without the suffix then runs
// once per row. A new table needs both halves with matching names, and its columns must agree in
// name and type with the QFETCH lines.
class TestWebSocketDecode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodes_data();
    void decodes();
    void payloadsArriveIntact();
    void desktopReleaseKeepsGoodPartOnly();

    void frameEncodingMatchesTheProtocol();
    void frameReaderRoundTrips_data();
    void frameReaderRoundTrips();
    void frameReaderRefusesOversizeFromHeaderAlone();
    void frameReaderRefusesMalformedControlFrames();
    void closeCodes();
    void acceptKeyOfTheProtocolExample();

    void socketUrl_data();
    void socketUrl();
    void reconnectDelay_data();
    void reconnectDelay();
};

void TestWebSocketDecode::decodes_data()
{
    QTest::addColumn<QByteArray>("frame");
    // An empty optional means the frame must be refused; a filled one gives the type it must
    // decode to.
    QTest::addColumn<std::optional<Type>>("expected");
    // A row value must have exactly the column's type, so a bare std::nullopt would not do in the
    // rows below.
    const auto none = std::optional<Type>();

    QTest::newRow("snapshot") << PeerSocket::message("snapshot", snapshot()) << std::optional(Type::snapshot);
    QTest::newRow("signal.created") << PeerSocket::message("signal.created", QJsonObject{{"signal", signal()}})
                                    << std::optional(Type::signalCreated);
    QTest::newRow("signal.updated") << PeerSocket::message("signal.updated", QJsonObject{{"signal", signal()}})
                                    << std::optional(Type::signalUpdated);
    QTest::newRow("member.updated") << PeerSocket::message("member.updated", QJsonObject{{"member", member()}})
                                    << std::optional(Type::memberUpdated);
    QTest::newRow("office.updated") << PeerSocket::message("office.updated",
                                                           QJsonObject{{"office", snapshot().value("office")}})
                                    << std::optional(Type::officeUpdated);
    QTest::newRow("rooms.updated") << PeerSocket::message("rooms.updated",
                                                          QJsonObject{{"rooms", snapshot().value("rooms")}})
                                   << std::optional(Type::roomsUpdated);
    // An empty list is a valid state, so it must decode and not be treated like a missing one.
    QTest::newRow("rooms.updated empty") << PeerSocket::message("rooms.updated", QJsonObject{{"rooms", QJsonArray()}})
                                         << std::optional(Type::roomsUpdated);
    QTest::newRow("types.updated") << PeerSocket::message("types.updated",
                                                          QJsonObject{{"signalTypes", snapshot().value("signalTypes")}})
                                   << std::optional(Type::typesUpdated);
    QTest::newRow("session.started") << PeerSocket::message("session.started",
                                                            QJsonObject{{"device", device()}, {"member", member()}})
                                     << std::optional(Type::sessionStarted);
    // The type alone says everything here, so neither missing data nor, in the next row, data of
    // the wrong kind may cause a refusal.
    QTest::newRow("session.ended without data")
        << PeerSocket::message("session.ended") << std::optional(Type::sessionEnded);
    QTest::newRow("session.ended with junk data")
        << PeerSocket::message("session.ended", QJsonValue(42)) << std::optional(Type::sessionEnded);
    QTest::newRow("desktop.release") << PeerSocket::message("desktop.release",
                                                            QJsonObject{{"desktopRelease", release()}})
                                     << std::optional(Type::desktopRelease);
    QTest::newRow("pong") << PeerSocket::message("pong") << std::optional(Type::pong);
    QTest::newRow("pong with data") << PeerSocket::message("pong", QJsonObject{{"t", 1}}) << std::optional(Type::pong);
    // Extra top-level members must not matter, so a server may add some without breaking this
    // client.
    QTest::newRow("unknown members ignored")
        << text(QJsonObject{{"type", "pong"}, {"seq", 4}, {"extra", QJsonArray{1, 2}}}) << std::optional(Type::pong);

    QTest::newRow("not json") << QByteArray("hello") << none;
    QTest::newRow("empty") << QByteArray() << none;
    // Loses its last three bytes, so the JSON is never closed although its beginning is intact.
    QTest::newRow("truncated") << PeerSocket::message("snapshot", snapshot()).chopped(3) << none;
    QTest::newRow("array") << QByteArray("[{\"type\":\"pong\"}]") << none;
    QTest::newRow("no type") << text(QJsonObject{{"data", snapshot()}}) << none;
    QTest::newRow("type not a string") << text(QJsonObject{{"type", 7}}) << none;
    QTest::newRow("type null") << text(QJsonObject{{"type", QJsonValue::Null}}) << none;
    QTest::newRow("unknown type") << PeerSocket::message("signal.deleted", QJsonObject{{"signal", signal()}}) << none;
    // Type names match exactly: neither a capital letter nor, in the next row, a trailing space is
    // forgiven.
    QTest::newRow("type differs in case") << PeerSocket::message("Pong") << none;
    QTest::newRow("type with space") << PeerSocket::message("pong ") << none;
    // A ping goes from client to server only, so it is no server message even though pong is.
    QTest::newRow("client's own ping") << PeerSocket::message("ping") << none;
    QTest::newRow("snapshot without data") << PeerSocket::message("snapshot") << none;
    QTest::newRow("snapshot data null") << PeerSocket::message("snapshot", QJsonValue::Null) << none;
    // Works on a copy with one key removed, so the refusal can only come from the missing device.
    QJsonObject brokenSnapshot = snapshot();
    brokenSnapshot.remove("device");
    QTest::newRow("snapshot missing device") << PeerSocket::message("snapshot", brokenSnapshot) << none;
    // The payload has to sit under its own key inside data; the same fields one level higher do
    // not count.
    QTest::newRow("signal directly under data") << PeerSocket::message("signal.created", signal()) << none;
    QJsonObject badSignal = signal();
    // insert() replaces the valid text with a number. The field is present but of the wrong kind,
    // and that is enough to refuse the whole frame.
    badSignal.insert("createdAt", 12);
    QTest::newRow("signal with wrong kind")
        << PeerSocket::message("signal.updated", QJsonObject{{"signal", badSignal}}) << none;
    QTest::newRow("signal null") << PeerSocket::message("signal.created", QJsonObject{{"signal", QJsonValue::Null}})
                                 << none;
    QTest::newRow("member missing") << PeerSocket::message("member.updated", QJsonObject{}) << none;
    QTest::newRow("office is array") << PeerSocket::message("office.updated", QJsonObject{{"office", QJsonArray()}})
                                     << none;
    QTest::newRow("rooms is object") << PeerSocket::message("rooms.updated", QJsonObject{{"rooms", QJsonObject()}})
                                     << none;
    // The only room has an id and nothing else. The frame must be refused, not decoded into an
    // empty list, since a rooms update stands for the full set.
    QTest::newRow("one bad room") << PeerSocket::message("rooms.updated",
                                                         QJsonObject{{"rooms", QJsonArray{QJsonObject{{"id", "r"}}}}})
                                  << none;
    QTest::newRow("types under wrong key")
        << PeerSocket::message("types.updated", QJsonObject{{"types", snapshot().value("signalTypes")}}) << none;
    QTest::newRow("session without member")
        << PeerSocket::message("session.started", QJsonObject{{"device", device()}}) << none;
    // An empty object lacks the desktopRelease key, and the rows after it give that key a wrong
    // kind. Leniency begins only inside a proper release object, as
    // desktopReleaseKeepsGoodPartOnly() shows.
    QTest::newRow("desktop.release data empty") << PeerSocket::message("desktop.release", QJsonObject()) << none;
    QTest::newRow("desktop.release null")
        << PeerSocket::message("desktop.release", QJsonObject{{"desktopRelease", QJsonValue::Null}}) << none;
    QTest::newRow("desktop.release without data") << PeerSocket::message("desktop.release") << none;
    QTest::newRow("desktop.release not an object")
        << PeerSocket::message("desktop.release", QJsonObject{{"desktopRelease", "1.4"}}) << none;
    QTest::newRow("data is a string") << PeerSocket::message("member.updated", QJsonValue("x")) << none;
    // The bytes ff and fe never occur in UTF-8. A hex escape runs on through every hex digit, so
    // the second one ends properly only because the next letter is n; a letter from a to f there
    // would be swallowed.
    QTest::newRow("invalid utf-8") << QByteArray("{\"type\":\"po\xff\xfeng\"}") << none;
}

void TestWebSocketDecode::decodes()
{
    QFETCH(QByteArray, frame);
    QFETCH(std::optional<Type>, expected);
    const std::optional<ServerMessage> message = decodeServerMessage(frame);
    // QCOMPARE leaves the function on a mismatch. Past this line both optionals are filled or both
    // are empty, so the check of message below also covers reading *expected.
    QCOMPARE(message.has_value(), expected.has_value());
    if (message)
        QCOMPARE(message->type(), *expected);
}

void TestWebSocketDecode::payloadsArriveIntact()
{
    auto m = decodeServerMessage(PeerSocket::message("signal.created", QJsonObject{{"signal", signal()}}));
    // QVERIFY returns from the test on failure, so the reads after it never touch an empty
    // optional. Each new decode into m needs its own check.
    QVERIFY(m);
    QCOMPARE(m->signal().id, QStringLiteral("sig-1"));
    QCOMPARE(m->signal().createdAt, QStringLiteral("2026-01-05T09:00:00.123Z")); // kept as sent
    QCOMPARE(m->signal().providerId, std::optional<QString>(QStringLiteral("member-1")));

    m = decodeServerMessage(PeerSocket::message("snapshot", snapshot()));
    QVERIFY(m);
    // The expected names, ids and counts from here on come from OfficePeer::defaultSnapshot() and
    // must change together with it.
    QCOMPARE(m->snapshot().office.name, QStringLiteral("Maple Street Dental"));
    QCOMPARE(m->snapshot().members.size(), 2);
    QCOMPARE(m->snapshot().rooms.size(), 2);
    QCOMPARE(m->snapshot().device.id, QStringLiteral("device-1"));

    m = decodeServerMessage(
        PeerSocket::message("session.started", QJsonObject{{"device", device()}, {"member", member()}}));
    QVERIFY(m);
    QCOMPARE(m->session().device.id, QStringLiteral("device-1"));
    QCOMPARE(m->session().member.id, QStringLiteral("member-1"));

    m = decodeServerMessage(PeerSocket::message("rooms.updated", QJsonObject{{"rooms", snapshot().value("rooms")}}));
    QVERIFY(m);
    // Reads the second room, so the order of the list is checked as well as its content.
    QCOMPARE(m->rooms().at(1).name, QStringLiteral("Room 2"));

    m = decodeServerMessage(
        PeerSocket::message("types.updated", QJsonObject{{"signalTypes", snapshot().value("signalTypes")}}));
    QVERIFY(m);
    QCOMPARE(m->signalTypes().at(0).key, QStringLiteral("ready"));

    m = decodeServerMessage(PeerSocket::message("member.updated", QJsonObject{{"member", member()}}));
    QVERIFY(m);
    QCOMPARE(m->member().name, QStringLiteral("Dr. Ada Reyes"));

    m = decodeServerMessage(PeerSocket::message("office.updated", QJsonObject{{"office", snapshot().value("office")}}));
    QVERIFY(m);
    QCOMPARE(m->office().id, QStringLiteral("office-1"));

    // Nothing walks the enum by itself: a new type is covered only once it is added to this list
    // by hand.
    for (Type t : {Type::snapshot, Type::signalCreated, Type::signalUpdated, Type::memberUpdated, Type::officeUpdated,
                   Type::roomsUpdated, Type::typesUpdated, Type::sessionStarted, Type::sessionEnded,
                   Type::desktopRelease, Type::pong})
        QVERIFY(!ServerMessage::wireName(t).isEmpty());
    QCOMPARE(ServerMessage::wireName(Type::signalCreated), QStringLiteral("signal.created"));
}

void TestWebSocketDecode::desktopReleaseKeepsGoodPartOnly()
{
    // The macOS part is incomplete and has to be dropped, while the Windows part is complete with
    // its version alone. One bad part must neither refuse the frame nor take the other part with
    // it.
    const QJsonObject mixed{{"macos", QJsonObject{{"version", "1.4.0"}}}, // build and url missing
                            {"windows", QJsonObject{{"version", "2.0"}}}};
    auto m = decodeServerMessage(PeerSocket::message("desktop.release", QJsonObject{{"desktopRelease", mixed}}));
    QVERIFY(m);
    QVERIFY(!m->release().macos);
    QVERIFY(m->release().windows);
    QCOMPARE(m->release().windows->version, QStringLiteral("2.0"));

    m = decodeServerMessage(PeerSocket::message("desktop.release", QJsonObject{{"desktopRelease", release()}}));
    QVERIFY(m);
    QVERIFY(m->release().macos);
    QCOMPARE(m->release().macos->build, 140);
}

// In the first example 81 is the final-frame bit 80 plus opcode 1 for text, 05 is the length, and
// the five letters follow unchanged.
void TestWebSocketDecode::frameEncodingMatchesTheProtocol()
{
    // Examples of RFC 6455, section 5.7.
    QCOMPARE(ws::encodeFrame(ws::opText, "Hello"), QByteArray::fromHex("810548656c6c6f"));
    // With a key the length byte gains the mask bit: 80 + 05 = 85. The key follows, then each
    // payload byte XORed with the key bytes in turn: H is 48, and 48 ^ 37 = 7f. The fifth letter
    // starts again at the first key byte: 6f ^ 37 = 58.
    QCOMPARE(ws::encodeFrame(ws::opText, "Hello", 0x37fa213d), QByteArray::fromHex("818537fa213d7f9f4d5158"));
    // The last argument clears the final-frame bit, so the first byte is 01 and not 81. The next
    // line ends that message: opcode 0 with the bit set gives 80.
    QCOMPARE(ws::encodeFrame(ws::opText, "Hel", std::nullopt, false), QByteArray::fromHex("010348656c"));
    QCOMPARE(ws::encodeFrame(ws::opContinuation, "lo"), QByteArray::fromHex("80026c6f"));
    QCOMPARE(ws::encodeFrame(ws::opPing, "Hello"), QByteArray::fromHex("890548656c6c6f"));
    // Lengths above 125 do not fit the short form: 7e announces two more length bytes, high byte
    // first, and 256 is 0100. Only the header is compared.
    QCOMPARE(ws::encodeFrame(ws::opBinary, QByteArray(256, 'x')).left(4), QByteArray::fromHex("827e0100"));
    // One more than 16 bits can hold, so 7f announces an eight-byte length and the header grows to
    // ten bytes.
    QCOMPARE(ws::encodeFrame(ws::opBinary, QByteArray(65536, 'x')).left(10),
             QByteArray::fromHex("827f0000000000010000"));
}

void TestWebSocketDecode::frameReaderRoundTrips_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("masked");
    // The sizes sit on both sides of each change in header form: 125 is the last short length, 126
    // the first with two extra bytes, 65535 the last of those and 65536 the first with eight.
    for (int size : {0, 1, 125, 126, 65535, 65536, 200000}) {
        QTest::addRow("%d plain", size) << size << false;
        QTest::addRow("%d masked", size) << size << true;
    }
}

void TestWebSocketDecode::frameReaderRoundTrips()
{
    QFETCH(int, size);
    QFETCH(bool, masked);
    QByteArray payload(size, Qt::Uninitialized);
    // Overwrites every byte left uninitialised above. As 7 is odd, the pattern runs through all
    // 256 byte values before it repeats, so shifted or wrongly unmasked data does not pass as
    // equal.
    for (int i = 0; i < size; ++i)
        payload[i] = char(i * 7);
    const QByteArray wire
        = ws::encodeFrame(ws::opBinary, payload, masked ? std::optional<quint32>(0xa1b2c3d4) : std::nullopt);
    // The limit of 1048576 bytes lies well above the largest row, so size is never the reason for
    // a result here.
    const ws::FrameReader reader(1 << 20);
    // Byte by byte at the start, then the rest: a partial frame waits.
    QByteArray buffer = wire.left(1);
    ws::Frame frame;
    QCOMPARE(reader.next(buffer, &frame), ws::FrameReader::Result::needMore);
    buffer = wire.chopped(1);
    // An empty payload is left out because the last byte then belongs to the header, so there is
    // no payload to cut short.
    if (size > 0)
        QCOMPARE(reader.next(buffer, &frame), ws::FrameReader::Result::needMore);
    // A second frame right behind the first shows that next() takes exactly one frame off the
    // front of the buffer and leaves the rest for the next call.
    buffer = wire + ws::encodeFrame(ws::opPong, "x");
    QCOMPARE(reader.next(buffer, &frame), ws::FrameReader::Result::frame);
    QCOMPARE(frame.opcode, quint8(ws::opBinary));
    // The flag records how the frame travelled; the payload compared below is already unmasked.
    QCOMPARE(frame.masked, masked);
    QVERIFY(frame.fin);
    QCOMPARE(frame.payload, payload);
    QCOMPARE(reader.next(buffer, &frame), ws::FrameReader::Result::frame);
    QCOMPARE(frame.opcode, quint8(ws::opPong));
    QVERIFY(buffer.isEmpty());
}

void TestWebSocketDecode::frameReaderRefusesOversizeFromHeaderAlone()
{
    const ws::FrameReader reader(1000);
    ws::Frame frame;
    // The limit is inclusive: exactly 1000 bytes still pass. The buffer cannot be const, because
    // next() removes what it has read.
    QByteArray exact = ws::encodeFrame(ws::opText, QByteArray(1000, 'a'));
    QCOMPARE(reader.next(exact, &frame), ws::FrameReader::Result::frame);
    // Only the header of a 1001-byte frame, and of an 8 EiB one.
    QByteArray header = ws::encodeFrame(ws::opText, QByteArray(1001, 'a')).left(4);
    // A length of 1001 takes the two-byte form, so these four bytes are the whole header. The
    // answer must be tooBig and not needMore, or a caller would go on collecting a payload that is
    // bound to be refused.
    QCOMPARE(reader.next(header, &frame), ws::FrameReader::Result::tooBig);
    QByteArray huge = QByteArray::fromHex("817f7fffffffffffffff");
    QCOMPARE(reader.next(huge, &frame), ws::FrameReader::Result::tooBig);
    // The protocol requires the top bit of an eight-byte length to be zero, so this is a broken
    // header and not merely a large one. Read as a signed number it would be negative and could
    // slip under a plain limit check.
    QByteArray topBit = QByteArray::fromHex("817f8000000000000000");
    QCOMPARE(reader.next(topBit, &frame), ws::FrameReader::Result::malformed);
}

void TestWebSocketDecode::frameReaderRefusesMalformedControlFrames()
{
    const ws::FrameReader reader(1 << 20);
    ws::Frame frame;
    // Control frames may carry at most 125 bytes. This one is a single byte over and far below the
    // reader's own limit, so only the control-frame rule can refuse it; encodeFrame() builds it
    // without objecting.
    QByteArray longPing = ws::encodeFrame(ws::opPing, QByteArray(126, 'p'));
    QCOMPARE(reader.next(longPing, &frame), ws::FrameReader::Result::malformed);
    // A control frame may not be split. The two-byte payload is fine, so the cleared final-frame
    // bit is the sole reason for the refusal.
    QByteArray fragmentedClose = ws::encodeFrame(ws::opClose, ws::closePayload(1000), std::nullopt, false);
    QCOMPARE(reader.next(fragmentedClose, &frame), ws::FrameReader::Result::malformed);
}

void TestWebSocketDecode::closeCodes()
{
    // The code is sent as two bytes, high byte first: 0f a1 is 15 * 256 + 161 = 4001.
    QCOMPARE(ws::closePayload(4001), QByteArray::fromHex("0fa1"));
    QCOMPARE(ws::closeCodeOf(QByteArray::fromHex("0fa1")), std::optional<quint16>(4001));
    // The text after the code must not affect the number read back.
    QCOMPARE(ws::closeCodeOf(ws::closePayload(1001, "bye")), std::optional<quint16>(1001));
    // An empty payload is legal and yields the reserved value for no status, whereas the single
    // byte in the next line cannot hold a code and yields nothing. Callers have to keep the two
    // apart.
    QCOMPARE(ws::closeCodeOf(QByteArray()), std::optional<quint16>(ws::closeNoStatus));
    QCOMPARE(ws::closeCodeOf(QByteArray("x")), std::nullopt);
}

void TestWebSocketDecode::acceptKeyOfTheProtocolExample()
{
    // The key is hashed as the base64 text it arrives as, not decoded first. It is joined with the
    // protocol's fixed GUID, put through SHA-1, and the 20 result bytes are encoded as 28
    // characters.
    QCOMPARE(ws::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
}

void TestWebSocketDecode::socketUrl_data()
{
    QTest::addColumn<QString>("base");
    // Empty text means the base is refused. Qt Test turns the string literals in the rows into
    // QString, so they fit these columns.
    QTest::addColumn<QString>("expected");
    QTest::newRow("https with port") << "https://127.0.0.1:8443"
                                     << "wss://127.0.0.1:8443/api/v1/ws";
    // A slash at the end of the base must not lead to a double slash before api.
    QTest::newRow("https trailing slash") << "https://office.example.test/"
                                          << "wss://office.example.test/api/v1/ws";
    QTest::newRow("https with path") << "https://office.example.test/svc"
                                     << "wss://office.example.test/svc/api/v1/ws";
    QTest::newRow("https with path slash") << "https://office.example.test/svc/"
                                           << "wss://office.example.test/svc/api/v1/ws";
    QTest::newRow("http") << "http://localhost:8080"
                          << "ws://localhost:8080/api/v1/ws";
    QTest::newRow("wss stays") << "wss://office.example.test"
                               << "wss://office.example.test/api/v1/ws";
    QTest::newRow("scheme case") << "HTTPS://office.example.test"
                                 << "wss://office.example.test/api/v1/ws";
    QTest::newRow("ipv6") << "https://[::1]:9443"
                          << "wss://[::1]:9443/api/v1/ws";
    // The escaped slash is part of one path segment. Decoding it on the way would turn a%2Fb into
    // two segments and address something else.
    QTest::newRow("escapes kept") << "https://office.example.test/a%2Fb"
                                  << "wss://office.example.test/a%2Fb/api/v1/ws";
    // The socket path goes in before the query; appending to the whole text would put it behind
    // office=7.
    QTest::newRow("query kept") << "https://office.example.test/svc?office=7"
                                << "wss://office.example.test/svc/api/v1/ws?office=7";
    // A WebSocket address may not carry a fragment, so it is removed, unlike the query.
    QTest::newRow("fragment dropped") << "https://office.example.test/#x"
                                      << "wss://office.example.test/api/v1/ws";
    QTest::newRow("other scheme") << "ftp://office.example.test"
                                  << "";
    QTest::newRow("no host") << "https://"
                             << "";
    // Without a scheme the whole text parses as a relative path, so there is no host to connect
    // to.
    QTest::newRow("relative") << "office.example.test/svc"
                              << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestWebSocketDecode::socketUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(WebSocketClient::socketUrl(QUrl(base)).toString(), expected);
}

void TestWebSocketDecode::reconnectDelay_data()
{
    // A 64-bit column, because one row below passes the largest qint64.
    QTest::addColumn<qint64>("attempt");
    QTest::addColumn<double>("jitter");
    QTest::addColumn<qint64>("ms");
    // Indexed by attempt, so both arrays need an entry for every value of the loop, 0 to 8.
    // Attempts 0 and 1 both wait 1000 ms, then the delay doubles; attempt 6 would reach 32000 and
    // is held at 30000.
    const qint64 low[] = {1000, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    // The same delays with a quarter added, as in 16000 * 1.25 = 20000 for attempt 5. The cap
    // applies after the jitter, so attempt 6 stays at 30000.
    const qint64 high[] = {1250, 1250, 2500, 5000, 10000, 20000, 30000, 30000, 30000};
    for (qint64 attempt = 0; attempt <= 8; ++attempt) {
        QTest::addRow("attempt %lld, no jitter", attempt) << attempt << 0.0 << low[attempt];
        QTest::addRow("attempt %lld, full jitter", attempt) << attempt << 0.25 << high[attempt];
    }
    // 4000 ms for the third attempt plus a tenth of it gives 4400.
    QTest::newRow("attempt 3, tenth") << qint64(3) << 0.1 << qint64(4400);
    // Doubling this many times would overflow any integer, so the result has to settle at the cap
    // without computing the full power.
    QTest::newRow("huge attempt") << std::numeric_limits<qint64>::max() << 0.25 << qint64(30000);
    QTest::newRow("negative attempt") << qint64(-5) << 0.0 << qint64(1000);
    // Jitter is limited to the range 0 to 0.25: 5.0 counts as 0.25, so 2000 becomes 2500, and the
    // -1.0 below counts as 0.
    QTest::newRow("jitter above range clamped") << qint64(2) << 5.0 << qint64(2500);
    QTest::newRow("jitter below range clamped") << qint64(2) << -1.0 << qint64(2000);
    // Comparisons with NaN are false, so an ordinary range clamp could let it through into the
    // delay. It has to count as no jitter.
    QTest::newRow("jitter NaN") << qint64(2) << std::nan("") << qint64(2000);
}

void TestWebSocketDecode::reconnectDelay()
{
    QFETCH(qint64, attempt);
    QFETCH(double, jitter);
    QFETCH(qint64, ms);
    QCOMPARE(WebSocketClient::reconnectDelay(attempt, jitter).count(), ms);
}

// Runs the tests under a QCoreApplication, without a display. The moc output is included after it
// because a Q_OBJECT class defined in a .cpp file needs its meta-object code compiled where the
// class is visible.
QTEST_GUILESS_MAIN(TestWebSocketDecode)
#include "tst_websocket_decode.moc"
