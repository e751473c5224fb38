#pragma once

#include "model/connection_state.h"
#include "server/server_message.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace qbk {

class APIClient;
class Clock;
class WebSocketClient;

// The device session of a paired computer: its REST client and live-state
// socket, and the generation that makes stale results harmless. Every
// asynchronous result of a session carries the client and generation it
// began with, and is applied only while both are still current; a new
// session, an office change or the end of the pairing starts a new
// generation. The store owns one. Main thread.
class DeviceSession : public QObject {
    Q_OBJECT
public:
    // `clientOwner` parents every REST client made here (see makeClient());
    // `socketTls` absent: the REST clients' TLS settings.
    DeviceSession(Clock *clock, std::optional<QSslConfiguration> socketTls, QObject *clientOwner,
                  QObject *parent = nullptr);
    ~DeviceSession() override;

    quint64 generation() const { return m_generation; }
    // Absent while no session runs.
    const std::shared_ptr<APIClient> &client() const { return m_client; }
    const std::shared_ptr<WebSocketClient> &socket() const { return m_socket; }
    // The device token of the running session.
    const std::optional<QString> &token() const { return m_token; }

    // Whether a result of `client` in `generation` still belongs here.
    bool isCurrent(const std::shared_ptr<APIClient> &client, quint64 generation) const;
    bool isCurrentSocket(const WebSocketClient *socket, quint64 generation) const;

    // A REST client on `baseURL` with `token` (none: the pairing calls).
    std::shared_ptr<APIClient> makeClient(const QUrl &baseURL, const std::optional<QString> &token) const;

    // A new generation for the same client and socket: results begun before
    // are dropped from now on.
    void advanceGeneration() { ++m_generation; }
    // Starts a session on `baseURL` with `token`: a new generation and a new
    // client; the previous socket stops. The socket follows with
    // connectSocket(). Returns the new generation.
    quint64 start(const QUrl &baseURL, const QString &token);
    // Opens the live-state socket of the current session.
    void connectSocket();
    // The same client and generation on a new socket (after an office
    // change). False, and nothing done, without a session.
    bool reconnect();
    // Ends the session: a new generation, no client, no socket.
    void end();
    // After a sleep the connection may be dead while it looks fine.
    void checkConnection();

Q_SIGNALS:
    // What the current generation's socket and client report. None is sent
    // for a socket that has been replaced or a generation that has passed.
    void messageReceived(const qbk::ServerMessage &message);
    void connectionStateChanged(qbk::ConnectionState state);
    // The service revoked the device token (socket close code or REST answer).
    void revoked();
    // The socket upgrade was refused with 401.
    void upgradeUnauthorized();

private:
    void installRevocationCallback();
    void stopSocket();
    void dropClient();

    Clock *m_clock;
    std::optional<QSslConfiguration> m_socketTls;
    QObject *m_clientOwner;

    quint64 m_generation = 0;
    std::shared_ptr<APIClient> m_client;
    std::shared_ptr<WebSocketClient> m_socket;
    std::vector<std::shared_ptr<WebSocketClient>> m_stoppedSockets; // stopped, still closing
    std::optional<QUrl> m_baseURL;
    std::optional<QString> m_token;
};

} // namespace qbk
