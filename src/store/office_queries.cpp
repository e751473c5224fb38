// The office queries. The queues of the acting member come from the office
// state's ordered lists; the others walk the records, which are short.
#include "store/office_queries.h"

#include "model/labels.h"
#include "platform/localization.h"

#include <algorithm>

namespace qbk::queries {

namespace {

const QString kProviderDepartment = QStringLiteral("provider");

// An absent id and an id that matches nothing both give nullopt, so callers can't tell them apart.
// The first match wins when ids repeat, and the result is a copy that outlives a change of the
// list.
template <class T>
std::optional<T> firstWithId(const QList<T> &list, const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    for (const T &item : list)
        if (item.id == *id)
            return item;
    return std::nullopt;
}

// No room id means the whole queue, while an id that matches nothing gives an empty list. The
// single pass keeps the queue's order.
QList<Signal> ofRoom(const OrderedSignals &queue, const std::optional<QString> &roomId)
{
    if (!roomId)
        return queue.toList();
    QList<Signal> out;
    for (const Signal &s : queue)
        if (s.roomId == *roomId)
            out.append(s);
    return out;
}

// Both numbers come from the same signal, so waiting can't exceed total: three signals of which
// two are waiting give total 3, waiting 2.
void countIn(QueueCount &count, const Signal &signal)
{
    ++count.total;
    if (signal.status == SignalStatus::waiting)
        ++count.waiting;
}

// The signals of `queue` (of one room, or all) counted, and those waiting.
QueueCount countOfRoom(const OrderedSignals &queue, const std::optional<QString> &roomId)
{
    QueueCount count;
    for (const Signal &s : queue)
        if (!roomId || s.roomId == *roomId)
            countIn(count, s);
    return count;
}

} // namespace

std::optional<Room> deviceRoom(const OfficeState &state)
{
    return state.device() ? firstWithId(state.rooms(), state.device()->roomId) : std::nullopt;
}

std::optional<Member> deviceMember(const OfficeState &state)
{
    return state.device() ? firstWithId(state.members(), state.device()->memberId) : std::nullopt;
}

// Looks at signedInMemberId alone, so on a device with its own member this can differ from
// actingMember().
std::optional<Member> signedInMember(const OfficeState &state)
{
    return state.device() ? firstWithId(state.members(), state.device()->signedInMemberId) : std::nullopt;
}

std::optional<Member> actingMember(const OfficeState &state) { return state.actingMember(); }

bool supportsStationSignIn(const OfficeState &state)
{
    // A device bound to a member is settled before the role is looked at, so it offers no sign-in
    // even with the shared role.
    const std::optional<Device> &device = state.device();
    if (device && device->memberId)
        return false;
    switch (state.role()) {
    case DeviceRole::shared: return true;
    case DeviceRole::member: return false;
    case DeviceRole::room: {
        const std::optional<Office> &office = state.office();
        // A missing office, missing settings and an unset flag all count as "not required".
        return office && office->settings && office->settings->requireSignedInSender.value_or(false);
    }
    }
    return false;
}

// Only the presence of an id is tested: one that matches no known member still counts as signed
// in. With the shared role and no device record yet, the answer is true.
bool needsStationSignIn(const OfficeState &state)
{
    return supportsStationSignIn(state) && !(state.device() && state.device()->signedInMemberId);
}

namespace {

// Whether an active signal is in the received queue of member `memberId`
// (another than the acting one, whose queue is kept).
auto receivedBy(const OfficeState &state, const QString &memberId)
{
    const std::optional<Member> member = firstWithId(state.members(), std::optional<QString>(memberId));
    // A member that is not known never counts as an on-shift provider.
    const bool onShift = member && member->isOnShift();
    const bool isProvider = member && member->department == kProviderDepartment;
    // Captures by value, because the member looked up above is a local and the predicate is used
    // after this function has returned. The lookup thus happens once, not for each signal.
    return [memberId, onShift, isProvider](const Signal &s) {
        return s.isActive() && s.isRelevant(memberId, onShift, isProvider);
    };
}

} // namespace

QList<Signal> receivedQueueForMember(const OfficeState &state, const QString &memberId)
{
    // The acting member's queue is already kept in order by the state, so this path neither
    // filters nor sorts.
    const std::optional<Member> &acting = state.actingMember();
    if (acting && acting->id == memberId)
        return state.actingReceivedQueue().toList();
    // Another member's queue is not kept: its signals are ordered anew (a
    // stable order, so taking them out of the active list first changes
    // nothing).
    const auto received = receivedBy(state, memberId);
    QList<Signal> relevant;
    for (const Signal &s : state.signals())
        if (received(s))
            relevant.append(s);
    return activeQueue(relevant, state.signalTypes());
}

QList<Signal> receivedQueueForRoom(const OfficeState &state, const std::optional<QString> &roomId)
{
    if (!state.actingMember())
        return {};
    return ofRoom(state.actingReceivedQueue(), roomId);
}

// Unlike receivedQueueForRoom() this has no check for an acting member: the state also counts
// signals of the device's own room as sent, so a room device without a member can have a sent
// queue.
QList<Signal> sentQueue(const OfficeState &state, const std::optional<QString> &roomId)
{
    return ofRoom(state.actingSentQueue(), roomId);
}

QueueCount receivedCountForMember(const OfficeState &state, const QString &memberId)
{
    const std::optional<Member> &acting = state.actingMember();
    if (acting && acting->id == memberId)
        return countOfRoom(state.actingReceivedQueue(), std::nullopt);
    // As receivedQueueForMember(), without putting the queue in order.
    const auto received = receivedBy(state, memberId);
    // Order doesn't affect a count, so the matching signals are tallied straight from the active
    // list without a copy or a sort.
    QueueCount count;
    for (const Signal &s : state.signals())
        if (received(s))
            countIn(count, s);
    return count;
}

QueueCount receivedCountForRoom(const OfficeState &state, const std::optional<QString> &roomId)
{
    if (!state.actingMember())
        return {};
    return countOfRoom(state.actingReceivedQueue(), roomId);
}

QueueCount sentCount(const OfficeState &state, const std::optional<QString> &roomId)
{
    return countOfRoom(state.actingSentQueue(), roomId);
}

std::optional<int> queuePosition(const OfficeState &state, const QString &signalId)
{
    return state.queuePosition(signalId);
}

QList<Member> activeMembers(const OfficeState &state)
{
    QList<Member> result;
    for (const Member &m : state.members())
        if (m.isActive())
            result.append(m);
    return result;
}

QList<Member> recipientCandidates(const OfficeState &state)
{
    // Without an acting member nobody is left out, and each active, on-shift member is a
    // candidate.
    const std::optional<Member> &acting = state.actingMember();
    QList<Member> result;
    for (const Member &m : state.members())
        if (m.isActive() && m.isOnShift() && !(acting && acting->id == m.id))
            result.append(m);
    return result;
}

QList<OfficeDepartment> departments(const OfficeState &state)
{
    // An office without a department list and one with an empty list look the same to the caller.
    if (!state.office() || !state.office()->departments)
        return {};
    return *state.office()->departments;
}

// Tries three sources in turn: the localized text for a key that has one, the office's own label,
// then the key itself with capitals. A localized key therefore wins over a label the office has
// set.
QString departmentLabel(const OfficeState &state, const QString &key, bool plural)
{
    const std::optional<Office> &office = state.office();
    std::optional<OfficeDepartment> department;
    if (office && office->departments) {
        for (const OfficeDepartment &d : *office->departments) {
            if (d.key == key) {
                department = d;
                break;
            }
        }
    }
    const std::optional<QString> vertical = office ? office->vertical : std::nullopt;
    if (std::optional<QString> locKey = departmentLocalizationKey(key, vertical)) {
        if (plural)
            locKey->append(QStringLiteral("-plural"));
        return Localization::shared().text(*locKey);
    }
    if (department) {
        // An empty plural label does not fall back to the singular one.
        const QString text = plural ? department->labelPlural.value_or(department->label) : department->label;
        // An empty label falls through to the key: with plural set, label "Nurse" and an empty
        // labelPlural, the result is made from the key.
        if (!text.isEmpty())
            return text;
    }
    return capitalizedWords(key);
}

QList<Room> activeRooms(const OfficeState &state)
{
    QList<Room> result;
    for (const Room &r : state.rooms())
        if (r.isActive())
            result.append(r);
    return result;
}

QList<SignalType> activeSignalTypes(const OfficeState &state)
{
    QList<SignalType> result;
    for (const SignalType &t : state.signalTypes())
        if (t.isActive())
            result.append(t);
    // A missing sort order counts as 0, so orders 2, none, 1 come out as none, 1, 2. Types equal
    // in both order and key keep the order of the state's list, as the sort is stable.
    std::stable_sort(result.begin(), result.end(), [](const SignalType &a, const SignalType &b) {
        const qint64 oa = a.sortOrder.value_or(0);
        const qint64 ob = b.sortOrder.value_or(0);
        if (oa != ob)
            return oa < ob;
        return a.key < b.key;
    });
    return result;
}

std::optional<QString> confirmedFlexibleRoomId(const OfficeState &state, const FlexibleRoomSession &session)
{
    const std::optional<Device> &device = state.device();
    if (state.role() != DeviceRole::shared || !device || !device->signedInMemberId)
        return std::nullopt;
    // The session must belong to the member signed in now; otherwise a room confirmed by one
    // member would carry over to the next.
    if (session.signedInMemberId != device->signedInMemberId || !session.confirmedRoomId)
        return std::nullopt;
    // The room is checked again on each call, so one that was deactivated or deleted stops
    // counting although the session still names it.
    for (const Room &r : state.rooms())
        if (r.isActive() && r.id == *session.confirmedRoomId)
            return session.confirmedRoomId;
    return std::nullopt;
}

// Needs no signed-in member and ignores the session, unlike confirmedFlexibleRoomId().
std::optional<Room> lastUsedFlexibleRoom(const OfficeState &state, const std::optional<QString> &lastUsedRoomId)
{
    if (state.role() != DeviceRole::shared || !lastUsedRoomId)
        return std::nullopt;
    for (const Room &r : state.rooms())
        if (r.isActive() && r.id == *lastUsedRoomId)
            return r;
    return std::nullopt;
}

QHash<QString, Signal> leadingSignalsByRoom(const OfficeState &state)
{
    // Each room's first signal in the queue, as the state keeps it.
    QHash<QString, Signal> leading;
    state.forEachLeadingSignal([&](const QString &roomId, const Signal &signal) { leading.insert(roomId, signal); });
    return leading;
}

std::optional<Signal> leadingSignalOfRoom(const OfficeState &state, const QString &roomId)
{
    const Signal *signal = state.leadingSignalOfRoom(roomId);
    // Copies the signal, since the state's pointer is tied to its own record and the result may be
    // kept longer.
    return signal ? std::optional<Signal>(*signal) : std::nullopt;
}

// A shared workstation counts only the confirmed room's part of the received queue; other roles
// count the whole of it, or all active signals when nobody is acting. With five received signals,
// two of them in the confirmed room, a shared workstation shows 2 and another device 5.
int badgeCount(const OfficeState &state, const FlexibleRoomSession &session)
{
    const std::optional<Member> &acting = state.actingMember();
    if (state.role() == DeviceRole::shared) {
        if (!acting)
            return 0;
        // No confirmed room gives 0, not the count over all rooms.
        const std::optional<QString> room = confirmedFlexibleRoomId(state, session);
        if (!room)
            return 0;
        const OrderedSignals &queue = state.actingReceivedQueue();
        return int(std::count_if(queue.begin(), queue.end(), [&](const Signal &s) { return s.roomId == *room; }));
    }
    if (acting)
        return int(state.actingReceivedQueue().size());
    return int(state.activeCount());
}

std::optional<Room> roomFor(const OfficeState &state, const Signal &signal)
{
    // The signal's room id is a plain string, wrapped only to fit the helper. A signal whose room
    // is not in the list gives nullopt, so callers must cope with a missing room.
    return firstWithId(state.rooms(), std::optional<QString>(signal.roomId));
}

std::optional<SignalType> signalTypeFor(const OfficeState &state, const Signal &signal)
{
    return firstWithId(state.signalTypes(), std::optional<QString>(signal.typeId));
}

std::optional<Member> providerFor(const OfficeState &state, const Signal &signal)
{
    return firstWithId(state.members(), signal.providerId);
}

std::optional<Member> acknowledgerFor(const OfficeState &state, const Signal &signal)
{
    return firstWithId(state.members(), signal.acknowledgedBy);
}

std::optional<Member> requesterFor(const OfficeState &state, const Signal &signal)
{
    return firstWithId(state.members(), signal.requesterId);
}

} // namespace qbk::queries
