#include "store/station_sign_in_tracker.h"

#include "server/api_client.h"
#include "store/power_off_sign_out.h"
#include "store/station_sign_in.h"

#include <QPointer>

namespace qbk {

namespace {

// The sign-out request of the power-off; its answer does not matter.
QCoro::Task<> signOutIgnoringAnswer(std::shared_ptr<APIClient> client)
{
    QCoro::Task<ApiResult<EmptyResponse>> call = client->signOutDevice();
    co_await std::move(call);
}

// The sign-out of a sign-in that left its scope: one at a time, whatever
// the answer. The client is the one the store held when it began; `done`
// runs only while the tracker lives.
QCoro::Task<> signOutOutOfScope(QPointer<StationSignInTracker> tracker, std::shared_ptr<APIClient> client,
                                std::function<void()> done)
{
    if (client) {
        QCoro::Task<ApiResult<EmptyResponse>> call = client->signOutDevice();
        co_await std::move(call); // a failure changes nothing
    }
    if (tracker)
        done();
}

} // namespace

StationSignInTracker::StationSignInTracker(UserDefaults *defaults, Clock *clock, Hooks hooks)
    : m_defaults(defaults), m_clock(clock), m_hooks(std::move(hooks))
{ }

void StationSignInTracker::recordSignIn() { StationSignInScope::current().save(*m_defaults); }

void StationSignInTracker::clearRecord() { StationSignInScope::clear(*m_defaults); }

void StationSignInTracker::reconcile()
{
    const StationSignInDecision decision
        = decideStationSignIn(m_hooks.device(), StationSignInScope::load(*m_defaults), StationSignInScope::current());
    if (decision == StationSignInDecision::Keep)
        return;
    if (decision == StationSignInDecision::Clear) {
        clearRecord();
        m_hooks.clearFlexibleRoomSession();
        return;
    }

    // Out of scope: another boot or another login session. The member is
    // dropped here at once and the service is asked, once, to follow.
    m_hooks.endStationSession();
    if (m_outOfScopeSignOutInFlight)
        return;
    m_outOfScopeSignOutInFlight = true;
    signOutOutOfScope(QPointer<StationSignInTracker>(this), m_hooks.client(),
                      [this] { m_outOfScopeSignOutInFlight = false; });
}

void StationSignInTracker::signOutBounded(std::function<void()> done)
{
    clearRecord();
    m_hooks.clearFlexibleRoomSession();
    std::shared_ptr<APIClient> client = m_hooks.client();
    const std::optional<Device> &device = m_hooks.device();
    if (!device || device->memberId || !device->signedInMemberId || !client) {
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
        m_hooks.signedOut();
        done();
    });
    signOut->start();
}

} // namespace qbk
