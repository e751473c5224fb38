#include "store/device_session.h"

#include "server/api_client.h"
#include "server/app_check.h"
#include "server/websocket_client.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace qbk {

DeviceSession::DeviceSession(Clock *clock, std::optional<QSslConfiguration> socketTls, QObject *clientOwner,
                             QObject *parent)
    : QObject(parent), m_clock(clock), m_socketTls(std::move(socketTls)), m_clientOwner(clientOwner)
{ }

DeviceSession::~DeviceSession()
{
    if (m_client)
        m_client->setOnDeviceTokenRevoked(nullptr);
    // Sockets still closing are dropped with the session: at the end of
    // the process nothing waits for their upgrade answers or close frames.
    m_socket.reset();
    m_stoppedSockets.clear();
}

bool DeviceSession::isCurrent(const std::shared_ptr<APIClient> &client, quint64 generation) const
{
    return generation == m_generation && client && client == m_client;
}

bool DeviceSession::isCurrentSocket(const WebSocketClient *socket, quint64 generation) const
{
    return socket && socket == m_socket.get() && generation == m_generation;
}

std::shared_ptr<APIClient> DeviceSession::makeClient(const QUrl &baseURL, const std::optional<QString> &token) const
{
    // The owner's child: an owner that goes away takes its clients with it,
    // which ends their calls (each then finds its caller gone). Otherwise
    // the last reference releases it on a later turn of the event loop, as
    // it may go while one of the client's own replies is being handled.
    auto *raw = new APIClient(baseURL, token, m_clientOwner);
    raw->setClock(m_clock);
    QPointer<APIClient> guard(raw);
    return std::shared_ptr<APIClient>(raw, [guard](APIClient *) {
        if (guard)
            guard->deleteLater();
    });
}

void DeviceSession::stopSocket()
{
    if (!m_socket)
        return;
    // Kept until its connections have ended (see connectSocket()), so that
    // each ends with its close frame, also one whose upgrade is still being
    // answered.
    m_stoppedSockets.push_back(std::move(m_socket));
    m_stoppedSockets.back()->stop();
}

void DeviceSession::dropClient()
{
    if (m_client) {
        m_client->setOnDeviceTokenRevoked(nullptr);
        m_client.reset();
    }
}

quint64 DeviceSession::start(const QUrl &baseURL, const QString &token)
{
    const quint64 generation = ++m_generation;
    stopSocket();
    dropClient();
    m_baseURL = baseURL;
    m_token = token;
    m_client = makeClient(baseURL, token);
    installRevocationCallback();
    return generation;
}

void DeviceSession::connectSocket()
{
    if (!m_baseURL || !m_token)
        return;
    WebSocketClient::Options options;
    options.clock = m_clock;
    options.tls = m_socketTls ? *m_socketTls : ServerTrust::sslConfiguration();
    auto socket = std::make_shared<WebSocketClient>(*m_baseURL, *m_token, options);
    QPointer<DeviceSession> self(this);
    std::weak_ptr<WebSocketClient> weakSocket = socket;
    const quint64 generation = m_generation;
    // Each callback runs only for the current socket of the current
    // generation.
    auto current = [self, weakSocket, generation]() -> DeviceSession * {
        std::shared_ptr<WebSocketClient> s = weakSocket.lock();
        if (!self || !s || !self->isCurrentSocket(s.get(), generation))
            return nullptr;
        return self.data();
    };
    socket->onRevoked = [current] {
        if (DeviceSession *session = current())
            Q_EMIT session->revoked();
    };
    socket->onUpgradeUnauthorized = [current] {
        if (DeviceSession *session = current())
            Q_EMIT session->upgradeUnauthorized();
    };
    socket->onStateChange = [current](ConnectionState state) {
        if (DeviceSession *session = current())
            Q_EMIT session->connectionStateChanged(state);
    };
    socket->onMessage = [current](const ServerMessage &message) {
        if (DeviceSession *session = current())
            Q_EMIT session->messageReceived(message);
    };
    socket->onClosed = [self, weakSocket] {
        std::shared_ptr<WebSocketClient> s = weakSocket.lock();
        if (!self || !s)
            return;
        std::erase(self->m_stoppedSockets, s);
    };
    m_socket = std::move(socket);
    m_socket->start();
}

bool DeviceSession::reconnect()
{
    if (!m_client || !m_baseURL || !m_token)
        return false;
    installRevocationCallback();
    stopSocket();
    connectSocket();
    return true;
}

void DeviceSession::end()
{
    ++m_generation;
    stopSocket();
    dropClient();
    m_baseURL.reset();
    m_token.reset();
}

void DeviceSession::checkConnection()
{
    if (m_socket)
        m_socket->checkConnection();
}

void DeviceSession::installRevocationCallback()
{
    // The client may call this from any thread: it only posts to the main
    // thread, where the generation rule is checked.
    QPointer<DeviceSession> self(this);
    std::weak_ptr<APIClient> weakClient = m_client;
    const quint64 generation = m_generation;
    m_client->setOnDeviceTokenRevoked([self, weakClient, generation] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, weakClient, generation] {
                std::shared_ptr<APIClient> c = weakClient.lock();
                if (self && c && self->isCurrent(c, generation))
                    Q_EMIT self->revoked();
            },
            Qt::QueuedConnection);
    });
}

} // namespace qbk
