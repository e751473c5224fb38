/*
 * Sends one SearchItems call over the session bus without blocking, suspends until the reply
 * arrives, and boils the two lists of the reply, unlocked items and then locked ones, down to one
 * value.
 */
#include "platform/secret_service_probe.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace qbk {

QCoro::Task<SecretItemPresence> secretItemPresence(QMap<QString, QString> attributes)
{
    // The map must be registered before it can be sent as a D-Bus argument; the static initialiser
    // does this once per process.
    static const int registered = [] {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return 0;
    }();
    Q_UNUSED(registered);
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    message << QVariant::fromValue(attributes);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message));
    QCoro::Task<QDBusPendingCallWatcher *> finished = qCoro(watcher, &QDBusPendingCallWatcher::finished);
    co_await std::move(finished);
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *watcher;
    // Not deleteLater(): a deferred delete posted inside a nested event loop
    // waits for a loop of that level, which may never run again.
    QMetaObject::invokeMethod(
        watcher, [watcher] { delete watcher; }, Qt::QueuedConnection);
    if (reply.isError())
        co_return SecretItemPresence::unknown;
    // Locked is tested first, so it wins when there are matches of both kinds: one unlocked and
    // two locked items give `locked`.
    if (!reply.argumentAt<1>().isEmpty())
        co_return SecretItemPresence::locked;
    if (!reply.argumentAt<0>().isEmpty())
        co_return SecretItemPresence::unlocked;
    co_return SecretItemPresence::none;
}

} // namespace qbk
