#include "server/websocket_client.h"

#include "platform/signal_stack.h"
#include "server/spki_pin.h"
#include "server/websocket_transport.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <cmath>
#include <coroutine>
#include <exception>
#include <mutex>
#include <set>

using namespace std::chrono_literals;

namespace qbk {

namespace {
constexpr Millis kPingInterval = 30s;
constexpr Millis kWatchdogInterval = 5s;
constexpr Millis kSilentLimit = 75s; // connected, no frame
constexpr Millis kConnectingLimit = 15s; // upgrade under way
constexpr Millis kWaitingLimit = 30s; // waiting to reconnect
constexpr quint16 kRevokedCloseCode = 4001;
constexpr Millis kWakeCheckLimit = 10s; // a connected socket must answer the ping sent after a wake-up
constexpr Millis kClosingLimit = 2s; // a closed connection the service does not end in time is dropped
const QByteArray kPingFrame = QByteArrayLiteral("{\"type\":\"ping\"}");

double clampJitter(double jitter)
{
    if (!(jitter >= 0.0)) // also NaN
        return 0.0;
    return std::min(jitter, 0.25);
}
} // namespace

namespace detail {

// What the socket thread shares with the main thread. `client` is read and
// written on the main thread only; it is cleared when the client goes away.
struct WebSocketRelay {
    WebSocketClient *client = nullptr;
    // Bumped by every start() and stop(): work of an earlier run is not
    // delivered once the owner has asked for another.
    std::mutex mutex;
    std::atomic<quint64> requestSerial{0};
};

class WebSocketCore;

// The core's loops: coroutines that start at once and run detached. The
// core keeps track of those still suspended, so that it can free them when
// it goes away (a sleep whose context is gone is never resumed).
struct CoreLoop {
    struct promise_type {
        template <class... Args>
        explicit promise_type(WebSocketCore &owner, Args &&...) : core(&owner)
        { }
        ~promise_type();
        CoreLoop get_return_object();
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept { }
        void unhandled_exception() noexcept { std::terminate(); }

        WebSocketCore *core;
    };
};

// The connection state and every loop of one client. Lives on the client's
// own thread; everything here runs there.
class WebSocketCore : public QObject {
public:
    WebSocketCore(QUrl url, QString token, WebSocketClient::Options options, std::shared_ptr<WebSocketRelay> relay)
        : m_url(std::move(url)), m_token(std::move(token)), m_clock(options.clock ? options.clock : Clock::shared()),
          m_tls(options.tls.value_or(QSslConfiguration::defaultConfiguration())), m_jitter(std::move(options.jitter)),
          m_maxMessage(options.maxMessageBytes), m_relay(std::move(relay))
    { }

    void startOnQueue(quint64 serial);
    void stopOnQueue(quint64 serial);
    void checkConnection();
    void shutdown();
    void resumeReading(quint64 generation);

private:
    void connectNow();
    void teardown();
    void closingEnded();
    void abortStrays();
    bool noteInbound(quint64 generation);
    bool onFrame(quint64 generation, const QByteArray &payload);
    void handleReceiveFailure(quint64 generation, bool revoked, std::optional<int> status);
    void handleRevoked();
    void scheduleReconnect();
    void watchdogTick();
    void restart();
    void setState(ConnectionState state);
    void reannounceState();
    void issueState();
    void cancelWatchdogAndReconnect();
    double drawJitter();

    CoreLoop runWatchdog(quint64 token);
    CoreLoop runPingLoop(quint64 generation, quint64 token);
    CoreLoop runReconnect(Millis delay, quint64 token);
    CoreLoop runClosingLimit(QPointer<WebSocketTransport> closing);
    CoreLoop runWakeCheck(quint64 generation, Millis sentAt, quint64 token);
    friend struct CoreLoop::promise_type;
    std::set<void *> m_loops; // frames of the loops not yet finished

    // Runs `f` on the main thread unless the client is gone or a later
    // start()/stop() was asked for by then.
    template <class F>
    void postToMain(F f)
    {
        auto *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [relay = m_relay, serial = m_serial, f = std::move(f)]() mutable {
                WebSocketClient *client = relay->client;
                if (!client || relay->requestSerial.load() != serial)
                    return;
                f(client);
            },
            Qt::QueuedConnection);
    }

    const QUrl m_url;
    const QString m_token;
    Clock *const m_clock;
    const QSslConfiguration m_tls;
    const std::function<double()> m_jitter;
    const qint64 m_maxMessage;
    const std::shared_ptr<WebSocketRelay> m_relay;

    QPointer<WebSocketTransport> m_transport;
    // Connections torn down that have not finished closing, and whether the
    // owner waits to hear when the last of them after a stop has gone.
    int m_closing = 0;
    bool m_closedWanted = false;
    bool m_started = false; // start() was asked for at least once
    // Each loop runs while its token is current; bumping it cancels the loop
    // (a sleeping loop notices when it wakes).
    quint64 m_pingToken = 0;
    quint64 m_watchdogToken = 0;
    quint64 m_reconnectToken = 0;
    quint64 m_wakeCheckToken = 0;
    bool m_watchdogRunning = false;

    qint64 m_attempt = 0;
    bool m_closed = true;
    ConnectionState m_state = ConnectionState::stopped;
    // Boot time (asleep included) of the last connect and the last frame
    // and pong of the current connection; none = the distant past.
    std::optional<Millis> m_lastAttemptAt;
    std::optional<Millis> m_lastInboundAt;
    std::optional<Millis> m_lastPongAt;
    quint64 m_generation = 0;
    quint64 m_issuedSeq = 0;
    quint64 m_serial = 0; // serial of the start()/stop() being served
    quint64 m_stateSerial = 0; // serial under which `m_state` was last issued
};

void WebSocketCore::startOnQueue(quint64 serial)
{
    m_serial = serial;
    m_closedWanted = false;
    m_started = true;
    if (!m_url.isEmpty()) {
        m_closed = false;
        m_attempt = 0;
        if (!m_watchdogRunning) {
            m_watchdogRunning = true;
            runWatchdog(++m_watchdogToken);
        }
        connectNow();
    }
    reannounceState();
}

void WebSocketCore::stopOnQueue(quint64 serial)
{
    m_serial = serial;
    m_closed = true;
    cancelWatchdogAndReconnect();
    teardown();
    setState(ConnectionState::stopped);
    reannounceState();
    // A client never started has nothing to close.
    m_closedWanted = m_started;
    closingEnded();
}

void WebSocketCore::shutdown()
{
    m_closed = true;
    cancelWatchdogAndReconnect();
    ++m_pingToken;
    if (m_transport)
        m_transport->closeNow(ws::closeGoingAway);
    m_transport = nullptr;
    abortStrays();
    // Every loop is asleep now; its sleep would never end.
    const std::set<void *> loops = m_loops;
    for (void *frame : loops)
        std::coroutine_handle<>::from_address(frame).destroy();
}

void WebSocketCore::cancelWatchdogAndReconnect()
{
    ++m_watchdogToken;
    m_watchdogRunning = false;
    ++m_reconnectToken;
}

void WebSocketCore::connectNow()
{
    if (m_closed)
        return;
    ++m_reconnectToken;
    teardown();
    ++m_generation;
    m_lastAttemptAt = m_clock->boottime();
    m_lastInboundAt.reset();
    m_lastPongAt.reset();
    const quint64 generation = m_generation;

    WebSocketTransport::Callbacks callbacks;
    callbacks.message = [this, generation](const QByteArray &payload, bool) { return onFrame(generation, payload); };
    // Handled at once (the transport reports last thing, from its own
    // events), so no ping or tick can act on a connection already failed.
    callbacks.pong = [this, generation]() {
        if (generation == m_generation)
            m_lastPongAt = m_clock->boottime();
    };
    callbacks.failed = [this, generation](std::optional<int> closeCode, std::optional<int> status) {
        handleReceiveFailure(generation, closeCode == int(kRevokedCloseCode), status);
    };
    // With a pin configured the socket is held to it like the REST calls:
    // the token goes out only over TLS to a service whose verified chain
    // carries the pinned key, so no other server can hear it or revoke it.
    const bool pinned = !SPKIPin::configuredHash().isEmpty();
    const QString host = m_url.host(QUrl::EncodeUnicode);
    callbacks.acceptTls = [host, anchors = m_tls.caCertificates()](const QSslSocket &socket) {
        return AppCheckPinningDelegate::acceptsConnection(socket.sslConfiguration(), anchors, host);
    };
    // A plain address under a pin is refused: the transport reports a failure
    // as for a bad address, before any connection is made.
    const QUrl address = pinned && m_url.scheme() != QLatin1String("wss") ? QUrl() : m_url;
    m_transport = new WebSocketTransport(address, {{QByteArrayLiteral("Authorization"), "Bearer " + m_token.toUtf8()}},
                                         m_tls, m_maxMessage, std::move(callbacks), this);
    m_transport->open();
    runPingLoop(generation, m_pingToken);
    setState(ConnectionState::connecting);
}

void WebSocketCore::teardown()
{
    ++m_pingToken;
    if (m_transport) {
        ++m_closing;
        connect(m_transport, &QObject::destroyed, this, [this]() {
            --m_closing;
            closingEnded();
        });
        m_transport->close(ws::closeGoingAway);
        runClosingLimit(m_transport);
    }
    m_transport = nullptr;
}

void WebSocketCore::closingEnded()
{
    if (m_closing > 0 || !m_closedWanted)
        return;
    m_closedWanted = false;
    postToMain([](WebSocketClient *client) {
        if (const auto handler = client->onClosed)
            handler();
    });
}

void WebSocketCore::abortStrays()
{
    // Connections already torn down that have not finished closing.
    const auto strays = findChildren<WebSocketTransport *>(Qt::FindDirectChildrenOnly);
    for (WebSocketTransport *stray : strays)
        if (stray != m_transport)
            stray->abort();
}

bool WebSocketCore::noteInbound(quint64 generation)
{
    if (generation != m_generation || m_closed)
        return false;
    m_lastInboundAt = m_clock->boottime();
    if (m_state != ConnectionState::connected) {
        m_attempt = 0;
        setState(ConnectionState::connected);
    }
    return true;
}

bool WebSocketCore::onFrame(quint64 generation, const QByteArray &payload)
{
    // Every frame counts as a sign of life before its content is looked at.
    if (!noteInbound(generation))
        return false;
    std::optional<ServerMessage> message = decodeServerMessage(payload);
    if (!message)
        return true;
    // The next frame waits until the owner has handled this one.
    postToMain([message = std::move(*message)](WebSocketClient *client) {
        if (const auto handler = client->onMessage)
            handler(message);
    });
    // Resumption goes through the main thread too, behind the message, and
    // also when the message itself was dropped there.
    auto *app = QCoreApplication::instance();
    if (!app)
        return true;
    QMetaObject::invokeMethod(
        app,
        [relay = m_relay, generation, core = this]() {
            if (WebSocketClient *client = relay->client; client && client->m_core == core)
                QMetaObject::invokeMethod(
                    core, [core, generation]() { core->resumeReading(generation); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return false;
}

void WebSocketCore::resumeReading(quint64 generation)
{
    if (generation == m_generation && m_transport)
        m_transport->resumeReading();
}

void WebSocketCore::handleReceiveFailure(quint64 generation, bool revoked, std::optional<int> status)
{
    if (generation != m_generation || m_closed)
        return;
    if (revoked) {
        handleRevoked();
        return;
    }
    if (status == 401) {
        postToMain([](WebSocketClient *client) {
            if (const auto handler = client->onUpgradeUnauthorized)
                handler();
        });
    }
    scheduleReconnect();
}

void WebSocketCore::handleRevoked()
{
    m_closed = true;
    cancelWatchdogAndReconnect();
    teardown();
    setState(ConnectionState::stopped);
    postToMain([](WebSocketClient *client) {
        if (const auto handler = client->onRevoked)
            handler();
    });
}

void WebSocketCore::scheduleReconnect()
{
    teardown();
    if (m_closed)
        return;
    ++m_attempt;
    const Millis delay = WebSocketClient::reconnectDelay(m_attempt, drawJitter());
    // The wait is in place before anyone hears of the new state.
    runReconnect(delay, ++m_reconnectToken);
    setState(ConnectionState::disconnected);
}

double WebSocketCore::drawJitter()
{
    if (m_jitter)
        return clampJitter(m_jitter());
    return QRandomGenerator::global()->generateDouble() * 0.25;
}

void WebSocketCore::watchdogTick()
{
    if (m_closed)
        return;
    const Millis now = m_clock->boottime();
    auto since = [now](const std::optional<Millis> &t, Millis limit) { return !t || now - *t >= limit; };
    bool restart = false;
    switch (m_state) {
    case ConnectionState::connected: restart = m_lastInboundAt && since(m_lastInboundAt, kSilentLimit); break;
    case ConnectionState::connecting: restart = since(m_lastAttemptAt, kConnectingLimit); break;
    case ConnectionState::disconnected: restart = since(m_lastAttemptAt, kWaitingLimit); break;
    case ConnectionState::stopped: break;
    }
    if (restart)
        this->restart();
}

void WebSocketCore::restart()
{
    // A fresh start: connections torn down earlier that are still closing
    // are dropped; the current one is closed with 1001.
    abortStrays();
    teardown();
    connectNow();
}

void WebSocketCore::checkConnection()
{
    if (m_closed)
        return;
    if (m_state == ConnectionState::connected && m_transport && m_transport->sendPing(QByteArrayLiteral("wake"))) {
        runWakeCheck(m_generation, m_clock->boottime(), ++m_wakeCheckToken);
        return;
    }
    // An upgrade or a back-off begun before the sleep is not worth waiting for.
    restart();
}

void WebSocketCore::setState(ConnectionState state)
{
    if (state == m_state)
        return;
    m_state = state;
    issueState();
}

void WebSocketCore::reannounceState()
{
    // A state issued before this start()/stop() is not delivered any more;
    // when the request left the state as it was (a second start while
    // connecting, a second stop), the owner would never hear of it. Issue
    // it again; the main thread drops it when the owner has it already.
    if (m_stateSerial != m_serial)
        issueState();
}

void WebSocketCore::issueState()
{
    m_stateSerial = m_serial;
    const quint64 seq = ++m_issuedSeq;
    postToMain([state = m_state, seq](WebSocketClient *client) { client->deliverState(state, seq); });
}

CoreLoop CoreLoop::promise_type::get_return_object()
{
    core->m_loops.insert(std::coroutine_handle<promise_type>::from_promise(*this).address());
    return {};
}

CoreLoop::promise_type::~promise_type()
{
    core->m_loops.erase(std::coroutine_handle<promise_type>::from_promise(*this).address());
}

CoreLoop WebSocketCore::runWatchdog(quint64 token)
{
    SleepAwaiter tick = m_clock->sleep(kWatchdogInterval, this);
    for (;;) {
        co_await tick;
        if (token != m_watchdogToken)
            co_return;
        watchdogTick();
    }
}

CoreLoop WebSocketCore::runPingLoop(quint64 generation, quint64 token)
{
    SleepAwaiter interval = m_clock->sleep(kPingInterval, this);
    for (;;) {
        co_await interval;
        if (token != m_pingToken)
            co_return;
        const bool sent = m_transport && m_transport->sendText(kPingFrame);
        if (!sent) {
            if (generation == m_generation && !m_closed)
                scheduleReconnect();
            co_return;
        }
    }
}

CoreLoop WebSocketCore::runClosingLimit(QPointer<WebSocketTransport> closing)
{
    SleepAwaiter limit = m_clock->sleep(kClosingLimit, this);
    co_await limit;
    if (closing)
        closing->abort();
}

CoreLoop WebSocketCore::runWakeCheck(quint64 generation, Millis sentAt, quint64 token)
{
    SleepAwaiter limit = m_clock->sleep(kWakeCheckLimit, this);
    co_await limit;
    if (token != m_wakeCheckToken || generation != m_generation || m_closed || m_state != ConnectionState::connected)
        co_return;
    auto since = [sentAt](const std::optional<Millis> &t) { return t && *t >= sentAt; };
    if (!since(m_lastInboundAt) && !since(m_lastPongAt))
        restart();
}

CoreLoop WebSocketCore::runReconnect(Millis delay, quint64 token)
{
    SleepAwaiter pause = m_clock->sleep(delay, this);
    co_await pause;
    if (token != m_reconnectToken || m_closed)
        co_return;
    connectNow();
}

} // namespace detail

WebSocketClient::WebSocketClient(const QUrl &baseUrl, const QString &token) : WebSocketClient(baseUrl, token, Options{})
{ }

WebSocketClient::WebSocketClient(const QUrl &baseUrl, const QString &token, Options options)
    : m_url(socketUrl(baseUrl)), m_relay(std::make_shared<detail::WebSocketRelay>())
{
    m_relay->client = this;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("com.quillbrook.websocket"));
    // Runs on the new thread as it starts: a stack overflow there can be recorded.
    QObject::connect(m_thread, &QThread::started, [] { ensureThreadSignalStack(); });
    m_core = new detail::WebSocketCore(m_url, token, std::move(options), m_relay);
    m_core->moveToThread(m_thread);
    m_thread->start();
}

WebSocketClient::~WebSocketClient()
{
    m_relay->client = nullptr;
    {
        std::lock_guard lock(m_relay->mutex);
        ++m_relay->requestSerial;
    }
    detail::WebSocketCore *core = m_core;
    m_core = nullptr;
    QMetaObject::invokeMethod(
        core,
        [core]() {
            core->shutdown();
            delete core;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void WebSocketClient::start()
{
    std::lock_guard lock(m_relay->mutex);
    const quint64 serial = ++m_relay->requestSerial;
    detail::WebSocketCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core, serial]() { core->startOnQueue(serial); }, Qt::QueuedConnection);
}

void WebSocketClient::stop()
{
    std::lock_guard lock(m_relay->mutex);
    const quint64 serial = ++m_relay->requestSerial;
    detail::WebSocketCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core, serial]() { core->stopOnQueue(serial); }, Qt::QueuedConnection);
}

QObject *WebSocketClient::coreObject() const { return m_core; }

void WebSocketClient::checkConnection()
{
    detail::WebSocketCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core]() { core->checkConnection(); }, Qt::QueuedConnection);
}

void WebSocketClient::deliverState(ConnectionState state, quint64 seq)
{
    // A delivery overtaken by a later one is dropped.
    if (seq <= m_deliveredSeq)
        return;
    m_deliveredSeq = seq;
    // Only a state issued again can equal the one the owner has.
    if (state == m_deliveredState)
        return;
    m_deliveredState = state;
    if (const auto handler = onStateChange)
        handler(state);
}

QUrl WebSocketClient::socketUrl(const QUrl &baseUrl)
{
    if (!baseUrl.isValid() || baseUrl.isRelative() || baseUrl.host().isEmpty())
        return QUrl();
    QUrl url = baseUrl;
    // Encoded as it stands, so that an escaped "/" in the base path stays one.
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QLatin1String("api/v1/ws"), QUrl::TolerantMode);
    url.setFragment(QString());
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else if (scheme == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    else if (scheme != QLatin1String("wss") && scheme != QLatin1String("ws"))
        return QUrl(); // no socket for this scheme
    return url.isValid() ? url : QUrl();
}

Millis WebSocketClient::reconnectDelay(qint64 attempt, double jitter)
{
    const qint64 exponent = std::max<qint64>(attempt, 1) - 1;
    const double base = exponent >= 5 ? 30.0 : std::min(double(qint64(1) << exponent), 30.0);
    const double seconds = std::min(base + base * clampJitter(jitter), 30.0);
    return Millis(std::llround(seconds * 1000.0));
}

} // namespace qbk
