#pragma once

#include "platform/notification_center.h"

#include <coroutine>

namespace qbk {

// A notification centre in memory, for tests: every request is delivered at
// once and kept until removed. Answers to the two list questions can be held
// back (holdListAnswers) and released later, so that a test can let
// questions overlap; a held answer is read when it is released.
class MemoryNotificationCenter final : public NotificationCenter {
    Q_OBJECT
public:
    using NotificationCenter::NotificationCenter;
    ~MemoryNotificationCenter() override;

    QCoro::Task<bool> requestAuthorization() override;
    void setCategories(const QList<NotificationCategory> &categories) override;
    QList<NotificationCategory> categories() const override { return m_categories; }
    QCoro::Task<bool> add(NotificationRequest request) override;
    QCoro::Task<QList<NotificationRequest>> pendingRequests() override;
    QCoro::Task<QList<NotificationRequest>> deliveredNotifications() override;
    void removePendingRequests(const QStringList &identifiers) override;
    void removeDeliveredNotifications(const QStringList &identifiers) override;

    // What the centre shows, in the order of first delivery.
    QList<NotificationRequest> delivered() const { return m_delivered; }
    std::optional<NotificationRequest> deliveredRequest(const QString &identifier) const;
    // Every request handed to add(), in order.
    QList<NotificationRequest> added() const { return m_added; }
    QStringList removedDelivered() const { return m_removedDelivered; }
    int authorizationRequests() const { return m_authorizationRequests; }

    // Puts requests into the pending list instead of delivering them.
    void setDeliverImmediately(bool deliver) { m_deliverImmediately = deliver; }
    void deliverPending();

    void setHoldListAnswers(bool hold) { m_holdListAnswers = hold; }
    int heldAnswers() const { return int(m_held.size()); }
    // Answers every held question, oldest first.
    void releaseListAnswers();

    // As if the user pressed `actionIdentifier` on a delivered notification.
    bool respond(const QString &identifier, const QString &actionIdentifier);

private:
    // Suspends while answers are held; the list is read on resumption.
    struct ListAwaiter {
        MemoryNotificationCenter *center;
        bool delivered; // which list was asked for
        bool await_ready() const noexcept { return !center->m_holdListAnswers; }
        void await_suspend(std::coroutine_handle<> handle) { center->m_held.append(handle); }
        QList<NotificationRequest> await_resume() const { return delivered ? center->m_delivered : center->m_pending; }
    };

    QList<NotificationCategory> m_categories;
    QList<NotificationRequest> m_added;
    QList<NotificationRequest> m_pending;
    QList<NotificationRequest> m_delivered;
    QStringList m_removedDelivered;
    QList<std::coroutine_handle<>> m_held;
    bool m_deliverImmediately = true;
    bool m_holdListAnswers = false;
    int m_authorizationRequests = 0;
};

} // namespace qbk
