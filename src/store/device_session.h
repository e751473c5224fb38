#pragma once

#include "model/connection_state.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qbk {

class APIClient;
class Clock;
class ServerMessage;
class WebSocketClient;

// The device session of a paired computer: its REST client and live-state
// socket, and the generation that makes stale results harmless. Every
// asynchronous result of a session carries the client and generation it
// began with, and is applied only while both are still current; a new
// session, an office change or the end of the pairing starts a new
// generation. The store owns one. Main thread.
class DeviceSession : public QObject {
public:
    // What the socket of the current generation reports. None of them runs
    // for a socket that has been replaced or a generation that has passed.
    struct Events {
        std::function<void()> revoked; // the service revoked the device token
        std::function<void()> upgradeUnauthorized; // the socket upgrade was refused with 401
        std::function<void(ConnectionState)> stateChanged;
        std::function<void(const ServerMessage &)> message;
    };

    // `clientOwner` parents every REST client made here (see makeClient());
    // `socketTls` absent: the REST clients' TLS settings.
    DeviceSession(Clock *clock, std::optional<QSslConfiguration> socketTls, QObject *clientOwner, Events events);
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

private:
    void installRevocationCallback();
    void stopSocket();
    void dropClient();

    Clock *m_clock;
    std::optional<QSslConfiguration> m_socketTls;
    QObject *m_clientOwner;
    Events m_events;

    quint64 m_generation = 0;
    std::shared_ptr<APIClient> m_client;
    std::shared_ptr<WebSocketClient> m_socket;
    std::optional<QUrl> m_baseURL;
    std::optional<QString> m_token;
};

} // namespace qbk
