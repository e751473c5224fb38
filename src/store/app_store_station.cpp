// Station sign-in: its scope (one boot, one login session), the flexible
// room session of a shared workstation, and the sign-out at power-off.
#include "store/app_store.h"

#include "store/stored_settings.h"

#include "platform/power_off_monitor.h"
#include "platform/user_defaults.h"
#include "server/api_client.h"
#include "store/power_off_sign_out.h"
#include "store/station_sign_in.h"

#include <QSet>

#include <functional>

namespace qbk {

namespace {


// The sign-out request of the power-off; its answer does not matter.
QCoro::Task<> signOutIgnoringAnswer(std::shared_ptr<APIClient> client)
{
    QCoro::Task<ApiResult<EmptyResponse>> call = client->signOutDevice();
    co_await std::move(call);
}

// The sign-out of a sign-in that left its scope: one at a time, whatever
// the answer. The client is the one the store held when it began.
QCoro::Task<> signOutOutOfScope(QPointer<AppStore> store, std::shared_ptr<APIClient> client, std::function<void()> done)
{
    if (client) {
        QCoro::Task<ApiResult<EmptyResponse>> call = client->signOutDevice();
        co_await std::move(call); // a failure changes nothing
    }
    if (store)
        done();
}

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

void AppStore::reconcileStationSignIn()
{
    const StationSignInDecision decision
        = decideStationSignIn(m_state.device(), StationSignInScope::load(*m_defaults), StationSignInScope::current());
    if (decision == StationSignInDecision::Keep)
        return;
    if (decision == StationSignInDecision::Clear) {
        Batch batch(this);
        clearStationSignInRecord();
        clearFlexibleRoomSession();
        return;
    }

    // Out of scope: another boot or another login session. The member is
    // dropped here at once and the service is asked, once, to follow.
    endStationSession();
    if (m_loginScopeSignOutInFlight)
        return;
    m_loginScopeSignOutInFlight = true;
    signOutOutOfScope(QPointer<AppStore>(this), m_apiClient, [this] { m_loginScopeSignOutInFlight = false; });
}

void AppStore::handleWillPowerOff()
{
    QPointer<PowerOffMonitor> monitor(m_services.powerOff);
    signOutStationMemberBounded([monitor] {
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
    signOutStationMemberBounded(std::move(mayQuit));
}

void AppStore::signOutStationMemberBounded(std::function<void()> done)
{
    {
        Batch batch(this);
        clearStationSignInRecord();
        clearFlexibleRoomSession();
    }
    std::shared_ptr<APIClient> client = m_apiClient;
    if (!m_state.device() || m_state.device()->memberId || !m_state.device()->signedInMemberId || !client) {
        done();
        return;
    }
    // One sign-out at a time; a second request (a repeated power-off
    // announcement, a logout during power-off) joins the running one.
    for (auto *running : findChildren<PowerOffSignOut *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!running->isFinished()) {
            connect(running, &PowerOffSignOut::finished, this, [done](bool) { done(); });
            return;
        }
    }

    // The request runs while the main thread goes on; the power-off or the
    // quit waits until it has answered or 2 s have passed, whichever comes
    // first.
    auto *signOut = new PowerOffSignOut([client] { return signOutIgnoringAnswer(client); }, m_clock, this);
    connect(signOut, &PowerOffSignOut::finished, this, [this, signOut, done](bool) {
        signOut->deleteLater();
        {
            Batch batch(this);
            dropSignedInMember();
            refreshDerivedState();
        }
        done();
    });
    signOut->start();
}

} // namespace qbk
