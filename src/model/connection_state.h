#pragma once

#include <QMetaType>
#include <QString>

namespace qbk {

// How the live-state socket is doing, in the order the cases are declared.
enum class ConnectionState {
    disconnected, // the last connection failed; a reconnect is scheduled
    connecting, // an upgrade request is under way, no frame has arrived on it yet
    connected, // at least one frame has arrived on the current connection
    stopped, // not started, stopped by the owner, or revoked
};

// "disconnected", "connecting", "connected", "stopped" (for tests and diagnostics).
inline QString connectionStateName(ConnectionState state)
{
    switch (state) {
    case ConnectionState::disconnected: return QStringLiteral("disconnected");
    case ConnectionState::connecting: return QStringLiteral("connecting");
    case ConnectionState::connected: return QStringLiteral("connected");
    case ConnectionState::stopped: return QStringLiteral("stopped");
    }
    return QString();
}

} // namespace qbk

Q_DECLARE_METATYPE(qbk::ConnectionState)
