// Desktop notifications of the store: who is told about a new signal and
// what the notification says, the room computer's notices when its signals
// are answered or done, and the queue of notification button presses.
#include "store/app_store_p.h"

#include "model/labels.h"
#include "platform/localization.h"
#include "store/notification_service.h"
#include "store/office_queries.h"

namespace qbk {

namespace {

const QString kProviderDepartment = QStringLiteral("provider");
const QString kDndStatus = QStringLiteral("dnd");
// How many alerted signal ids are remembered (the newest ones): far more
// than any snapshot after a drop brings, and bounded over a long run.
constexpr qsizetype kAlertedMemory = 10000;

// Whether a signal names the member, or (naming nobody) reaches it as an
// on-shift provider. `toDepartment` plays no part.
bool isAddressedTo(const Signal &signal, const Member &member)
{
    if (signal.providerIds)
        return signal.providerIds->contains(member.id);
    if (signal.providerId)
        return *signal.providerId == member.id;
    return member.isOnShift() && member.department == kProviderDepartment;
}

// The signal type's name as notifications show it: the type's display name
// in the office's line of practice, or "Ready" for a type the store lacks.
QString notificationTypeName(const OfficeState &state, const Signal &signal)
{
    const auto type = queries::signalTypeFor(state, signal);
    if (!type)
        return L(QStringLiteral("Ready"));
    const std::optional<QString> vertical = state.office() ? state.office()->vertical : std::nullopt;
    return signalTypeDisplayName(type->key, type->label, vertical);
}

// A title many notifications show alike (a room's and a type's names), one
// copy for all of them. Bounded: ever new titles only stop being shared.
QString sharedTitle(QString title)
{
    static QSet<QString> titles;
    if (const auto it = titles.constFind(title); it != titles.constEnd())
        return *it;
    if (titles.size() >= 1024)
        titles.clear();
    titles.insert(title);
    return title;
}

} // namespace

void AppStorePrivate::postSignalNotification(const Signal &signal)
{
    const std::optional<Member> member = queries::actingMember(m_state);
    if (!member)
        return;
    if (m_state.role() == DeviceRole::shared) {
        const std::optional<QString> roomId = queries::confirmedFlexibleRoomId(m_state, m_flexibleRoomSession);
        if (!roomId || *roomId != signal.roomId)
            return;
    }
    // A signal that is over by the time it is announced (created done,
    // cancelled or expired) is not worth an alert.
    if (!signal.isActive())
        return;
    if (!isAddressedTo(signal, *member))
        return;
    if (signal.requesterId && *signal.requesterId == member->id)
        return;
    const AlertSettings alerts = normalizedAlertSound(member->desktopAlerts);
    if (!alerts.enabled)
        return;
    if (member->status && *member->status == kDndStatus)
        return;

    const QString typeName = notificationTypeName(m_state, signal);
    const std::optional<Room> room = queries::roomFor(m_state, signal);
    const std::optional<Member> requester = queries::requesterFor(m_state, signal);

    NotificationRequest request;
    request.identifier = signalNotificationIdentifier(signal.id);
    NotificationContent &content = request.content;
    content.title = sharedTitle((room ? room->name : L(QStringLiteral("A room")))
                                + QString::fromUtf16(kDisplaySeparator) + typeName);
    content.body = joinDot(requester ? std::optional<QString>(requester->name) : std::nullopt, signal.note, typeName);
    content.categoryIdentifier = QString::fromLatin1(kSignalNotificationCategory);
    content.threadIdentifier = signal.roomId;
    content.userInfo = signalNotificationUserInfo(signal.id, member->id);
    if (alerts.sound) {
        // Only one of the bundled names reaches this point.
        content.soundFile = NotificationService::soundFilePath(*alerts.sound);
        content.sound
            = content.soundFile.isEmpty() ? NotificationContent::Sound::Default : NotificationContent::Sound::File;
    } else {
        content.sound = NotificationContent::Sound::None;
    }
    rememberAlerted(signal.id);
    m_notifications->post(std::move(request));
}

void AppStorePrivate::rememberAlerted(const QString &signalId)
{
    if (m_alertedSignalIds.contains(signalId))
        return;
    m_alertedSignalIds.insert(signalId);
    m_alertedOrder.append(signalId);
    if (m_alertedOrder.size() > kAlertedMemory)
        m_alertedSignalIds.remove(m_alertedOrder.takeFirst());
}

void AppStorePrivate::offerMissedSignals(const QSet<QString> &before)
{
    // Each id once (a list may hold one twice), taken before any is posted.
    QSet<QString> offered;
    QList<Signal> fresh;
    for (const Signal &signal : m_state.signals()) {
        if (before.contains(signal.id) || m_alertedSignalIds.contains(signal.id) || offered.contains(signal.id))
            continue;
        offered.insert(signal.id);
        fresh.append(signal);
    }
    for (const Signal &signal : fresh)
        postSignalNotification(signal);
}

void AppStorePrivate::notifySignalTransition(const Signal &signal, const std::optional<Signal> &previous)
{
    if (m_state.role() != DeviceRole::room || !m_state.device() || !m_state.device()->roomId
        || *m_state.device()->roomId != signal.roomId)
        return;
    if (signal.status == SignalStatus::acknowledged) {
        if (!previous || previous->status != SignalStatus::waiting)
            return;
        std::optional<QString> name;
        if (const auto acknowledger = queries::acknowledgerFor(m_state, signal))
            name = acknowledger->name;
        else if (const auto provider = queries::providerFor(m_state, signal))
            name = provider->name;
        m_notifications->notifyOnTheWay(name, notificationTypeName(m_state, signal));
        return;
    }
    if (signal.status == SignalStatus::done) {
        const std::optional<Room> room = queries::deviceRoom(m_state);
        m_notifications->notifySignalCleared(room ? room->name : L(QStringLiteral("This room")), signal.clearedBy);
    }
}

QCoro::Task<> AppStorePrivate::enqueueNotificationAction(DesktopSignalNotificationAction action)
{
    if (!m_pendingNotificationActions.contains(action))
        m_pendingNotificationActions.append(std::move(action));
    QCoro::Task<> pass = processPendingNotificationActions();
    co_await std::move(pass);
}

QCoro::Task<> AppStorePrivate::processPendingNotificationActions()
{
    if (!m_hasAuthenticatedSnapshot || m_notificationActionInFlight)
        co_return;
    m_notificationActionInFlight = true;
    QPointer<AppStore> self(q_func());
    // Live across the suspension: declared here, not in the loop.
    DesktopSignalNotificationAction action;
    std::optional<Member> member;
    std::optional<Signal> signal;
    // The snapshot is checked on every turn: when a new session starts while
    // an action is being applied, the rest waits for that session's snapshot.
    while (m_hasAuthenticatedSnapshot && !m_pendingNotificationActions.isEmpty()) {
        action = m_pendingNotificationActions.takeFirst();
        member = queries::actingMember(m_state);
        signal.reset();
        if (const Signal *listed = m_state.signalWithId(action.signalId))
            signal = *listed;
        if (!member || !signal || !action.applies(*signal, *member)) {
            // Dropped; the refresh removes notifications that no longer belong.
            refreshDerivedState();
            continue;
        }
        QCoro::Task<> applied = q_func()->updateSignal(*signal, action.action); // not retried, whatever the outcome
        co_await std::move(applied);
        if (!self)
            co_return;
    }
    m_notificationActionInFlight = false;
}

} // namespace qbk
