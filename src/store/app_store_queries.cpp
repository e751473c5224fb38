// The store's read-only questions: each forwards to its one definition in
// office_queries.cpp, over the store's office state.
#include "store/app_store.h"

#include "platform/user_defaults.h"
#include "store/office_queries.h"
#include "store/stored_settings.h"

namespace qbk {

std::optional<Room> AppStore::deviceRoom() const { return queries::deviceRoom(m_state); }

std::optional<Member> AppStore::deviceMember() const { return queries::deviceMember(m_state); }

std::optional<Member> AppStore::signedInMember() const { return queries::signedInMember(m_state); }

std::optional<Member> AppStore::actingMember() const { return queries::actingMember(m_state); }

bool AppStore::supportsStationSignIn() const { return queries::supportsStationSignIn(m_state); }

bool AppStore::needsStationSignIn() const { return queries::needsStationSignIn(m_state); }

QList<Signal> AppStore::receivedQueueForMember(const QString &memberId) const
{
    return queries::receivedQueueForMember(m_state, memberId);
}

QList<Signal> AppStore::receivedQueueForRoom(const std::optional<QString> &roomId) const
{
    return queries::receivedQueueForRoom(m_state, roomId);
}

QList<Signal> AppStore::sentQueue(const std::optional<QString> &roomId) const
{
    return queries::sentQueue(m_state, roomId);
}

QList<Member> AppStore::activeMembers() const { return queries::activeMembers(m_state); }

QList<Member> AppStore::recipientCandidates() const { return queries::recipientCandidates(m_state); }

QList<OfficeDepartment> AppStore::departments() const { return queries::departments(m_state); }

QString AppStore::departmentLabel(const QString &key, bool plural) const
{
    return queries::departmentLabel(m_state, key, plural);
}

QList<Room> AppStore::activeRooms() const { return queries::activeRooms(m_state); }

std::optional<QString> AppStore::confirmedFlexibleRoomId() const
{
    return queries::confirmedFlexibleRoomId(m_state, m_flexibleRoomSession);
}

std::optional<Room> AppStore::lastUsedFlexibleRoom() const
{
    const StoredSetting<QString> &lastUsed = StoredSettings::lastUsedRoomId;
    return queries::lastUsedFlexibleRoom(
        m_state, lastUsed.isSet(*m_defaults) ? std::optional<QString>(lastUsed.read(*m_defaults)) : std::nullopt);
}

std::optional<int> AppStore::queuePosition(const QString &signalId) const
{
    return queries::queuePosition(m_state, signalId);
}

QList<SignalType> AppStore::activeSignalTypes() const { return queries::activeSignalTypes(m_state); }

int AppStore::badgeCount() const { return queries::badgeCount(m_state, m_flexibleRoomSession); }

QHash<QString, Signal> AppStore::leadingSignalsByRoom() const { return queries::leadingSignalsByRoom(m_state); }

std::optional<Room> AppStore::roomFor(const Signal &signal) const { return queries::roomFor(m_state, signal); }

std::optional<SignalType> AppStore::signalTypeFor(const Signal &signal) const
{
    return queries::signalTypeFor(m_state, signal);
}

std::optional<Member> AppStore::providerFor(const Signal &signal) const { return queries::providerFor(m_state, signal); }

std::optional<Member> AppStore::acknowledgerFor(const Signal &signal) const
{
    return queries::acknowledgerFor(m_state, signal);
}

std::optional<Member> AppStore::requesterFor(const Signal &signal) const
{
    return queries::requesterFor(m_state, signal);
}

} // namespace qbk
