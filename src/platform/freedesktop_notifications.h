#pragma once

#include "platform/notification_center.h"

#include <QDBusConnection>
#include <QHash>
#include <QPointer>

#include <coroutine>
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
// Nothing here blocks: every call is asynchronous. A session without a
// notification service (or without a session bus) shows nothing and reports
// refusals; that is not an error anybody has to deal with.
class FreedesktopNotificationCenter final : public NotificationCenter {
    Q_OBJECT
public:
    static constexpr char serviceName[] = "org.freedesktop.Notifications";
    static constexpr char objectPath[] = "/org/freedesktop/Notifications";
    static constexpr char interfaceName[] = "org.freedesktop.Notifications";

    explicit FreedesktopNotificationCenter(const QDBusConnection &connection, QObject *parent = nullptr);
    ~FreedesktopNotificationCenter() override;

    QCoro::Task<bool> requestAuthorization() override;
    void setCategories(const QList<NotificationCategory> &categories) override;
    QList<NotificationCategory> categories() const override { return m_categories; }
    QCoro::Task<bool> add(NotificationRequest request) override;
    QCoro::Task<QList<NotificationRequest>> pendingRequests() override;
    QCoro::Task<QList<NotificationRequest>> deliveredNotifications() override;
    void removePendingRequests(const QStringList &identifiers) override;
    void removeDeliveredNotifications(const QStringList &identifiers) override;

    // The unique bus name of the service's current owner; empty while unknown.
    QString currentOwner() const { return m_owner; }
    // The bus number of a delivered notification; 0 when none.
    quint32 busIdForIdentifier(const QString &identifier) const;

    // &, < and > as entities, for services that render body markup.
    static QString escapeMarkup(const QString &text);

Q_SIGNALS:
    // The service's owner became known or changed (tests wait for it).
    void ownerChanged(const QString &owner);

private Q_SLOTS:
    void onActionInvoked(const QDBusMessage &message);
    void onNotificationClosed(const QDBusMessage &message);
    void onServiceOwnerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);

private:
    struct Entry {
        std::optional<NotificationRequest> delivered; // what the service shows
        quint32 busId = 0; // its number, 0 when none
        std::optional<NotificationRequest> wanted; // next to send
        quint64 wantedTicket = 0;
        std::optional<NotificationRequest> inFlight; // sent, not answered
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

    QCoro::Task<void> queryOwner();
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
    QHash<quint32, QString> m_byBusId; // bus number -> identifier
    QString m_owner;
    quint64 m_ownerEpoch = 0; // bumped on every owner change
    std::optional<QString> m_capabilitiesOwner; // owner whose capabilities are known
    bool m_bodyMarkup = true; // escape until told otherwise
    quint64 m_lastTicket = 0;
    QHash<quint64, bool> m_outcomes;
    QHash<quint64, std::coroutine_handle<>> m_waiters;
    QSet<QString> m_sending; // identifiers with a send() running
};

} // namespace qbk
