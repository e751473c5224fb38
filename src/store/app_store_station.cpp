// The flexible room session of a shared workstation, and the station
// sign-out at power-off and logout (StationSignInTracker signs out).
#include "store/app_store.h"

#include "store/stored_settings.h"

#include "platform/power_off_monitor.h"
#include "platform/user_defaults.h"
#include "store/station_sign_in_tracker.h"

#include <QSet>

#include <functional>

namespace qbk {

namespace {

// The rooms a flexible room session may hold: the office's active rooms.
QSet<QString> activeRoomIds(const AppStore &store)
{
    QSet<QString> ids;
    for (const Room &room : store.activeRooms())
        ids.insert(room.id);
    return ids;
}

} // namespace

void AppStore::beginFlexibleRoomSession(const std::optional<QString> &memberId)
{
    FlexibleRoomSession candidate;
    if (m_state.role() == DeviceRole::shared)
        candidate.signedInMemberId = memberId;
    if (candidate != m_flexibleRoomSession)
        setFlexibleRoomSession(candidate);
}

void AppStore::clearFlexibleRoomSession()
{
    if (!m_flexibleRoomSession.isEmpty())
        setFlexibleRoomSession(FlexibleRoomSession{});
}

void AppStore::reconcileFlexibleRoomSession()
{
    FlexibleRoomSession session;
    if (m_state.role() == DeviceRole::shared) {
        session = m_flexibleRoomSession;
        session.reconcile(m_state.device() ? m_state.device()->signedInMemberId : std::nullopt, activeRoomIds(*this));
    }
    if (session != m_flexibleRoomSession)
        setFlexibleRoomSession(session);
}

void AppStore::confirmFlexibleRoom(const QString &roomId)
{
    if (m_state.role() != DeviceRole::shared)
        return;
    const QSet<QString> roomIds = activeRoomIds(*this);
    FlexibleRoomSession session = m_flexibleRoomSession;
    const std::optional<QString> signedIn = m_state.device() ? m_state.device()->signedInMemberId : std::nullopt;
    session.reconcile(signedIn, roomIds);
    if (!signedIn || !roomIds.contains(roomId))
        return;
    Batch batch(this);
    setFlexibleRoomSession(FlexibleRoomSession{session.signedInMemberId, roomId});
    StoredSettings::lastUsedRoomId.write(*m_defaults, roomId);
    setLastError(std::nullopt);
}

void AppStore::handleWillPowerOff()
{
    QPointer<PowerOffMonitor> monitor(m_services.powerOff);
    m_stationSignIn->signOutBounded([monitor] {
        if (monitor)
            monitor->powerOffHandled();
    });
}

void AppStore::prepareToQuit(bool loginSessionClosing, std::function<void()> mayQuit)
{
    if (!loginSessionClosing) {
        mayQuit();
        return;
    }
    m_stationSignIn->signOutBounded(std::move(mayQuit));
}

} // namespace qbk
