#pragma once

// What the main window shows, as plain functions of the store's facts and
// the window's own choices, so that each rule is tested with a table.

#include "model/device_role.h"
#include "model/records.h"

#include <QList>
#include <QString>

#include <optional>

namespace qbk {

// The page of the main window's detail pane; the sidebar's navigation rows
// choose it.
enum class WindowNav { signals, settings };

// The main window's screen, decided in this order: pairing while unpaired;
// the sign-in screen without a back control while a station needs a sign-in;
// with one while the user asked for it; else the split of sidebar and detail.
enum class WindowRoute { pairing, signInRequired, signInRequested, split };

// What the split's detail pane holds.
enum class WindowDetail { settings, compose, queue };

// What the queue pane lists.
enum class WindowQueueList { chooseRoom, sent, sendOnly, received };

namespace window {

WindowRoute route(bool paired, bool needsStationSignIn, bool needsSharedSignIn, bool showSignInQr);
WindowDetail detail(WindowNav nav, bool showCompose);
WindowQueueList queueList(DeviceRole role, const std::optional<QString> &confirmedRoomId, bool sentTab,
                          bool hasActingMember);

// A shared workstation nobody is signed in on.
bool needsSharedSignIn(DeviceRole role, const std::optional<Device> &device);
// Whether the compose button shows: always but on a shared workstation,
// which needs its confirmed room first.
bool canCompose(DeviceRole role, const std::optional<QString> &confirmedRoomId);
// The room the queues are limited to (a shared workstation's confirmed
// room), else none.
std::optional<QString> queueRoomId(DeviceRole role, const std::optional<QString> &confirmedRoomId);
// The composer's fixed room: the confirmed room of a shared workstation; a
// room computer's own room while nobody is signed in on it.
std::optional<QString> composeFixedRoomId(DeviceRole role, const std::optional<QString> &confirmedRoomId,
                                          const std::optional<QString> &deviceRoomId, bool memberSignedIn);
// The composer's home room: a room computer's own room.
std::optional<QString> composeHomeRoomId(DeviceRole role, const std::optional<QString> &deviceRoomId);
// "<member id or "autonomous">:<fixed room, else home room, else "-">": a
// change of it builds a fresh composer.
QString composeIdentity(const std::optional<QString> &signedInMemberId, const std::optional<QString> &deviceMemberId,
                        const std::optional<QString> &fixedRoomId, const std::optional<QString> &homeRoomId);
// The signals of `queue` nobody has answered yet.
qint64 waitingCount(const QList<Signal> &queue);

// The station's display name, in the sign-in screen's title and the
// sidebar: a room computer's room ("This room" when the device names no
// known room), else the device's name ("Flexible workstation" without one).
QString stationTitle(DeviceRole role, const std::optional<Room> &deviceRoom, const std::optional<Device> &device);
// The room this computer works for: a room computer's own room, a shared
// workstation's confirmed room; none on a member computer.
std::optional<QString> currentRoomId(DeviceRole role, const std::optional<Device> &device,
                                     const std::optional<QString> &confirmedRoomId);
// The sign-in screen's hint (a localisation key).
QString signInHintKey(DeviceRole role);

} // namespace window

} // namespace qbk
