#pragma once

#include "platform/power_off_monitor.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

class QDBusMessage;
class QDBusServiceWatcher;

namespace qbk {

// Power-off as logind announces it: the Manager's PrepareForShutdown(true)
// signal, held back by a "delay" inhibitor on "shutdown" that is released by
// powerOffHandled() (logind itself waits no longer than its configured
// maximum delay). Only signals sent by the current owner of
// org.freedesktop.login1 count. All bus calls are asynchronous: nothing here
// blocks the thread. PrepareForSleep(false) from logind is reported as
// didWake(). The bus is given, so tests run a fake logind on a
// private bus.
class LogindPowerOffMonitor final : public PowerOffMonitor {
    Q_OBJECT
public:
    LogindPowerOffMonitor(QDBusConnection bus, QString who, QString why, QObject *parent = nullptr);
    ~LogindPowerOffMonitor() override;

    // The system bus monitor of this process, started on first use.
    static LogindPowerOffMonitor *forSystem();

    // Subscribes to the signal, learns logind's owner and takes the
    // inhibitor. Call once.
    void start();
    void powerOffHandled() override;

    bool holdsInhibitor() const { return m_inhibitor.isValid(); }
    bool isPowerOffPending() const { return m_pending; }
    // The unique bus name accepted as logind (empty while unknown).
    QString logindOwner() const { return m_owner; }

Q_SIGNALS:
    void inhibitorChanged(bool held);

private Q_SLOTS:
    void onPrepareForShutdown(bool start, const QDBusMessage &message);
    void onPrepareForSleep(bool start, const QDBusMessage &message);

private:
    void setOwner(const QString &owner);
    void takeInhibitor();
    void releaseInhibitor();

    QDBusConnection m_bus;
    QString m_who;
    QString m_why;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_owner;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_started = false;
    bool m_inhibitPending = false;
    bool m_pending = false; // a power-off was announced and not cancelled
    bool m_handled = false; // ...and its work is done
};

} // namespace qbk
