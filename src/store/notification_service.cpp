/*
 * Posts notifications through a NotificationCenter, withdraws signal notifications that no longer
 * belong, and passes button presses to an installed handler. A posted signal notification queues a
 * reconciliation, which lists pending and delivered notifications separately and removes the stale
 * ones by the latest active ids and member. Responses run the other way: the centre's signal
 * reaches handle(), which queues runActionHandler() for a recognised button. The posting and
 * listing coroutines may resume late, so a QPointer, m_dying and, for listing, a generation
 * counter decide whether they may still act.
 */
#include "store/notification_service.h"

#include "platform/bundle_resources.h"
#include "platform/freedesktop_notifications.h"
#include "platform/localization.h"

#include <QDBusConnection>
#include <QUuid>

#include <utility>

namespace qbk {

namespace {

// Not owned. While it is set, shared() returns it in place of the process-wide service.
NotificationService *g_override = nullptr;

QList<DesktopSignalNotificationIdentity> identitiesOf(const QList<NotificationRequest> &requests)
{
    QList<DesktopSignalNotificationIdentity> out;
    out.reserve(requests.size());
    for (const NotificationRequest &request : requests)
        out.append(signalNotificationIdentity(request.identifier, request.content.userInfo));
    return out;
}

NotificationRequest noticeRequest(const QString &title, const QString &body)
{
    NotificationRequest request;
    // A fresh UUID keeps notices from replacing each other, and as it lacks the signal prefix,
    // reconciliation leaves them alone.
    request.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.content.title = title;
    request.content.body = body;
    request.content.sound = NotificationContent::Sound::Default;
    return request;
}

} // namespace

NotificationService::NotificationService(std::unique_ptr<NotificationCenter> center, QObject *parent)
    : QObject(parent), m_center(std::move(center))
{
    connect(m_center.get(), &NotificationCenter::responseReceived, this,
            [this](const NotificationResponse &response) { handle(response); });
    registerCategories();
}

NotificationService::~NotificationService()
{
    // The centre may resume posts that wait on it; they must find the
    // service gone, not half destroyed.
    m_dying = true;
    m_center.reset();
}

NotificationService &NotificationService::shared()
{
    // Tested before the static below, so an override keeps the session-bus centre from being made
    // at all.
    if (g_override)
        return *g_override;
    // Made on first use and kept for the life of the process.
    static NotificationService *const service = new NotificationService(std::make_unique<FreedesktopNotificationCenter>(
        QDBusConnection::sessionBus(), FreedesktopNotificationCenter::defaultTablePath()));
    return *service;
}

// Takes no ownership: reset it to null before destroying the installed service, or shared()
// returns a dangling reference.
void NotificationService::setShared(NotificationService *service) { g_override = service; }

void NotificationService::setActionHandler(ActionHandler handler) { m_actionHandler = std::move(handler); }

void NotificationService::registerCategories()
{
    // The identifiers are what create() compares with and must stay untranslated; only the button
    // titles are localised.
    m_center->setCategories({NotificationCategory{
        QString::fromLatin1(kSignalNotificationCategory),
        {NotificationButton{QString::fromLatin1(kOnMyWayActionIdentifier), L(QStringLiteral("On my way"))},
         NotificationButton{QString::fromLatin1(kDoneActionIdentifier), L(QStringLiteral("Done"))}}}});
}

QCoro::Task<void> NotificationService::requestAuthorization()
{
    QPointer<NotificationService> self(this);
    QCoro::Task<bool> asked = m_center->requestAuthorization();
    // Nothing records the answer, so post() hands requests to the centre whatever it was.
    co_await std::move(asked); // the answer is not used
    Q_UNUSED(self);
}

// A QCoro task starts at once and goes on after its returned object is dropped, so this does not
// wait for the centre.
void NotificationService::post(NotificationRequest request) { postAndReport(std::move(request)); }

QCoro::Task<void> NotificationService::postAndReport(NotificationRequest request)
{
    QPointer<NotificationService> self(this);
    // Copied first, because the request is moved into add() and the identifier is needed after the
    // wait.
    const QString identifier = request.identifier;
    QCoro::Task<bool> added = m_center->add(std::move(request));
    co_await std::move(added); // refusals are not retried
    // The QPointer turns null only in ~QObject, after this class's destructor body, so m_dying
    // covers posts resumed while the centre is being destroyed.
    if (!self || self->m_dying)
        co_return;
    didPost(identifier);
}

void NotificationService::notifyOnTheWay(const std::optional<QString> &providerName, const QString &body)
{
    // Only an absent name is replaced; an empty one is used as it is.
    const QString name = providerName.value_or(L(QStringLiteral("The doctor")));
    post(noticeRequest(L(QStringLiteral("%@ is on the way"), {name}), body));
}

void NotificationService::notifySignalCleared(const QString &roomName, const std::optional<QString> &reason)
{
    QString body;
    // An absent or unknown reason falls through to the "marked done" text.
    if (reason == QStringLiteral("ble"))
        body = L(QStringLiteral("Cleared automatically: the provider arrived."));
    else if (reason == QStringLiteral("timeout"))
        body = L(QStringLiteral("The signal expired."));
    else
        body = L(QStringLiteral("The signal was marked done."));
    post(noticeRequest(L(QStringLiteral("%@: all set"), {roomName}), body));
}

void NotificationService::didPost(const QString &identifier)
{
    // Plain notices never count as stale, so posting one needs no reconciliation.
    if (!isSignalNotificationIdentifier(identifier))
        return;
    // Queued with this object as context: the call is dropped if the service is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { reconcile(); }, Qt::QueuedConnection);
}

void NotificationService::reconcile()
{
    // Both lists share one number. If a second call raises it from 5 to 6 while the first still
    // waits, the first resumes with 5 and removes nothing.
    const qint64 generation = ++m_reconciliationGeneration;
    reconcileList(false, generation, m_latestActiveSignalIds, m_latestActiveMemberId);
    reconcileList(true, generation, m_latestActiveSignalIds, m_latestActiveMemberId);
}

// The ids and the member come by value, so the frame keeps the view it began with even if the
// service's own copies change during the wait.
QCoro::Task<void> NotificationService::reconcileList(bool delivered, qint64 generation, QSet<QString> activeIds,
                                                     std::optional<QString> memberId)
{
    QPointer<NotificationService> self(this);
    QCoro::Task<QList<NotificationRequest>> listed
        = delivered ? m_center->deliveredNotifications() : m_center->pendingRequests();
    const QList<NotificationRequest> requests = co_await std::move(listed);
    if (!self || self->m_dying)
        co_return;
    QStringList stale;
    // Only the newest reconciliation acts: an older one's view may predate
    // a notification posted since.
    if (generation == m_reconciliationGeneration) {
        stale = staleSignalNotificationIdentifiers(identitiesOf(requests), activeIds, memberId);
        if (!stale.isEmpty()) {
            if (delivered)
                m_center->removeDeliveredNotifications(stale);
            else
                m_center->removePendingRequests(stale);
        }
    }
    // Sent once per list, so one reconcile() can lead to two signals with the same generation. An
    // outdated pass, or one that found nothing, reports an empty list.
    Q_EMIT reconciled(generation, stale);
}

void NotificationService::handle(const NotificationResponse &response, std::function<void()> completion)
{
    const auto action = DesktopSignalNotificationAction::create(
        response.request.content.categoryIdentifier, response.actionIdentifier, response.request.content.userInfo);
    // A plain click or an unknown button still completes the response, here and without a trip
    // through the event loop.
    if (!action) {
        if (completion)
            completion();
        return;
    }
    // The handler runs on a later turn of the event loop, outside the centre's signal. The lambda
    // is mutable because it moves its captures out.
    QMetaObject::invokeMethod(
        this,
        [this, action = *action, completion = std::move(completion)]() mutable {
            runActionHandler(std::move(action), std::move(completion));
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> NotificationService::runActionHandler(DesktopSignalNotificationAction action,
                                                        std::function<void()> completion)
{
    // A copy, alive until the handler's task finished, even if the store
    // installs another handler meanwhile.
    const ActionHandler handler = m_actionHandler;
    // Without a handler the press is dropped, but the completion below still runs.
    if (handler) {
        QCoro::Task<void> handled = handler(std::move(action));
        co_await std::move(handled);
    }
    // Called after the handler's task has finished, not when it starts.
    if (completion)
        completion();
}

QString NotificationService::soundFilePath(const QString &soundName)
{
    // Only the bundled names become paths.
    if (!alertSoundNames().contains(soundName))
        return {};
    // For example, "bell" is looked up as "sounds/bell.wav".
    return BundleResources::find(QStringLiteral("sounds/") + soundName + QStringLiteral(".wav"));
}

} // namespace qbk
