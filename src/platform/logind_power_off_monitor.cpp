/*
 * Holds back a shutdown through a logind delay inhibitor until the work due before it is done, and
 * reports waking from sleep. start() subscribes to two signals and then learns which unique bus
 * name owns the login1 service; setOwner() keeps that name, and both signal slots compare the
 * sender with it before acting. An announced shutdown sets m_pending and emits willPowerOff();
 * powerOffHandled() then lets the descriptor go, which tells logind to proceed. A cancelled
 * shutdown clears both flags and asks for an inhibitor again.
 */
#include "platform/logind_power_off_monitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>

namespace qbk {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

LogindPowerOffMonitor::LogindPowerOffMonitor(QDBusConnection bus, QString who, QString why, QObject *parent)
    : PowerOffMonitor(parent), m_bus(std::move(bus)), m_who(std::move(who)), m_why(std::move(why))
{ }

LogindPowerOffMonitor::~LogindPowerOffMonitor()
{
    if (m_started) {
        m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("PrepareForShutdown"), this,
                         SLOT(onPrepareForShutdown(bool, QDBusMessage)));
        m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                         SLOT(onPrepareForSleep(bool, QDBusMessage)));
    }
}

LogindPowerOffMonitor *LogindPowerOffMonitor::forSystem()
{
    // Built once, on the first call. The object has no parent and is not deleted here, so its
    // destructor does not run at exit.
    static LogindPowerOffMonitor *monitor = [] {
        auto *m = new LogindPowerOffMonitor(QDBusConnection::systemBus(), QStringLiteral("Quillbrook"),
                                            QStringLiteral("Signing the station member out"));
        m->start();
        return m;
    }();
    return monitor;
}

void LogindPowerOffMonitor::start()
{
    // Without a connection m_started stays false, so a later call can still do the work.
    if (m_started || !m_bus.isConnected())
        return;
    m_started = true;

    // The slots take the message as a trailing parameter because only it carries the sender's
    // unique name.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("PrepareForShutdown"), this,
                  SLOT(onPrepareForShutdown(bool, QDBusMessage)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                  SLOT(onPrepareForSleep(bool, QDBusMessage)));

    // Watching begins before the owner is asked for, so a change between the two steps is not
    // missed.
    m_watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { setOwner(newOwner); });

    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(QDBusMessage(ask) << kService), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QString> reply = *w;
        // A change seen by the watcher meanwhile is newer than this answer.
        if (!reply.isError() && m_owner.isEmpty())
            setOwner(reply.value());
    });
}

void LogindPowerOffMonitor::setOwner(const QString &owner)
{
    if (owner == m_owner)
        return;
    m_owner = owner;
    // An inhibitor taken from a logind that went away means nothing.
    releaseInhibitor();
    // While a power-off is pending no new inhibitor is asked for; it would come too late to hold
    // that one back.
    if (!m_owner.isEmpty() && !m_pending)
        takeInhibitor();
}

void LogindPowerOffMonitor::takeInhibitor()
{
    // Both a new owner and a cancelled power-off lead here, so these guards keep it to one call in
    // flight and one descriptor held.
    if (m_inhibitPending || m_inhibitor.isValid() || m_owner.isEmpty())
        return;
    m_inhibitPending = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    // Inhibit takes what, who, why and mode, in this order.
    call << QStringLiteral("shutdown") << m_who << m_why << QStringLiteral("delay");
    const QString askedOf = m_owner;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, askedOf](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_inhibitPending = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError() || !reply.value().isValid())
            return;
        // Too late to be of use: logind changed hands, or the power-off it
        // would have held back has already been handled.
        if (askedOf != m_owner || m_handled)
            return;
        m_inhibitor = reply.value();
        Q_EMIT inhibitorChanged(true);
    });
}

void LogindPowerOffMonitor::releaseInhibitor()
{
    if (!m_inhibitor.isValid())
        return;
    m_inhibitor = QDBusUnixFileDescriptor(); // closes our copy of the descriptor
    Q_EMIT inhibitorChanged(false);
}

void LogindPowerOffMonitor::onPrepareForShutdown(bool start, const QDBusMessage &message)
{
    // Anyone on the bus can send a signal that looks like logind's.
    if (m_owner.isEmpty() || message.service() != m_owner)
        return;
    if (start) {
        // A repeated announcement must not emit willPowerOff() twice or reset m_handled.
        if (m_pending)
            return;
        // Both flags are set before the signal, so a directly connected slot may call
        // powerOffHandled() at once and pass its guard.
        m_pending = true;
        m_handled = false;
        Q_EMIT willPowerOff();
        return;
    }
    // The power-off was cancelled: be ready for the next one.
    m_pending = false;
    // Cleared before asking, since an Inhibit answer is thrown away while m_handled is set. If the
    // inhibitor was never released, takeInhibitor() returns at once.
    m_handled = false;
    takeInhibitor();
}

void LogindPowerOffMonitor::onPrepareForSleep(bool start, const QDBusMessage &message)
{
    if (m_owner.isEmpty() || message.service() != m_owner)
        return;
    if (!start)
        Q_EMIT didWake();
}

void LogindPowerOffMonitor::powerOffHandled()
{
    // Outside a pending power-off the inhibitor has to stay for the next one.
    if (!m_pending || m_handled)
        return;
    // Set even when no descriptor is held yet: an Inhibit answer still under way then sees it and
    // keeps nothing.
    m_handled = true;
    releaseInhibitor();
}

} // namespace qbk
