#pragma once

#include "office_peer.h"

#include "platform/clock.h"

#include "server/websocket_client.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QSslSocket;

namespace qbk::test {

// The live-state socket of the loopback office service: the server side of
// the WebSocket protocol over the sockets that OfficePeer hands over at
// <base>/api/v1/ws. It checks the bearer token, accepts, refuses or stalls
// each upgrade as scripted, pushes the peer's whole office as a "snapshot"
// frame on every connection it accepts (as the service does), sends
// scripted and malformed frames, answers the
// client's {"type":"ping"} with {"type":"pong"} or stays silent, closes with
// any code or drops the connection, and logs what the client sent.
//
// Times in the log are read from `clock` (a ManualClock in tests), so the
// gaps between attempts are those of virtual time.
class PeerSocket : public QObject {
    Q_OBJECT
public:
    // What the peer does with one upgrade request.
    struct Upgrade {
        enum class Action { accept, refuse, stall, raw };
        Action action = Action::accept;
        int status = 101; // for refuse: the HTTP status
        QList<QByteArray> greeting; // text frames sent right after an accept (after the snapshot)
        QByteArray rawAnswer; // for raw: the bytes written back, as they are

        static Upgrade accept(QList<QByteArray> greeting = {})
        {
            return Upgrade{Action::accept, 101, std::move(greeting), {}};
        }
        static Upgrade refuse(int status) { return Upgrade{Action::refuse, status, {}, {}}; }
        static Upgrade stall() { return Upgrade{Action::stall, 0, {}, {}}; }
        // Writes `bytes` instead of an answer, then leaves the connection
        // open (a broken or hostile service).
        static Upgrade raw(QByteArray bytes) { return Upgrade{Action::raw, 0, {}, std::move(bytes)}; }
    };

    // One upgrade request as the peer saw it.
    struct Attempt {
        Millis at; // clock->monotonic() when the request arrived
        QByteArray authorization; // empty when absent
        QByteArray path; // the request target
        int answeredStatus = 0; // 101, the refusal's status, or 0 while stalled
    };

    // A frame from the client, unmasked.
    struct Frame {
        quint8 opcode = 0;
        QByteArray payload;
        bool wasMasked = true;
    };

    PeerSocket(OfficePeer *peer, Clock *clock);
    ~PeerSocket() override;

    // ---- Script ----
    // The bearer token an upgrade must carry (OfficePeer::defaultToken() by
    // default); another token or none is refused with 401.
    void setExpectedToken(const QByteArray &token) { m_token = token; }
    // The answer to every upgrade without a queued one (accept by default).
    void setDefaultUpgrade(const Upgrade &upgrade) { m_default = upgrade; }
    // One-shot answers for the next upgrades, in order.
    void queueUpgrade(const Upgrade &upgrade) { m_queue.append(upgrade); }
    // Push the peer's office as a "snapshot" frame first on every accepted
    // connection, before any greeting (on by default). A test that counts
    // on a socket that stays silent until it sends turns this off.
    void setSnapshotOnOpen(bool send) { m_snapshotOnOpen = send; }
    // Answer every {"type":"ping"} text frame with {"type":"pong"} (off by default).
    void setAnswerPings(bool answer) { m_answerPings = answer; }
    // Answer the protocol's ping control frames with pongs (on by default;
    // off: a service that is gone without the connection noticing).
    void setAnswerControlPings(bool answer) { m_answerControlPings = answer; }
    // Answer the client's close frame with one and end the connection (on
    // by default; off: the close is logged and the connection goes on).
    void setAnswerCloses(bool answer) { m_answerCloses = answer; }

    // ---- Acting on the latest open connection ----
    void sendText(const QByteArray &text);
    void sendBinary(const QByteArray &bytes);
    // A text message in fragments of at most `chunk` bytes.
    void sendFragmented(const QByteArray &text, int chunk);
    // Bytes as they are (malformed frames, oversized headers ...).
    void sendRaw(const QByteArray &bytes);
    // A close frame with `code`, then the connection ends.
    void closeWith(quint16 code);
    // The connection ends without a close frame.
    void drop();
    // Floods the client with ping control frames until the connection ends:
    // whenever little is left to send, another batch goes out.
    void floodPings();
    // Answers the latest stalled upgrade: accept or refuse.
    void answerStalled(const Upgrade &upgrade);

    // ---- Log ----
    QList<Attempt> attempts() const { return m_attempts; }
    int attemptCount() const { return int(m_attempts.size()); }
    // Every frame the client sent, in order, over all connections.
    QList<Frame> frames() const { return m_frames; }
    // Text frames that were exactly {"type":"ping"}.
    int pingCount() const { return m_pings; }
    // Codes of the close frames the client sent (-1: a close frame without code).
    QList<int> closeCodes() const { return m_closeCodes; }
    // Upgraded connections now open, and the most that were ever open at once.
    int openCount() const;
    int maxOpenCount() const { return m_maxOpen; }
    // Upgraded connections so far, and those that ended without a close frame
    // from the client.
    int upgradedCount() const { return m_upgraded; }
    // Upgrade requests not answered (stalled) whose connection is still there.
    int stalledCount() const;
    int endedWithoutCloseCount() const { return m_endedWithoutClose; }
    // Frames that broke the protocol (unmasked client frames and the like).
    int protocolViolations() const { return m_violations; }
    void clearLog();

    // A frame's text: {"type": type, "data": data} (no "data" when undefined).
    static QByteArray message(const QString &type, const QJsonValue &data = QJsonValue::Undefined);
    // An office event as the service sends it: message() with a single
    // record or list under its name ({"signal": data} for "signal.created").
    static QByteArray officeEventMessage(const QString &type, const QJsonValue &data = QJsonValue::Undefined);
    // From now on every change of the peer's in-memory office goes out on
    // the latest open connection ("session.ended" without data).
    void relayOfficeEvents();

Q_SIGNALS:
    void upgradeRequested();
    void frameReceived();
    void connectionEnded();

private:
    struct Connection;
    void handleUpgrade(QSslSocket *socket, const PeerHttpRequest &request, const QByteArray &raw);
    void answer(Connection *conn, const Upgrade &upgrade);
    void readFrames(Connection *conn);
    void endConnection(Connection *conn, bool clientClosed);
    Connection *latestOpen() const;
    void writeFrame(Connection *conn, quint8 opcode, const QByteArray &payload);
    void topUpFlood(Connection *conn);

    QPointer<OfficePeer> m_peer; // the parent: gone first when it is destroyed
    Clock *m_clock;
    QByteArray m_token;
    Upgrade m_default;
    QList<Upgrade> m_queue;
    bool m_snapshotOnOpen = true;
    bool m_answerPings = false;
    bool m_answerControlPings = true;
    bool m_answerCloses = true;
    QList<Connection *> m_connections; // in order of arrival
    QList<Attempt> m_attempts;
    QList<Frame> m_frames;
    QList<int> m_closeCodes;
    int m_pings = 0;
    int m_maxOpen = 0;
    int m_upgraded = 0;
    int m_endedWithoutClose = 0;
    int m_violations = 0;
};

// Waits until the client's thread has handled everything asked of it so far
// (start, stop, sleeps the clock has ended) and the main thread has run the
// callbacks it posted meanwhile: a "nothing else happened" check then needs
// no real-time wait. Answers false when that took over 5 s.
bool settleClient(WebSocketClient &client);

// The client's connections as its own thread sees them, read there after
// everything queued there so far: what its socket has read, not what the
// peer has written.
struct SocketClientLinks {
    int connections = 0; // made and not yet gone (closing ones included)
    int open = 0; // upgrade answer read, the service's end not seen to go
};
SocketClientLinks clientLinks(WebSocketClient &client);
// Waits until `done` holds for clientLinks(), running none of the main
// thread's events meanwhile (a callback that is being held stays held, and
// what the client posted stays queued). False when that took over 5 s.
bool waitForLinks(WebSocketClient &client, const std::function<bool(const SocketClientLinks &)> &done);

// A WebSocketClient pointed at a peer, trusting the peer's test root, with
// every callback recorded. Jitter is fixed (0 unless given).
class SocketClientProbe {
public:
    struct Event {
        enum class Kind { state, message, revoked, unauthorized, closed };
        Kind kind;
        ConnectionState state = ConnectionState::stopped;
        std::optional<ServerMessage> message;
    };

    SocketClientProbe(OfficePeer *peer, Clock *clock, double jitter = 0.0,
                      QByteArray token = OfficePeer::defaultToken(), qint64 maxMessageBytes = 16 * 1024 * 1024);

    WebSocketClient &client() { return *m_client; }
    bool settle() { return settleClient(*m_client); }
    SocketClientLinks links() { return clientLinks(*m_client); }
    bool waitForLinks(const std::function<bool(const SocketClientLinks &)> &done)
    {
        return test::waitForLinks(*m_client, done);
    }
    void destroy() { m_client.reset(); }

    QList<Event> events;
    QList<ConnectionState> states() const;
    QList<ServerMessage> messages() const;
    QList<ServerMessage::Type> messageTypes() const;
    int revokedCount() const { return count(Event::Kind::revoked); }
    int unauthorizedCount() const { return count(Event::Kind::unauthorized); }
    // onClosed calls: every connection of a stopped client has ended.
    int closedCount() const { return count(Event::Kind::closed); }
    std::optional<ConnectionState> lastState() const;
    // Runs inside onMessage, after the message was recorded.
    std::function<void(const ServerMessage &)> onMessageHook;

private:
    int count(Event::Kind kind) const;
    std::unique_ptr<WebSocketClient> m_client;
};

} // namespace qbk::test
