/*
 * Moves requests between a pending and a delivered list, each holding at most one entry per
 * identifier, and logs every add() separately. Both list questions go through ListAwaiter, which
 * parks the asking coroutine in m_held while answers are held; releaseListAnswers() resumes the
 * parked ones. Responses are emitted only for requests in the delivered list.
 */
#include "platform/testing/memory_notification_center.h"

#include <utility>

namespace qbk {

namespace {

// Replacing in place keeps the position: adding A, B and then A again leaves A, B with the newer
// A. Returns true when an entry was replaced.
bool replaceOrAppend(QList<NotificationRequest> &list, const NotificationRequest &request)
{
    for (NotificationRequest &existing : list) {
        if (existing.identifier == request.identifier) {
            existing = request;
            return true;
        }
    }
    list.append(request);
    return false;
}

void removeIdentifiers(QList<NotificationRequest> &list, const QStringList &identifiers)
{
    list.removeIf([&](const NotificationRequest &r) { return identifiers.contains(r.identifier); });
}

} // namespace

MemoryNotificationCenter::~MemoryNotificationCenter()
{
    // Held questions are never answered; their coroutines are dropped with
    // their owners' checks (nothing is resumed into a dead centre).
    m_held.clear();
}

QCoro::Task<bool> MemoryNotificationCenter::requestAuthorization()
{
    ++m_authorizationRequests;
    co_return true;
}

void MemoryNotificationCenter::setCategories(const QList<NotificationCategory> &categories)
{
    m_categories = categories;
}

QCoro::Task<bool> MemoryNotificationCenter::add(NotificationRequest request)
{
    m_added.append(request);
    if (m_deliverImmediately) {
        // Immediate delivery supersedes a pending request of the same identifier. The other branch
        // leaves a delivered one showing until deliverPending() replaces it.
        removeIdentifiers(m_pending, {request.identifier});
        replaceOrAppend(m_delivered, request);
    } else {
        replaceOrAppend(m_pending, request);
    }
    co_return true;
}

void MemoryNotificationCenter::deliverPending()
{
    for (const NotificationRequest &request : std::exchange(m_pending, {}))
        replaceOrAppend(m_delivered, request);
}

QCoro::Task<QList<NotificationRequest>> MemoryNotificationCenter::pendingRequests()
{
    ListAwaiter answer{this, false};
    co_return co_await answer;
}

QCoro::Task<QList<NotificationRequest>> MemoryNotificationCenter::deliveredNotifications()
{
    ListAwaiter answer{this, true};
    co_return co_await answer;
}

void MemoryNotificationCenter::releaseListAnswers()
{
    // Holding is lifted during the release, so a resumed coroutine that asks again is answered at
    // once instead of being parked anew. The list is emptied before the loop, which therefore runs
    // over a copy that no resumption can change. The earlier hold setting is restored last,
    // overriding any change made by a resumed coroutine.
    const bool hold = std::exchange(m_holdListAnswers, false);
    const auto held = std::exchange(m_held, {});
    for (const std::coroutine_handle<> &handle : held)
        handle.resume();
    m_holdListAnswers = hold;
}

void MemoryNotificationCenter::removePendingRequests(const QStringList &identifiers)
{
    removeIdentifiers(m_pending, identifiers);
}

void MemoryNotificationCenter::removeDeliveredNotifications(const QStringList &identifiers)
{
    // Only identifiers found in the delivered list are recorded; asking to remove an unknown one
    // leaves no trace. This has to come before the removal, which takes away the entries it looks
    // for.
    for (const NotificationRequest &r : std::as_const(m_delivered))
        if (identifiers.contains(r.identifier))
            m_removedDelivered.append(r.identifier);
    removeIdentifiers(m_delivered, identifiers);
}

std::optional<NotificationRequest> MemoryNotificationCenter::deliveredRequest(const QString &identifier) const
{
    for (const NotificationRequest &r : m_delivered)
        if (r.identifier == identifier)
            return r;
    return std::nullopt;
}

bool MemoryNotificationCenter::respond(const QString &identifier, const QString &actionIdentifier)
{
    // This is a copy, so the response stays valid even if a receiver removes the notification.
    // Responding does not itself remove it from the delivered list.
    const auto request = deliveredRequest(identifier);
    if (!request)
        return false;
    Q_EMIT responseReceived(NotificationResponse{*request, actionIdentifier});
    return true;
}

} // namespace qbk
