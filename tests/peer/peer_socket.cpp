/*
 * Plays the server end of the live-state socket in tests and records what a real client does
 * against it. Upgrade requests arrive through the handler installed on the office peer, become
 * Connection records that start stalled, and are then refused, left waiting or opened; an open one
 * has its incoming bytes parsed into frames, which are logged, counted and optionally answered.
 * The send, close, drop and flood calls act on the newest open connection. Free helpers look at
 * the client from the other side by running code on its own thread, and SocketClientProbe turns
 * the client's callbacks into one ordered event list.
 */
#include "peer_socket.h"

#include "server/websocket_frame.h"
#include "server/websocket_transport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslSocket>
#include <QThread>
#include <QtTest/QTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace qbk {

// Exposes the client's core object, which gives the helpers below a context living on the client's
// thread and the parent of its transports.
struct WebSocketClientTestAccess {
    static QObject *core(WebSocketClient &client) { return client.coreObject(); }
};

} // namespace qbk

namespace qbk::test {

bool settleClient(WebSocketClient &client)
{
    // Shared rather than a local flag, because after a timeout the queued callbacks may still run
    // and write to it when this call has already returned.
    auto done = std::make_shared<bool>(false);
    QObject *app = QCoreApplication::instance();
    // Posted events run in order on each thread: the hop to the socket's
    // thread comes after what was queued there, and the hop back after the
    // callbacks that work posted.
    QMetaObject::invokeMethod(
        WebSocketClientTestAccess::core(client),
        [done, app]() {
            QMetaObject::invokeMethod(
                app, [done]() { *done = true; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    // Waits by processing events, since the hop back can only be delivered while the application's
    // event loop runs. False means the round trip took longer than 5 seconds.
    return QTest::qWaitFor([done]() { return *done; }, 5000);
}

namespace {

// Read on the client's thread.
SocketClientLinks linksOf(const QObject *core)
{
    SocketClientLinks links;
    // Only direct children count. A transport still present but closed, or whose remote end is
    // gone, adds to connections but not to open, so two transports with one of them closed give
    // connections 2 and open 1.
    const auto transports = core->findChildren<detail::WebSocketTransport *>(Qt::FindDirectChildrenOnly);
    for (const detail::WebSocketTransport *t : transports) {
        ++links.connections;
        if (t->isOpen() && !t->remoteGone())
            ++links.open;
    }
    return links;
}

} // namespace

SocketClientLinks clientLinks(WebSocketClient &client)
{
    SocketClientLinks links;
    QObject *core = WebSocketClientTestAccess::core(client);
    // Blocks until the lambda has run, which is why it may capture the local by reference. Calling
    // this from the client's own thread would deadlock.
    QMetaObject::invokeMethod(
        core, [core, &links]() { links = linksOf(core); }, Qt::BlockingQueuedConnection);
    return links;
}

bool waitForLinks(WebSocketClient &client, const std::function<bool(const SocketClientLinks &)> &done)
{
    // The links are read on the client's thread each time its event loop has
    // run what it had and is about to sleep: after every change of theirs.
    struct Wait {
        // Guards held, over and check, which the client's thread and the waiting thread both
        // touch.
        std::mutex mutex;
        std::condition_variable changed;
        std::function<bool(const SocketClientLinks &)> done;
        bool held = false;
        bool over = false; // the waiter has left: read nothing more
        QMetaObject::Connection check;
    };
    // Owned jointly by this call and the connected lambda, so a check that is still running when
    // the wait times out finds its mutex alive.
    auto wait = std::make_shared<Wait>();
    wait->done = done;
    QObject *core = WebSocketClientTestAccess::core(client);
    auto check = [wait, core]() {
        const std::lock_guard lock(wait->mutex);
        if (wait->over || wait->held)
            return;
        // The predicate runs on the client's thread with the mutex held, so it must be quick and
        // must not call back into these helpers. Once it has been true the result sticks, even if
        // the links change again afterwards.
        wait->held = wait->done(linksOf(core));
        if (wait->held)
            wait->changed.notify_all();
    };
    QMetaObject::invokeMethod(
        core,
        [wait, core, check]() {
            QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(core->thread());
            {
                // The lock ends with this scope because check() takes the same non-recursive mutex
                // right after it.
                const std::lock_guard lock(wait->mutex);
                // A direct connection runs the check on the client's thread, just before it
                // sleeps. With core as context, the connection also goes away when core is
                // destroyed.
                wait->check = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, core, check,
                                               Qt::DirectConnection);
            }
            check(); // what holds already
        },
        Qt::BlockingQueuedConnection);
    std::unique_lock lock(wait->mutex);
    // Blocks on the condition variable, so the calling thread processes no events during the wait.
    // The predicate form also covers a condition met before the wait began, whose notification
    // nobody heard.
    const bool held = wait->changed.wait_for(lock, std::chrono::seconds(5), [&wait]() { return wait->held; });
    // Set while the lock is held again: disconnecting does not stop a check already under way on
    // the other thread, but this flag makes it return without reading the links.
    wait->over = true;
    QObject::disconnect(wait->check);
    return held;
}

// Records stay in m_connections until the PeerSocket is destroyed, even after their socket is
// gone. That keeps the raw pointers captured by the signal lambdas valid.
struct PeerSocket::Connection {
    // Every connection begins stalled, meaning its upgrade has not been accepted or refused. Ended
    // is final, and is set before the socket has finished closing.
    enum class Phase { stalled, open, ended };
    QPointer<QSslSocket> socket;
    Phase phase = Phase::stalled;
    QByteArray key;
    // Bytes received but not yet parsed as frames; they pile up here while the connection is
    // stalled.
    QByteArray buffer;
    // Index into m_attempts, or -1 once clearLog() has emptied that list.
    int attempt = -1;
    bool closeSent = false;
    bool closeReceived = false;
    bool flooding = false;
    int floodPings = 0; // pings sent so far by floodPings()
};

PeerSocket::PeerSocket(OfficePeer *peer, Clock *clock)
    : QObject(peer), m_peer(peer), m_clock(clock ? clock : Clock::shared()), m_token(OfficePeer::defaultToken())
{
    m_peer->setUpgradeHandler([this](QSslSocket *socket, const PeerHttpRequest &request, const QByteArray &raw) {
        handleUpgrade(socket, request, raw);
    });
}

PeerSocket::~PeerSocket()
{
    // The handler captures this, so it must not outlive the object.
    if (m_peer)
        m_peer->setUpgradeHandler({});
    for (Connection *conn : std::as_const(m_connections)) {
        if (conn->socket) {
            // Cut the signals first: abort() can emit disconnected, which would run
            // endConnection() in the middle of the teardown.
            conn->socket->disconnect(this);
            conn->socket->abort();
            delete conn->socket;
        }
        delete conn;
    }
}

void PeerSocket::handleUpgrade(QSslSocket *socket, const PeerHttpRequest &request, const QByteArray &raw)
{
    auto *conn = new Connection;
    conn->socket = socket;
    // The peer hands the socket over without a parent, so ownership is taken here.
    socket->setParent(this);
    conn->key = request.header("Sec-WebSocket-Key").value_or(QByteArray());
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    // Skips the four bytes of the blank line. With the separator at offset 196, frame bytes start
    // at 200; a client that sent frames right behind its head loses none of them.
    conn->buffer = headEnd < 0 ? QByteArray() : raw.mid(headEnd + 4);
    // Taken before the append below, so the first attempt gets index 0.
    conn->attempt = int(m_attempts.size());
    m_connections.append(conn);
    m_attempts.append(
        Attempt{m_clock->monotonic(), request.authorization().value_or(QByteArray()), request.rawPath, 0});

    connect(socket, &QAbstractSocket::readyRead, this, [this, conn]() {
        if (conn->phase == Connection::Phase::ended || !conn->socket)
            return;
        conn->buffer.append(conn->socket->readAll());
        if (conn->phase == Connection::Phase::open)
            readFrames(conn);
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, conn]() { endConnection(conn, false); });

    // The queue entry is used up even if the checks below replace it with a refusal.
    Upgrade upgrade = m_queue.isEmpty() ? m_default : m_queue.takeFirst();
    const bool wellFormed = request.header("Sec-WebSocket-Version") == QByteArray("13") && !conn->key.isEmpty()
        && request.method == "GET";
    // A malformed request gets 400 whatever its token. Both checks override the script, so a stall
    // or an acceptance applies only to a well-formed request with the right token.
    if (!wellFormed)
        upgrade = Upgrade::refuse(400);
    else if (request.authorization() != "Bearer " + m_token)
        upgrade = Upgrade::refuse(401);
    // Emitted once the attempt is logged and before any answer. If a slot accepts or refuses the
    // connection through answerStalled(), the phase check in answer() turns the call below into a
    // no-op.
    Q_EMIT upgradeRequested();
    if (upgrade.action != Upgrade::Action::stall)
        answer(conn, upgrade);
}

void PeerSocket::answer(Connection *conn, const Upgrade &upgrade)
{
    if (!conn->socket || conn->phase != Connection::Phase::stalled)
        return;
    if (upgrade.action == Upgrade::Action::raw) {
        conn->socket->write(upgrade.rawAnswer);
        return; // stays "stalled": never counted as open
    }
    if (upgrade.action == Upgrade::Action::refuse) {
        const QByteArray body = "{\"error\":\"upgrade_refused\"}";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(upgrade.status) + " Refused\r\n";
        head += "Content-Type: application/json\r\n";
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (conn->attempt >= 0)
            m_attempts[conn->attempt].answeredStatus = upgrade.status;
        // Marked ended before the socket closes, so the later disconnected signal only disposes of
        // the socket and a refusal is never reported as an ended connection.
        conn->phase = Connection::Phase::ended;
        conn->socket->write(head + body);
        conn->socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 101 Switching Protocols\r\n";
    head += "Upgrade: websocket\r\n";
    head += "Connection: Upgrade\r\n";
    head += "Sec-WebSocket-Accept: " + ws::acceptKey(conn->key) + "\r\n\r\n";
    conn->socket->write(head);
    if (conn->attempt >= 0)
        m_attempts[conn->attempt].answeredStatus = 101;
    // The phase changes first so that openCount() includes this connection in the new maximum.
    conn->phase = Connection::Phase::open;
    ++m_upgraded;
    m_maxOpen = std::max(m_maxOpen, openCount());
    // The snapshot goes out ahead of the scripted greeting, and both before any answer to frames
    // the client has already sent.
    if (m_snapshotOnOpen && m_peer)
        writeFrame(conn, ws::opText, message(QStringLiteral("snapshot"), m_peer->snapshot()));
    for (const QByteArray &text : upgrade.greeting)
        writeFrame(conn, ws::opText, text);
    // Handles frames that came with the request head or while stalled; no further readyRead is
    // certain to arrive for them.
    if (!conn->buffer.isEmpty())
        readFrames(conn);
}

void PeerSocket::readFrames(Connection *conn)
{
    // Clients never send more than pings and closes: a generous limit.
    const ws::FrameReader reader(1024 * 1024);
    // One read may hold several frames or part of one. The loop relies on next() taking each
    // parsed frame off the buffer, and leaves an incomplete one there for the next readyRead.
    while (conn->phase == Connection::Phase::open) {
        ws::Frame frame;
        const auto result = reader.next(conn->buffer, &frame);
        if (result == ws::FrameReader::Result::needMore)
            return;
        if (result != ws::FrameReader::Result::frame) {
            ++m_violations;
            drop();
            return;
        }
        // An unmasked client frame is counted as a violation but still logged and handled like the
        // others.
        if (!frame.masked)
            ++m_violations;
        m_frames.append(Frame{frame.opcode, frame.payload, frame.masked});
        // The application's ping is matched byte for byte, so the same JSON with extra spaces is
        // logged as a frame but not counted as a ping.
        if (frame.opcode == ws::opText && frame.payload == "{\"type\":\"ping\"}") {
            ++m_pings;
            if (m_answerPings)
                writeFrame(conn, ws::opText, "{\"type\":\"pong\"}");
        } else if (frame.opcode == ws::opPing) {
            if (m_answerControlPings)
                writeFrame(conn, ws::opPong, frame.payload);
        } else if (frame.opcode == ws::opClose) {
            const auto code = ws::closeCodeOf(frame.payload);
            // -1 records a close frame that carried no usable status code.
            m_closeCodes.append(code && *code != ws::closeNoStatus ? int(*code) : -1);
            conn->closeReceived = true;
            // With close answers switched off the connection stays open and goes on reading, as a
            // server that ignores the close would.
            if (!m_answerCloses) {
                Q_EMIT frameReceived();
                continue;
            }
            // Echoes just the two-byte status code and drops the reason: code 1000 with "bye" is 5
            // payload bytes, of which 2 go back. No second close frame is sent if one already went
            // out.
            if (!conn->closeSent)
                writeFrame(conn, ws::opClose, frame.payload.left(2));
            // Emits frameReceived itself, after the connection has been marked ended, hence the
            // return without another emit.
            endConnection(conn, true);
            return;
        }
        Q_EMIT frameReceived();
    }
}

// Usually reached twice for one connection: first when the protocol ends it, then from the
// disconnected signal that follows. The first call does the counting and signalling, the second
// only releases the socket.
void PeerSocket::endConnection(Connection *conn, bool clientClosed)
{
    if (conn->phase == Connection::Phase::ended) {
        // deleteLater() because this may be running inside one of the socket's own signals.
        if (conn->socket && conn->socket->state() == QAbstractSocket::UnconnectedState)
            conn->socket->deleteLater();
        return;
    }
    const bool wasOpen = conn->phase == Connection::Phase::open;
    conn->phase = Connection::Phase::ended;
    // Counts open connections that ended before any close frame from the client, including those
    // this side closed or dropped.
    if (wasOpen && !clientClosed && !conn->closeReceived)
        ++m_endedWithoutClose;
    if (conn->socket) {
        if (conn->socket->state() == QAbstractSocket::UnconnectedState)
            conn->socket->deleteLater();
        else
            conn->socket->disconnectFromHost();
    }
    if (wasOpen)
        Q_EMIT connectionEnded();
    if (clientClosed)
        Q_EMIT frameReceived();
}

// Goes by phase alone, so a connection being closed by closeWith() still counts until its socket
// disconnects.
int PeerSocket::openCount() const
{
    int open = 0;
    for (const Connection *conn : m_connections)
        if (conn->phase == Connection::Phase::open)
            ++open;
    return open;
}

// Also counts a connection answered with raw bytes, for as long as its socket is connected.
int PeerSocket::stalledCount() const
{
    int stalled = 0;
    for (const Connection *conn : m_connections)
        if (conn->phase == Connection::Phase::stalled && conn->socket
            && conn->socket->state() == QAbstractSocket::ConnectedState)
            ++stalled;
    return stalled;
}

// Searches from the newest connection back. Null when none is open, in which case the send and
// close calls do nothing.
PeerSocket::Connection *PeerSocket::latestOpen() const
{
    for (auto it = m_connections.crbegin(); it != m_connections.crend(); ++it)
        if ((*it)->phase == Connection::Phase::open && (*it)->socket)
            return *it;
    return nullptr;
}

void PeerSocket::writeFrame(Connection *conn, quint8 opcode, const QByteArray &payload)
{
    if (conn->socket)
        conn->socket->write(ws::encodeFrame(opcode, payload));
}

void PeerSocket::sendText(const QByteArray &text)
{
    if (Connection *conn = latestOpen())
        writeFrame(conn, ws::opText, text);
}

void PeerSocket::sendBinary(const QByteArray &bytes)
{
    if (Connection *conn = latestOpen())
        writeFrame(conn, ws::opBinary, bytes);
}

void PeerSocket::sendFragmented(const QByteArray &text, int chunk)
{
    Connection *conn = latestOpen();
    if (!conn || chunk <= 0)
        return;
    // The "at == 0" lets empty text through as one final frame. Five bytes in chunks of 2 give a
    // text frame of 2, a continuation of 2 and a final continuation of 1.
    for (qsizetype at = 0; at < text.size() || at == 0; at += chunk) {
        const bool last = at + chunk >= text.size();
        conn->socket->write(
            ws::encodeFrame(at == 0 ? ws::opText : ws::opContinuation, text.mid(at, chunk), std::nullopt, last));
        if (last)
            break;
    }
}

void PeerSocket::sendRaw(const QByteArray &bytes)
{
    if (Connection *conn = latestOpen())
        conn->socket->write(bytes);
}

void PeerSocket::closeWith(quint16 code)
{
    Connection *conn = latestOpen();
    if (!conn)
        return;
    writeFrame(conn, ws::opClose, ws::closePayload(code));
    conn->closeSent = true;
    // Close the TCP connection once the frame is out, like a server that
    // does not wait for the client's answer.
    conn->socket->disconnectFromHost();
}

void PeerSocket::drop()
{
    Connection *conn = latestOpen();
    if (!conn)
        return;
    conn->socket->abort();
    // abort() discards unsent data and may already have led here through the disconnected signal;
    // the phase check makes the repeat harmless.
    endConnection(conn, false);
}

void PeerSocket::floodPings()
{
    Connection *conn = latestOpen();
    if (!conn || conn->flooding)
        return;
    // Never reset, so the signal is connected once per connection and a repeated call does not
    // double the flood.
    conn->flooding = true;
    connect(conn->socket, &QSslSocket::encryptedBytesWritten, this, [this, conn]() { topUpFlood(conn); });
    topUpFlood(conn);
}

// Refills the outgoing backlog to about 1 MiB each time encrypted bytes leave, until the
// connection ends. If the client stops reading, nothing leaves and the backlog stops growing.
void PeerSocket::topUpFlood(Connection *conn)
{
    constexpr qint64 kLowWater = 1024 * 1024;
    if (conn->phase != Connection::Phase::open || !conn->socket)
        return;
    QByteArray batch;
    // Counts plain bytes, encrypted bytes and the batch being built, so it overshoots the mark by
    // less than one frame. Payloads are numbered from "flood 1".
    while (conn->socket->bytesToWrite() + conn->socket->encryptedBytesToWrite() + batch.size() < kLowWater)
        batch += ws::encodeFrame(ws::opPing, "flood " + QByteArray::number(++conn->floodPings));
    if (!batch.isEmpty())
        conn->socket->write(batch);
}

void PeerSocket::answerStalled(const Upgrade &upgrade)
{
    // Answers the newest connection still waiting and leaves older ones stalled.
    for (auto it = m_connections.crbegin(); it != m_connections.crend(); ++it) {
        Connection *conn = *it;
        if (conn->phase == Connection::Phase::stalled && conn->socket
            && conn->socket->state() == QAbstractSocket::ConnectedState) {
            answer(conn, upgrade);
            return;
        }
    }
}

void PeerSocket::clearLog()
{
    m_attempts.clear();
    m_frames.clear();
    m_closeCodes.clear();
    m_pings = 0;
    // Connections stay open across a clear, so the maximum restarts from the present count, not
    // from 0.
    m_maxOpen = openCount();
    m_upgraded = 0;
    m_endedWithoutClose = 0;
    m_violations = 0;
    // The old indices point into the emptied list; -1 keeps a late answer from writing to an entry
    // that is gone or belongs to a newer attempt.
    for (Connection *conn : std::as_const(m_connections))
        conn->attempt = -1;
}

QByteArray PeerSocket::message(const QString &type, const QJsonValue &data)
{
    QJsonObject object{{QStringLiteral("type"), type}};
    // Undefined leaves the "data" key out, while a JSON null is sent as "data":null.
    if (!data.isUndefined())
        object.insert(QStringLiteral("data"), data);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray PeerSocket::officeEventMessage(const QString &type, const QJsonValue &data)
{
    // The key each record is nested under: a "signal.created" record travels as {"signal":{...}}
    // inside "data". Types not listed here send their data unwrapped.
    static const QHash<QString, QString> wrapped{
        {QStringLiteral("signal.created"), QStringLiteral("signal")},
        {QStringLiteral("signal.updated"), QStringLiteral("signal")},
        {QStringLiteral("member.updated"), QStringLiteral("member")},
        {QStringLiteral("office.updated"), QStringLiteral("office")},
        {QStringLiteral("rooms.updated"), QStringLiteral("rooms")},
        {QStringLiteral("types.updated"), QStringLiteral("signalTypes")},
    };
    const auto key = wrapped.constFind(type);
    if (data.isUndefined() || key == wrapped.constEnd())
        return message(type, data);
    return message(type, QJsonObject{{*key, data}});
}

void PeerSocket::relayOfficeEvents()
{
    if (!m_peer)
        return;
    // Each call adds another connection, so calling it twice sends every event twice. Events go to
    // the newest open connection only and are lost when none is open.
    connect(m_peer, &OfficePeer::officeEvent, this, [this](const QString &type, const QJsonObject &data) {
        // The session end is sent as a bare type, without the device record the office attaches to
        // it.
        sendText(officeEventMessage(
            type, type == QLatin1String("session.ended") ? QJsonValue(QJsonValue::Undefined) : QJsonValue(data)));
    });
}

SocketClientProbe::SocketClientProbe(OfficePeer *peer, Clock *clock, double jitter, QByteArray token,
                                     qint64 maxMessageBytes)
{
    WebSocketClient::Options options;
    options.clock = clock;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities with the test root, without which the client would reject
    // the peer's certificate.
    tls.setCaCertificates(peer->caCertificates());
    options.tls = tls;
    // Each draw returns the same value, so the jitter does not vary between runs.
    options.jitter = [jitter]() { return jitter; };
    options.maxMessageBytes = maxMessageBytes;
    m_client = std::make_unique<WebSocketClient>(peer->baseUrl(), QString::fromUtf8(token), options);
    // The callbacks capture this, so the probe must stay at one address while its client exists.
    m_client->onStateChange = [this](ConnectionState state) {
        events.append(Event{Event::Kind::state, state, std::nullopt});
    };
    m_client->onMessage = [this](const ServerMessage &message) {
        // The state here is a filler; it is meaningful only in events of kind state. The event is
        // stored before the hook runs, so the hook already finds it in the list.
        events.append(Event{Event::Kind::message, ConnectionState::stopped, message});
        if (onMessageHook)
            onMessageHook(message);
    };
    m_client->onRevoked = [this]() {
        events.append(Event{Event::Kind::revoked, ConnectionState::stopped, std::nullopt});
    };
    m_client->onUpgradeUnauthorized = [this]() {
        events.append(Event{Event::Kind::unauthorized, ConnectionState::stopped, std::nullopt});
    };
    m_client->onClosed = [this]() {
        events.append(Event{Event::Kind::closed, ConnectionState::stopped, std::nullopt});
    };
}

QList<ConnectionState> SocketClientProbe::states() const
{
    QList<ConnectionState> out;
    for (const Event &e : events)
        if (e.kind == Event::Kind::state)
            out.append(e.state);
    return out;
}

QList<ServerMessage> SocketClientProbe::messages() const
{
    QList<ServerMessage> out;
    for (const Event &e : events)
        if (e.kind == Event::Kind::message)
            out.append(*e.message);
    return out;
}

QList<ServerMessage::Type> SocketClientProbe::messageTypes() const
{
    QList<ServerMessage::Type> out;
    for (const Event &e : events)
        if (e.kind == Event::Kind::message)
            out.append(e.message->type());
    return out;
}

// Empty until the client has reported its first state change.
std::optional<ConnectionState> SocketClientProbe::lastState() const
{
    const auto all = states();
    if (all.isEmpty())
        return std::nullopt;
    return all.last();
}

int SocketClientProbe::count(Event::Kind kind) const
{
    return int(std::count_if(events.begin(), events.end(), [kind](const Event &e) { return e.kind == kind; }));
}

} // namespace qbk::test
