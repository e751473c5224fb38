// The flexible room session of a shared workstation, and the station
// sign-out at power-off and logout (StationSignInTracker signs out).
#include "store/app_store_p.h"

#include "store/stored_settings.h"

#include "platform/power_off_monitor.h"
#include "platform/user_defaults.h"
#include "store/office_queries.h"
#include "store/station_sign_in_tracker.h"

#include <QSet>

#include <functional>

namespace qbk {

namespace {

// The rooms a flexible room session may hold: the office's active rooms.
QSet<QString> activeRoomIds(const OfficeState &state)
{
    QSet<QString> ids;
    for (const Room &room : queries::activeRooms(state))
        ids.insert(room.id);
    return ids;
}

} // namespace

// The candidate starts without a room, so a new sign-in drops a room confirmed earlier. For a role
// other than shared it stays empty, which clears any session left over.
void AppStorePrivate::beginFlexibleRoomSession(const std::optional<QString> &memberId)
{
    FlexibleRoomSession candidate;
    if (m_state.role() == DeviceRole::shared)
        candidate.signedInMemberId = memberId;
    if (candidate != m_flexibleRoomSession)
        setFlexibleRoomSession(candidate);
}

void AppStorePrivate::clearFlexibleRoomSession()
{
    if (!m_flexibleRoomSession.isEmpty())
        setFlexibleRoomSession(FlexibleRoomSession{});
}

// Reads the role, the device and the rooms from the state, so callers set those first. Any role
// but shared ends with an empty session.
void AppStorePrivate::reconcileFlexibleRoomSession()
{
    FlexibleRoomSession session;
    if (m_state.role() == DeviceRole::shared) {
        session = m_flexibleRoomSession;
        session.reconcile(m_state.device() ? m_state.device()->signedInMemberId : std::nullopt, activeRoomIds(m_state));
    }
    if (session != m_flexibleRoomSession)
        setFlexibleRoomSession(session);
}

void AppStore::confirmFlexibleRoom(const QString &roomId)
{
    Q_D(AppStore);
    if (d->m_state.role() != DeviceRole::shared)
        return;
    const QSet<QString> roomIds = activeRoomIds(d->m_state);
    FlexibleRoomSession session = d->m_flexibleRoomSession;
    const std::optional<Device> &device = d->m_state.device();
    const std::optional<QString> signedIn = device ? device->signedInMemberId : std::nullopt;
    session.reconcile(signedIn, roomIds);
    // With active rooms A and B, confirming C returns here, as does a confirmation with nobody
    // signed in: the session, the stored last room and the last error stay as they were.
    if (!signedIn || !roomIds.contains(roomId))
        return;
    AppStorePrivate::Batch batch(d);
    d->setFlexibleRoomSession(FlexibleRoomSession{session.signedInMemberId, roomId});
    StoredSettings::lastUsedRoomId.write(*d->m_defaults, roomId);
    d->setLastError(std::nullopt);
}

void AppStorePrivate::handleWillPowerOff()
{
    // The monitor may be gone by the time the callback runs, so it holds a guarded pointer and
    // then does nothing.
    QPointer<PowerOffMonitor> monitor(m_services.powerOff);
    m_stationSignIn->signOutBounded([monitor] {
        if (monitor)
            monitor->powerOffHandled();
    });
}

// An ordinary quit calls mayQuit before this function returns; when the login session is closing,
// the callback is handed to the bounded station sign-out instead.
void AppStore::prepareToQuit(bool loginSessionClosing, std::function<void()> mayQuit)
{
    if (!loginSessionClosing) {
        mayQuit();
        return;
    }
    d_func()->m_stationSignIn->signOutBounded(std::move(mayQuit));
}

} // namespace qbk
