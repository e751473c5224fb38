#include "store/station_sign_in_tracker.h"

#include "server/api_client.h"
#include "store/device_session.h"
#include "store/office_state.h"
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
// the answer. The client is the one the session held when it began; the
// flag clears only while the tracker lives.
QCoro::Task<> signOutOutOfScope(QPointer<StationSignInTracker> tracker, std::shared_ptr<APIClient> client,
                                bool *inFlight)
{
    if (client) {
        QCoro::Task<ApiResult<EmptyResponse>> call = client->signOutDevice();
        co_await std::move(call); // a failure changes nothing
    }
    if (tracker)
        *inFlight = false;
}

} // namespace

StationSignInTracker::StationSignInTracker(UserDefaults *defaults, Clock *clock, const OfficeState &state,
                                           const DeviceSession &session, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock), m_state(state), m_session(session)
{ }

void StationSignInTracker::recordSignIn() { StationSignInScope::current().save(*m_defaults); }

void StationSignInTracker::clearRecord() { StationSignInScope::clear(*m_defaults); }

void StationSignInTracker::reconcile()
{
    const StationSignInDecision decision
        = decideStationSignIn(m_state.device(), StationSignInScope::load(*m_defaults), StationSignInScope::current());
    if (decision == StationSignInDecision::Keep)
        return;
    clearRecord();
    if (decision == StationSignInDecision::Clear) {
        Q_EMIT recordDropped();
        return;
    }

    // Out of scope: another boot or another login session. The member is
    // dropped here at once and the service is asked, once, to follow.
    Q_EMIT sessionLeftScope();
    if (m_outOfScopeSignOutInFlight)
        return;
    m_outOfScopeSignOutInFlight = true;
    signOutOutOfScope(QPointer<StationSignInTracker>(this), m_session.client(), &m_outOfScopeSignOutInFlight);
}

void StationSignInTracker::signOutBounded(std::function<void()> done)
{
    clearRecord();
    Q_EMIT recordDropped();
    std::shared_ptr<APIClient> client = m_session.client();
    const std::optional<Device> &device = m_state.device();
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
        Q_EMIT signedOut();
        done();
    });
    signOut->start();
}

} // namespace qbk
