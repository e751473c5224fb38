#pragma once

#include "model/connection_state.h"
#include "platform/clock.h"
#include "server/server_message.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace qbk {

namespace detail {
class WebSocketCore;
struct WebSocketRelay;
} // namespace detail

// The one live connection of a paired computer to the service's live-state
// socket `<base>/api/v1/ws`.
//
// The connection state lives on a thread of its own ("com.quillbrook.websocket")
// with its own event loop; start() and stop() only enqueue work there, so they
// may be called from any thread and take effect in call order. Every callback
// runs on the main (application) thread: states in the order they were issued,
// messages one at a time in arrival order (the next frame is not handled until
// onMessage has returned). After stop() has been called no callback of the
// earlier run is made except the final `stopped` state; after the client is
// destroyed no callback is made at all.
//
// Behaviour while running: a ping text frame {"type":"ping"} every 30 s; a
// watchdog every 5 s that restarts a connection silent for 75 s while
// connected, stuck for 15 s while connecting, or waiting for 30 s to
// reconnect (limits measured on the clock's boot time, so time asleep
// counts); reconnects after min(2^(n-1), 30) s plus up to a quarter more,
// never over 30 s. Close code 4001 stops the client for good (onRevoked). An
// upgrade refused with HTTP 401 calls onUpgradeUnauthorized once per refusal
// and keeps reconnecting.
//
// Lifetime: construct on the main thread, set the callbacks, start(); stop()
// before discarding, and keep the client until onClosed so that every
// connection ends with its close frame. The destructor stops everything at
// once, without any further callback, and may be called from a callback.
class WebSocketClient {
public:
    struct Options {
        // Source of "now", sleeps and deadlines; Clock::shared() when null.
        Clock *clock = nullptr;
        // TLS settings of the socket (CA certificates, protocol). Normal peer
        // verification always applies; the default configuration when empty.
        std::optional<QSslConfiguration> tls;
        // The reconnect jitter, a fraction in [0, 0.25] (values outside are
        // clamped); uniform random when empty. Called on the socket thread.
        std::function<double()> jitter;
        // Largest incoming message; a larger one fails the connection.
        qint64 maxMessageBytes = 16 * 1024 * 1024;
    };

    WebSocketClient(const QUrl &baseUrl, const QString &token);
    WebSocketClient(const QUrl &baseUrl, const QString &token, Options options);
    ~WebSocketClient();

    WebSocketClient(const WebSocketClient &) = delete;
    WebSocketClient &operator=(const WebSocketClient &) = delete;

    // Set on the main thread before start(); not changed while running.
    std::function<void(const ServerMessage &)> onMessage;
    std::function<void(ConnectionState)> onStateChange;
    std::function<void()> onRevoked;
    std::function<void()> onUpgradeUnauthorized;
    // After a stop() of a started client, once every connection it made has
    // ended: closed with 1001 (an upgrade still under way is answered
    // first) once the service has answered the close or ended the
    // connection, or dropped at the 2 s closing limit. Destroying the client
    // before then drops the connections still closing, without waiting for
    // an upgrade answer.
    std::function<void()> onClosed;

    // Runs the client (again) from attempt 0. A start while running replaces
    // the connection (the old one is closed with 1001) and keeps the
    // watchdog. Ignored when the base address gives no socket address
    // (url() is empty); the client then stays `stopped`.
    void start();
    // Closes the connection with 1001, cancels every wait and reports
    // `stopped` (nothing when already stopped).
    void stop();
    // After the computer woke from sleep: checks the connection at once
    // (callable from any thread). A connected client pings the service and
    // replaces the connection unless a frame or a pong arrives within 10 s;
    // one that is connecting or waiting to reconnect connects anew now.
    // Nothing while stopped.
    void checkConnection();

    // The socket address: the base address with "api/v1/ws" appended and the
    // scheme "https" turned to "wss", "http" to "ws". Empty when no socket
    // address can be formed (not a valid absolute http(s)/ws(s) address).
    const QUrl &url() const { return m_url; }
    static QUrl socketUrl(const QUrl &baseUrl);

    // The reconnect delay after `attempt` failures in a row with the given
    // jitter fraction (clamped to [0, 0.25]).
    static Millis reconnectDelay(qint64 attempt, double jitter);

private:
    void deliverState(ConnectionState state, quint64 seq);
    // The object that lives on the socket thread (for tests to queue behind).
    QObject *coreObject() const;

    QUrl m_url;
    std::shared_ptr<detail::WebSocketRelay> m_relay;
    QThread *m_thread = nullptr;
    detail::WebSocketCore *m_core = nullptr;
    quint64 m_deliveredSeq = 0; // main thread only
    ConnectionState m_deliveredState = ConnectionState::stopped; // main thread only: what the owner has

    friend class detail::WebSocketCore;
    friend struct WebSocketClientTestAccess;
};

} // namespace qbk
