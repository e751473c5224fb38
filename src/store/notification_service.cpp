/*
 * Posts notifications through a notification centre, withdraws new-signal notifications that no
 * longer fit the current member and active signals, and passes button presses to an installed
 * handler. A new-signal post is recorded before it goes to the centre, and a reconciliation is
 * queued once the centre has answered. Reconciliations read the centre's pending and delivered
 * lists until both have been taken in for one generation; from then on they work from the kept
 * record alone. Changes to the active signals only note what to look at, and the next
 * reconciliation acts on it.
 */
#include "store/notification_service.h"

#include "platform/bundle_resources.h"
#include "platform/freedesktop_notifications.h"
#include "platform/localization.h"
#include "platform/memory_release.h"

#include <QDBusConnection>
#include <QUuid>

#include <utility>

namespace qbk {

namespace {

// Not owned: whoever sets it must reset it to null before the service goes away. Null brings back
// the process-wide service.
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
    // A bare UUID lacks the signal prefix, so notices are neither recorded by post() nor withdrawn
    // by a reconciliation, and two notices with the same text keep separate identifiers.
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
    // Done in the constructor, so the buttons are known to the centre before anything is posted
    // through this service.
    registerCategories();
}

NotificationService::~NotificationService()
{
    // The centre may resume posts that wait on it; they must find the
    // service gone, not half destroyed.
    m_dying = true;
    // Released here rather than with the other members, while those are still intact. A QPointer
    // to the service becomes null only later, in the QObject destructor, so a coroutine resumed by
    // this line is stopped by the flag and not by its pointer.
    m_center.reset();
}

NotificationService &NotificationService::shared()
{
    // Checked before the static below, so that no session bus service is made while an override is
    // in place.
    if (g_override)
        return *g_override;
    // Made on first use and kept for the life of the process.
    static NotificationService *const service = new NotificationService(std::make_unique<FreedesktopNotificationCenter>(
        QDBusConnection::sessionBus(), FreedesktopNotificationCenter::defaultTablePath()));
    return *service;
}

void NotificationService::setShared(NotificationService *service) { g_override = service; }

void NotificationService::setActionHandler(ActionHandler handler) { m_actionHandler = std::move(handler); }

void NotificationService::registerCategories()
{
    m_center->setCategories({NotificationCategory{
        QString::fromLatin1(kSignalNotificationCategory),
        {NotificationButton{QString::fromLatin1(kOnMyWayActionIdentifier), L(QStringLiteral("On my way"))},
         NotificationButton{QString::fromLatin1(kDoneActionIdentifier), L(QStringLiteral("Done"))}}}});
}

QCoro::Task<void> NotificationService::requestAuthorization()
{
    QPointer<NotificationService> self(this);
    QCoro::Task<bool> asked = m_center->requestAuthorization();
    // No member is used after this wait, so the service may be gone by the time the answer comes.
    co_await std::move(asked); // the answer is not used
    Q_UNUSED(self);
}

void NotificationService::setLatestActiveSignalIds(const QSet<QString> &ids)
{
    m_latestActiveSignalIds = ids;
    // The old set is not compared with the new one, so which signals have ended is unknown and
    // every recorded notification has to be looked at.
    m_checkAll = true;
}

// The incremental counterpart of setLatestActiveSignalIds(). For the changes (a, true) and (b,
// false) the set gains a and loses b, and only b is noted: a signal that becomes active cannot
// make its own notification stale.
void NotificationService::updateLatestActiveSignalIds(const QList<std::pair<QString, bool>> &changes)
{
    for (const auto &[id, active] : changes) {
        if (active) {
            m_latestActiveSignalIds.insert(id);
        } else {
            m_latestActiveSignalIds.remove(id);
            m_toCheck.insert(id);
        }
    }
}

void NotificationService::keepPosted(const QString &signalId, const std::optional<QString> &memberId)
{
    m_posted.insert(signalId, memberId);
    // The mark does two jobs: the next reconciliation looks at this signal, and a list answer
    // still under way must not overwrite or remove the newer record.
    m_toCheck.insert(signalId);
}

void NotificationService::post(NotificationRequest request)
{
    if (isSignalNotificationIdentifier(request.identifier)) {
        const DesktopSignalNotificationIdentity identity
            = signalNotificationIdentity(request.identifier, request.content.userInfo);
        // The signal id as the request's user info holds it (the signal's
        // own text), else as its identifier names it.
        const qsizetype prefix = QLatin1String(kSignalNotificationPrefix).size();
        const QVariant named = request.content.userInfo.value(QString::fromLatin1(kSignalIdUserInfoKey));
        // Both branches give equal text. Taking the user info's string shares its storage with the
        // request, whereas mid() makes a separate copy that the record would hold on to.
        const QString signalId
            = named.typeId() == QMetaType::QString && named.toString() == QStringView(request.identifier).mid(prefix)
            ? named.toString()
            : request.identifier.mid(prefix);
        // Recorded before the centre is asked, so a reconciliation that runs while the post is
        // under way already knows of it.
        keepPosted(signalId, identity.memberId);
    }
    postAndReport(std::move(request));
}

QCoro::Task<void> NotificationService::postAndReport(NotificationRequest request)
{
    QPointer<NotificationService> self(this);
    // Copied first, because the request is moved away on the next line and the identifier is
    // needed after the wait.
    const QString identifier = request.identifier;
    QCoro::Task<bool> added = m_center->add(std::move(request));
    co_await std::move(added); // refusals are not retried
    if (!self || self->m_dying)
        co_return;
    didPost(identifier);
}

void NotificationService::notifyOnTheWay(const std::optional<QString> &providerName, const QString &body)
{
    // Only an absent name is replaced; a present but empty one is used as it is.
    const QString name = providerName.value_or(L(QStringLiteral("The doctor")));
    post(noticeRequest(L(QStringLiteral("%@ is on the way"), {name}), body));
}

void NotificationService::notifySignalCleared(const QString &roomName, const std::optional<QString> &reason)
{
    QString body;
    // An absent reason equals neither text, so it ends in the last branch together with unknown
    // reasons.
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
    if (!isSignalNotificationIdentifier(identifier))
        return;
    // Queued, so the reconciliation runs on a later turn of the event loop and not inside the
    // resumed post. With the service as context, the call is dropped if the service is destroyed
    // first.
    QMetaObject::invokeMethod(
        this, [this] { reconcile(); }, Qt::QueuedConnection);
}

void NotificationService::reconcile()
{
    // Makes every earlier list request outdated. If a second call comes before the first one's
    // answers, generation 1 finds 2 here and changes nothing.
    const qint64 generation = ++m_reconciliationGeneration;
    if (m_listed) {
        reconcileKept(generation);
        return;
    }
    // Everything the centre lists is looked at: what was noted to look at
    // until now is covered.
    m_toCheck.clear();
    m_checkAll = false;
    m_checkedMemberId = m_latestActiveMemberId;
    // Counts the answers of this generation only: one answer from an older round and one from this
    // round must not pass for a complete view.
    m_listAnswers = 0;
    // The active ids and the member go in by value, so both lists are judged by the same snapshot
    // whatever changes while the centre answers. Such changes are noted for the next
    // reconciliation.
    reconcileList(false, generation, m_latestActiveSignalIds, m_latestActiveMemberId);
    reconcileList(true, generation, m_latestActiveSignalIds, m_latestActiveMemberId);
}

void NotificationService::reconcileKept(qint64 generation)
{
    // The exchange stands first so that the flag is cleared even when the member has changed as
    // well. A new member can make any recorded notification stale, so it calls for a full check
    // too.
    const bool all = std::exchange(m_checkAll, false) || m_latestActiveMemberId != m_checkedMemberId;
    m_checkedMemberId = m_latestActiveMemberId;
    const QSet<QString> toCheck = std::exchange(m_toCheck, {});
    QStringList stale;
    // Only collects: removing a record here would disturb the loop over m_posted below. Noted
    // signals that have no record are skipped.
    auto check = [&](const QString &signalId) {
        const auto it = m_posted.constFind(signalId);
        if (it == m_posted.constEnd())
            return;
        if (*it != m_latestActiveMemberId || !m_latestActiveSignalIds.contains(signalId))
            stale.append(signalId);
    };
    if (all) {
        for (auto it = m_posted.cbegin(); it != m_posted.cend(); ++it)
            check(it.key());
    } else {
        for (const QString &signalId : toCheck)
            check(signalId);
    }
    QStringList identifiers;
    if (!stale.isEmpty()) {
        // Hash order can differ from run to run; sorting gives the centre and the listeners a
        // stable order.
        stale.sort();
        identifiers.reserve(stale.size());
        for (const QString &signalId : std::as_const(stale)) {
            m_posted.remove(signalId);
            identifiers.append(signalNotificationIdentifier(signalId));
        }
        // Once most of what was posted has gone, so does the room it took.
        squeezeIfSparse(m_posted, 256, 8);
        // Pending or delivered: the centre ignores what it does not hold.
        m_center->removePendingRequests(identifiers);
        m_center->removeDeliveredNotifications(identifiers);
    }
    // Sent even when nothing was stale, so a listener can tell that this generation is finished.
    // This path reports once; the path through the centre's lists reports once for each list.
    Q_EMIT reconciled(generation, identifiers);
}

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
        // What was posted since this reconciliation began is kept as posted
        // and looked at by the next one.
        const QList<DesktopSignalNotificationIdentity> identities = identitiesOf(requests);
        const qsizetype prefixLength = QLatin1String(kSignalNotificationPrefix).size();
        for (const DesktopSignalNotificationIdentity &identity : identities) {
            const QString signalId = identity.identifier.mid(prefixLength);
            // A signal noted since the reconciliation began has a newer record. If signal 7 is
            // listed for member A but was posted again for B during the wait, the record must stay
            // with B.
            if (isSignalNotificationIdentifier(identity.identifier) && !m_toCheck.contains(signalId))
                m_posted.insert(signalId, identity.memberId);
        }
        stale = staleSignalNotificationIdentifiers(identities, activeIds, memberId);
        if (!stale.isEmpty()) {
            for (const QString &identifier : std::as_const(stale)) {
                const QString signalId = identifier.mid(prefixLength);
                if (!m_toCheck.contains(signalId))
                    m_posted.remove(signalId);
            }
            if (delivered)
                m_center->removeDeliveredNotifications(stale);
            else
                m_center->removePendingRequests(stale);
        }
        // Both lists taken in: the identities kept are complete.
        if (++m_listAnswers == 2)
            m_listed = true;
    }
    // An outdated generation reports as well, with an empty list.
    Q_EMIT reconciled(generation, stale);
}

void NotificationService::handle(const NotificationResponse &response, std::function<void()> completion)
{
    const auto action = DesktopSignalNotificationAction::create(
        response.request.content.categoryIdentifier, response.actionIdentifier, response.request.content.userInfo);
    // A press that stands for no action, such as a plain click, is completed at once, so the
    // caller is not left waiting.
    if (!action) {
        if (completion)
            completion();
        return;
    }
    // The handler starts on a later turn, after the code that delivered the response has returned.
    // The action and the completion are therefore moved into the call instead of being referred
    // to.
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
    // Without a handler the action is dropped, yet the completion below still runs; with one, it
    // runs only after the handler's task has finished.
    if (handler) {
        QCoro::Task<void> handled = handler(std::move(action));
        co_await std::move(handled);
    }
    if (completion)
        completion();
}

QString NotificationService::soundFilePath(const QString &soundName)
{
    // Only the bundled names become paths.
    if (!alertSoundNames().contains(soundName))
        return {};
    // Found once (every new-signal notification names its sound), and one
    // copy of the path shared by every notification that plays it.
    static QHash<QString, QString> found;
    if (const auto it = found.constFind(soundName); it != found.constEnd())
        return *it;
    const QString path = BundleResources::find(QStringLiteral("sounds/") + soundName + QStringLiteral(".wav"));
    // Only a hit is kept: a file that was not found is searched for again on the next call. The
    // name check above limits the table to the bundled sounds.
    if (!path.isEmpty())
        found.insert(soundName, path);
    return path;
}

} // namespace qbk
