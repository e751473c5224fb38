/*
 * Turns the store's facts and the window's own choices into what the main window shows. The
 * functions keep no state and reach for no store, so callers pass in what an answer depends on;
 * only the fallback titles also depend on the language in use. Where conditions compete, the first
 * test that matches wins, so the order of the tests is the rule itself. An empty optional is an
 * answer of its own: no limit, no fixed room or no room chosen yet.
 */
#include "shell/window_rules.h"

#include "platform/localization.h"

#include <algorithm>

namespace qbk::window {

WindowRoute route(bool paired, bool needsStationSignIn, bool needsSharedSignIn, bool showSignInQr)
{
    if (!paired)
        return WindowRoute::pairing;
    // A required sign-in is tested before a requested one: with both set the answer is
    // signInRequired, the screen without a way back.
    if (needsStationSignIn || needsSharedSignIn)
        return WindowRoute::signInRequired;
    if (showSignInQr)
        return WindowRoute::signInRequested;
    return WindowRoute::split;
}

WindowDetail detail(WindowNav nav, bool showCompose)
{
    if (nav == WindowNav::settings)
        return WindowDetail::settings;
    return showCompose ? WindowDetail::compose : WindowDetail::queue;
}

WindowQueueList queueList(DeviceRole role, const std::optional<QString> &confirmedRoomId, bool sentTab,
                          bool hasActingMember)
{
    // Comes before the tab: without a confirmed room even the sent tab asks for the room first.
    if (role == DeviceRole::shared && !confirmedRoomId)
        return WindowQueueList::chooseRoom;
    if (sentTab)
        return WindowQueueList::sent;
    return hasActingMember ? WindowQueueList::received : WindowQueueList::sendOnly;
}

bool needsSharedSignIn(DeviceRole role, const std::optional<Device> &device)
{
    // A missing device record counts as nobody signed in.
    return role == DeviceRole::shared && !(device && device->signedInMemberId);
}

bool canCompose(DeviceRole role, const std::optional<QString> &confirmedRoomId)
{
    return role != DeviceRole::shared || confirmedRoomId.has_value();
}

std::optional<QString> queueRoomId(DeviceRole role, const std::optional<QString> &confirmedRoomId)
{
    // An empty result has two meanings: no limit on a room or member computer, no confirmed room
    // yet on a shared one.
    return role == DeviceRole::shared ? confirmedRoomId : std::nullopt;
}

std::optional<QString> composeFixedRoomId(DeviceRole role, const std::optional<QString> &confirmedRoomId,
                                          const std::optional<QString> &deviceRoomId, bool memberSignedIn)
{
    switch (role) {
    case DeviceRole::shared: return confirmedRoomId;
    case DeviceRole::member: return std::nullopt;
    case DeviceRole::room: break;
    }
    return memberSignedIn ? std::nullopt : deviceRoomId;
}

std::optional<QString> composeHomeRoomId(DeviceRole role, const std::optional<QString> &deviceRoomId)
{
    return role == DeviceRole::room ? deviceRoomId : std::nullopt;
}

QString composeIdentity(const std::optional<QString> &signedInMemberId, const std::optional<QString> &deviceMemberId,
                        const std::optional<QString> &fixedRoomId, const std::optional<QString> &homeRoomId)
{
    // With no device member, signing in as m7 on the computer of room r2 turns "autonomous:r2"
    // into "m7:r2": the fixed room ends, but the home room gives the same second half.
    const QString who = signedInMemberId ? *signedInMemberId : deviceMemberId.value_or(QStringLiteral("autonomous"));
    const QString room = fixedRoomId ? *fixedRoomId : homeRoomId.value_or(QStringLiteral("-"));
    return who + QLatin1Char(':') + room;
}

qint64 waitingCount(const QList<Signal> &queue)
{
    return std::count_if(queue.begin(), queue.end(),
                         [](const Signal &s) { return s.status == QLatin1String("waiting"); });
}

QString stationTitle(DeviceRole role, const std::optional<Room> &deviceRoom, const std::optional<Device> &device)
{
    if (role == DeviceRole::room)
        return deviceRoom ? deviceRoom->name : L(QStringLiteral("This room"));
    return device && device->name ? *device->name : L(QStringLiteral("Flexible workstation"));
}

std::optional<QString> currentRoomId(DeviceRole role, const std::optional<Device> &device,
                                     const std::optional<QString> &confirmedRoomId)
{
    switch (role) {
    case DeviceRole::room: return device ? device->roomId : std::nullopt;
    case DeviceRole::shared: return confirmedRoomId;
    case DeviceRole::member: break;
    }
    return std::nullopt;
}

QString signInHintKey(DeviceRole role)
{
    return role == DeviceRole::shared ? QStringLiteral("Sign in first. After signing in, choose the current room.")
                                      : QStringLiteral("Scan with the Quillbrook app to sign in.");
}

} // namespace qbk::window
