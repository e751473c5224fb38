/*
 * Asks the system's login manager over D-Bus whether this process's login session is shutting
 * down. The session's object path is found first, by process id and then by session id, and its
 * State property is read from there. The calls are asynchronous, so the object may be destroyed
 * while one is waiting. Whatever goes wrong on the way, the answer is false, so a caller can't
 * tell a failure from a session that stays open.
 */
#include "platform/login_session.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QPointer>

#include <qcoro/qcorodbus.h>

#include <unistd.h>

namespace qbk {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kSessionPathPrefix = QStringLiteral("/org/freedesktop/login1/session/");

// The session object path of a reply, when it is one.
QString sessionPathOf(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return QString();
    // A reply of another type converts to an empty path and fails the prefix test. The bare prefix
    // is refused as well, since it names no session.
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    return path.startsWith(kSessionPathPrefix) && path.size() > kSessionPathPrefix.size() ? path : QString();
}
} // namespace

LogindLoginSession::LogindLoginSession(QDBusConnection bus, uint pid, QString sessionId, int timeoutMs,
                                       QObject *parent)
    : LoginSessionState(parent), m_bus(std::move(bus)), m_pid(pid), m_sessionId(std::move(sessionId)),
      m_timeoutMs(timeoutMs)
{ }

LogindLoginSession *LogindLoginSession::forSystem()
{
    // Created on the first call without a parent and not deleted here, so the pointer stays valid
    // until the process ends. The session id is read from the environment at that moment.
    static LogindLoginSession *const session = new LogindLoginSession(
        QDBusConnection::systemBus(), uint(::getpid()), qEnvironmentVariable("XDG_SESSION_ID").trimmed());
    return session;
}

// The parameters are taken by value so that they live in the coroutine while it is suspended.
// After the await only the reply is used, so this step needs no check that the object still
// exists.
QCoro::Task<QString> LogindLoginSession::askSessionPath(QString method, QVariant argument)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, method);
    call << argument;
    QDBusPendingCall asked = m_bus.asyncCall(call, m_timeoutMs);
    const QDBusMessage reply = co_await asked;
    co_return sessionPathOf(reply);
}

QCoro::Task<QString> LogindLoginSession::sessionPath()
{
    QPointer<LogindLoginSession> self(this);
    QCoro::Task<QString> byPid = askSessionPath(QStringLiteral("GetSessionByPID"), QVariant::fromValue(m_pid));
    const QString path = co_await std::move(byPid);
    // The object may have gone during the await, and m_sessionId is read next.
    if (!self)
        co_return QString();
    // With no session id to try, the result of the first lookup stands, even when it is empty.
    if (!path.isEmpty() || m_sessionId.isEmpty())
        co_return path;
    // A process started outside the session (by the user's service manager,
    // say) still knows the session it was started for.
    QCoro::Task<QString> byId = askSessionPath(QStringLiteral("GetSession"), QVariant(m_sessionId));
    co_return co_await std::move(byId);
}

QCoro::Task<bool> LogindLoginSession::isClosing()
{
    QPointer<LogindLoginSession> self(this);
    // Without a bus connection the answer is given at once, with no call made.
    if (!m_bus.isConnected())
        co_return false;
    QCoro::Task<QString> find = sessionPath();
    const QString path = co_await std::move(find);
    if (!self || path.isEmpty())
        co_return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kSession << QStringLiteral("State");
    // The timeout applies to each call on its own, so one check can wait up to three times as
    // long.
    QDBusPendingCall asked = m_bus.asyncCall(get, m_timeoutMs);
    const QDBusMessage reply = co_await asked;
    if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        co_return false;
    // Get wraps the property in a D-Bus variant, which has to be opened before the type test. A
    // state such as "active" gives false; only the exact string "closing" gives true.
    const QVariant state = reply.arguments().constFirst().value<QDBusVariant>().variant();
    co_return state.typeId() == QMetaType::QString && state.toString() == QLatin1String("closing");
}

} // namespace qbk
