#pragma once

#include "platform/clock.h"
#include "platform/notification_center.h"
#include "platform/notification_table.h"
#include "platform/owned_sleep.h"

#include <QDBusConnection>
#include <QHash>
#include <QMap>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <optional>

class QDBusMessage;
class QDBusServiceWatcher;

namespace qbk {

// The desktop's notification service on the session bus
// (org.freedesktop.Notifications).
//
// The bus numbers notifications; this centre keeps its own table from the
// poster's identifiers to those numbers. Adding a request whose identifier is
// shown replaces it in place (Notify with replaces_id); requests for one
// identifier go out one at a time, in order. Pending requests are those not
// yet answered by the service, delivered ones those it numbered and has not
// closed since.
//
// ActionInvoked and NotificationClosed are taken only from the current owner
// of the service's bus name and only for numbers this centre was given; the
// signals of other peers, and of other applications' notifications, are
// ignored. When the owner changes, the notifications of the old one are
// forgotten.
//
// With a table path, the table of delivered notifications is kept in that
// file (see NotificationTable) and read back at start: once the service's
// owner and the bus are known and are the ones the table was written for,
// the notifications of an earlier run count as delivered again, so they can
// be withdrawn and their buttons answered. Until then deliveredNotifications()
// waits. A table written for another service or bus is dropped.
//
// Nothing here blocks: every call is asynchronous (the table file is small
// and local; it is written, whole and by an atomic rename, only after a
// change of what it holds: on the next turn of the event loop, or, for
// changes that follow a write within tableWriteInterval, once that span has
// passed, all together; and at the end of the centre or the application). A session without a
// notification service (or without a session bus) shows nothing and reports
// refusals; that is not an error anybody has to deal with.
class FreedesktopNotificationCenter final : public NotificationCenter {
    Q_OBJECT
public:
    static constexpr char serviceName[] = "org.freedesktop.Notifications";
    static constexpr char objectPath[] = "/org/freedesktop/Notifications";
    static constexpr char interfaceName[] = "org.freedesktop.Notifications";
    // The shortest span between two writes of the table (on the shared
    // clock): a steady stream of notifications rewrites it once a second,
    // not once per notification.
    static constexpr Millis tableWriteInterval{1000};

    explicit FreedesktopNotificationCenter(const QDBusConnection &connection, QObject *parent = nullptr);
    FreedesktopNotificationCenter(const QDBusConnection &connection, const QString &tablePath,
                                  QObject *parent = nullptr);
    // The table's place in the login session's runtime folder; empty when
    // there is none (the table then lives in memory only).
    static QString defaultTablePath();
    ~FreedesktopNotificationCenter() override;

    QCoro::Task<bool> requestAuthorization() override;
    void setCategories(const QList<NotificationCategory> &categories) override;
    QList<NotificationCategory> categories() const override { return m_categories; }
    QCoro::Task<bool> add(NotificationRequest request) override;
    QCoro::Task<QList<NotificationRequest>> pendingRequests() override;
    QCoro::Task<QList<NotificationRequest>> deliveredNotifications() override;
    void removePendingRequests(const QStringList &identifiers) override;
    void removeDeliveredNotifications(const QStringList &identifiers) override;

    // The table of an earlier run has been taken up or dropped.
    bool isRestored() const { return !m_restorePending; }

    // The unique bus name of the service's current owner; empty while unknown.
    QString currentOwner() const { return m_owner; }
    // The bus number of a delivered notification; 0 when none.
    quint32 busIdForIdentifier(const QString &identifier) const;
    // How many times the table file has been written (tests count them).
    int tableWrites() const { return m_tableWrites; }

    // &, < and > as entities, for services that render body markup.
    static QString escapeMarkup(const QString &text);

Q_SIGNALS:
    // The service's owner became known or changed (tests wait for it).
    void ownerChanged(const QString &owner);
    // The stored table was taken up or dropped.
    void restored();

private Q_SLOTS:
    void onActionInvoked(const QDBusMessage &message);
    void onNotificationClosed(const QDBusMessage &message);
    void onServiceOwnerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);

private:
    struct Entry {
        std::optional<NotificationRequest> delivered; // what the service shows
        quint32 busId = 0; // its number, 0 when none
        // Held apart: most entries are delivered and wait for nothing.
        std::shared_ptr<const NotificationRequest> wanted; // next to send
        quint64 wantedTicket = 0;
        std::shared_ptr<const NotificationRequest> inFlight; // sent, not answered
        bool closeWhenAnswered = false; // withdrawn while in flight
    };

    // Resumes an add() once its request was answered, replaced or withdrawn.
    struct OutcomeAwaiter {
        FreedesktopNotificationCenter *center;
        quint64 ticket;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        bool await_resume() const;
    };

    // Resumes a coroutine once the stored table has been dealt with.
    struct RestoreAwaiter {
        FreedesktopNotificationCenter *center;
        bool await_ready() const noexcept { return !center->m_restorePending; }
        void await_suspend(std::coroutine_handle<> handle) { center->m_restoreWaiters.append(handle); }
        void await_resume() const noexcept { }
    };

    QCoro::Task<void> queryOwner();
    void applyStoredTable(const QString &bus);
    // What the table holds changed: it is written on the next turn of the
    // event loop, or at the end of tableWriteInterval after the last write
    // (once, however many changes come meanwhile).
    void tableChanged();
    QCoro::Task<void> writeTableAfter(Millis delay);
    // Writes the table now when it changed since it was last written.
    void writeTable();
    QCoro::Task<void> ensureCapabilities();
    QCoro::Task<void> send(QString identifier);
    QDBusMessage notifyCall(const NotificationRequest &request, quint32 replacesId) const;
    void settle(quint64 ticket, bool taken);
    void setOwner(const QString &owner);
    void closeBusId(quint32 busId);
    void forgetDelivered(const QString &identifier, Entry &entry);
    void eraseIfIdle(const QString &identifier);
    bool fromCurrentOwner(const QDBusMessage &message) const;

    QDBusConnection m_connection;
    QDBusServiceWatcher *m_watcher = nullptr;
    QList<NotificationCategory> m_categories;
    QHash<QString, Entry> m_entries; // by the poster's identifier
    QMap<quint32, QString> m_byBusId; // bus number -> identifier, in the service's order
    QString m_owner;
    quint64 m_ownerEpoch = 0; // bumped on every owner change
    std::optional<QString> m_capabilitiesOwner; // owner whose capabilities are known
    bool m_bodyMarkup = true; // escape until told otherwise
    quint64 m_lastTicket = 0;
    QHash<quint64, bool> m_outcomes;
    QHash<quint64, std::coroutine_handle<>> m_waiters;
    QSet<QString> m_sending; // identifiers with a send() running
    QString m_tablePath; // empty: no table file
    std::optional<NotificationTable> m_storedTable; // read at start, until dealt with
    bool m_restorePending = false;
    QList<std::coroutine_handle<>> m_restoreWaiters;
    QString m_bus; // the bus's id, once known
    bool m_tableDirty = false; // changed since the last write
    bool m_tableWriteQueued = false;
    int m_tableWrites = 0;
    Clock *m_clock = Clock::shared();
    std::optional<Millis> m_lastTableWrite; // on m_clock's monotonic time
    OwnedSleep m_tableWait; // a write waiting for the interval's end
};

} // namespace qbk
