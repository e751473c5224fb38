// The store's read-only questions: each forwards to its one definition in
// office_queries.cpp, over the store's office state.
#include "store/app_store_p.h"

#include "platform/user_defaults.h"
#include "store/office_queries.h"
#include "store/stored_settings.h"

namespace qbk {

std::optional<Room> AppStore::deviceRoom() const { return queries::deviceRoom(d_func()->m_state); }

std::optional<Member> AppStore::deviceMember() const { return queries::deviceMember(d_func()->m_state); }

std::optional<Member> AppStore::signedInMember() const { return queries::signedInMember(d_func()->m_state); }

// Notifications ask this same query: postSignalNotification() alerts nobody when it is empty, and
// a queued button press is dropped if it is empty when the press's turn comes. A change to who
// counts as acting therefore also changes who gets alerts and whose presses are applied.
std::optional<Member> AppStore::actingMember() const { return queries::actingMember(d_func()->m_state); }

bool AppStore::supportsStationSignIn() const { return queries::supportsStationSignIn(d_func()->m_state); }

bool AppStore::needsStationSignIn() const { return queries::needsStationSignIn(d_func()->m_state); }

// The list is returned by value, so a caller may keep or loop over it while the store replaces its
// signals; it then shows the moment of the call and must be asked for again.
QList<Signal> AppStore::receivedQueueForMember(const QString &memberId) const
{
    return queries::receivedQueueForMember(d_func()->m_state, memberId);
}

QList<Signal> AppStore::receivedQueueForRoom(const std::optional<QString> &roomId) const
{
    return queries::receivedQueueForRoom(d_func()->m_state, roomId);
}

QList<Signal> AppStore::sentQueue(const std::optional<QString> &roomId) const
{
    return queries::sentQueue(d_func()->m_state, roomId);
}

QueueCount AppStore::receivedCountForMember(const QString &memberId) const
{
    return queries::receivedCountForMember(d_func()->m_state, memberId);
}

QueueCount AppStore::receivedCountForRoom(const std::optional<QString> &roomId) const
{
    return queries::receivedCountForRoom(d_func()->m_state, roomId);
}

QueueCount AppStore::sentCount(const std::optional<QString> &roomId) const
{
    return queries::sentCount(d_func()->m_state, roomId);
}

QList<Member> AppStore::activeMembers() const { return queries::activeMembers(d_func()->m_state); }

QList<Member> AppStore::recipientCandidates() const { return queries::recipientCandidates(d_func()->m_state); }

QList<OfficeDepartment> AppStore::departments() const { return queries::departments(d_func()->m_state); }

QString AppStore::departmentLabel(const QString &key, bool plural) const
{
    return queries::departmentLabel(d_func()->m_state, key, plural);
}

QList<Room> AppStore::activeRooms() const { return queries::activeRooms(d_func()->m_state); }

// Needs the flexible room session besides the office state. On a shared device
// postSignalNotification() puts the same question with the same two inputs and alerts only for
// signals of that room, so an empty answer means no alerts there.
std::optional<QString> AppStore::confirmedFlexibleRoomId() const
{
    return queries::confirmedFlexibleRoomId(d_func()->m_state, d_func()->m_flexibleRoomSession);
}

std::optional<Room> AppStore::lastUsedFlexibleRoom() const
{
    // Read from the user defaults on each call, not from a member. isSet() keeps "never stored"
    // apart from a stored value: without it the query would get whatever read() yields for an
    // unset key instead of nullopt.
    const StoredSetting<QString> &lastUsed = StoredSettings::lastUsedRoomId;
    return queries::lastUsedFlexibleRoom(d_func()->m_state,
                                         lastUsed.isSet(*d_func()->m_defaults)
                                             ? std::optional<QString>(lastUsed.read(*d_func()->m_defaults))
                                             : std::nullopt);
}

std::optional<int> AppStore::queuePosition(const QString &signalId) const
{
    return queries::queuePosition(d_func()->m_state, signalId);
}

QList<SignalType> AppStore::activeSignalTypes() const { return queries::activeSignalTypes(d_func()->m_state); }

// Depends on the flexible room session too, so the count can change while the office state stays
// the same.
int AppStore::badgeCount() const { return queries::badgeCount(d_func()->m_state, d_func()->m_flexibleRoomSession); }

std::optional<Signal> AppStore::leadingSignalOfRoom(const QString &roomId) const
{
    return queries::leadingSignalOfRoom(d_func()->m_state, roomId);
}

quint64 AppStore::queueRevision() const { return d_func()->m_state.queuesRevision(); }

// Kept by the private half, not by the office state as queueRevision() is; it numbers queue entry
// changes in order, so the two values are not comparable.
quint64 AppStore::queueChangeSerial() const { return d_func()->m_queueChangeSerial; }

std::optional<Room> AppStore::roomFor(const Signal &signal) const
{
    return queries::roomFor(d_func()->m_state, signal);
}

std::optional<SignalType> AppStore::signalTypeFor(const Signal &signal) const
{
    return queries::signalTypeFor(d_func()->m_state, signal);
}

std::optional<Member> AppStore::providerFor(const Signal &signal) const
{
    return queries::providerFor(d_func()->m_state, signal);
}

// notifySignalTransition() asks this first and turns to providerFor() only when it is empty.
std::optional<Member> AppStore::acknowledgerFor(const Signal &signal) const
{
    return queries::acknowledgerFor(d_func()->m_state, signal);
}

std::optional<Member> AppStore::requesterFor(const Signal &signal) const
{
    return queries::requesterFor(d_func()->m_state, signal);
}

} // namespace qbk
