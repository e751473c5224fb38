#pragma once

// The questions the screens ask of the office: each is a function of the
// office state alone (and, where named, of the flexible room session or a
// stored setting), so that it is tested with a table over a fixture.
// AppStore's query methods forward here.
#include "store/flexible_room_session.h"
#include "store/office_state.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace qbk {

// How many signals a queue holds, and how many of them nobody has answered.
struct QueueCount {
    qsizetype total = 0;
    qsizetype waiting = 0;
    bool operator==(const QueueCount &) const = default;
};

} // namespace qbk

namespace qbk::queries {

std::optional<Room> deviceRoom(const OfficeState &state);
std::optional<Member> deviceMember(const OfficeState &state);
std::optional<Member> signedInMember(const OfficeState &state);
// The device's own member first, even when it names nobody known; else the
// signed-in member.
std::optional<Member> actingMember(const OfficeState &state);
bool supportsStationSignIn(const OfficeState &state);
bool needsStationSignIn(const OfficeState &state);

// The active signals that concern member `memberId`, in queue order.
QList<Signal> receivedQueueForMember(const OfficeState &state, const QString &memberId);
// The acting member's received queue (empty without one), of one room or all.
QList<Signal> receivedQueueForRoom(const OfficeState &state, const std::optional<QString> &roomId);
// The active signals the acting member sent or this device's room sent, of
// one room or all, in queue order.
QList<Signal> sentQueue(const OfficeState &state, const std::optional<QString> &roomId);
// The sizes of the three queues above, counted without building them.
QueueCount receivedCountForMember(const OfficeState &state, const QString &memberId);
QueueCount receivedCountForRoom(const OfficeState &state, const std::optional<QString> &roomId);
QueueCount sentCount(const OfficeState &state, const std::optional<QString> &roomId);
// The 1-based place of a signal in the office's whole active queue.
std::optional<int> queuePosition(const OfficeState &state, const QString &signalId);

QList<Member> activeMembers(const OfficeState &state);
// Active, on-shift members other than the acting one.
QList<Member> recipientCandidates(const OfficeState &state);
QList<OfficeDepartment> departments(const OfficeState &state);
QString departmentLabel(const OfficeState &state, const QString &key, bool plural);
QList<Room> activeRooms(const OfficeState &state);
// Active signal types by sort order, then key.
QList<SignalType> activeSignalTypes(const OfficeState &state);
// Room id -> the room's first signal in the active queue (its most urgent:
// highest type priority, then oldest); rooms without an active signal are
// not listed.
QHash<QString, Signal> leadingSignalsByRoom(const OfficeState &state);
// The same for one room; none when it has no active signal.
std::optional<Signal> leadingSignalOfRoom(const OfficeState &state, const QString &roomId);

// Shared workstation: the confirmed room of the signed-in member's session,
// while that room is active.
std::optional<QString> confirmedFlexibleRoomId(const OfficeState &state, const FlexibleRoomSession &session);
// Shared workstation: the active room stored as last used.
std::optional<Room> lastUsedFlexibleRoom(const OfficeState &state, const std::optional<QString> &lastUsedRoomId);
// The count next to the menu-bar icon.
int badgeCount(const OfficeState &state, const FlexibleRoomSession &session);

std::optional<Room> roomFor(const OfficeState &state, const Signal &signal);
std::optional<SignalType> signalTypeFor(const OfficeState &state, const Signal &signal);
std::optional<Member> providerFor(const OfficeState &state, const Signal &signal);
std::optional<Member> acknowledgerFor(const OfficeState &state, const Signal &signal);
std::optional<Member> requesterFor(const OfficeState &state, const Signal &signal);

} // namespace qbk::queries
