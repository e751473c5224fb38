#pragma once

#include <QObject>

#include <functional>

namespace qbk {

class Clock;
class DeviceSession;
class OfficeState;
class UserDefaults;

// The station sign-in of a room computer or shared workstation: where a
// sign-in began is recorded (StationSignInScope), a sign-in found out of
// that scope is dropped and signed out at the service, and at power-off or
// logout the member is signed out with a bounded wait. It reads the device
// from the office state and the REST client from the session, and tells
// its owner (the store) with signals. Main thread.
class StationSignInTracker : public QObject {
    Q_OBJECT
public:
    // `state` and `session` must outlive the tracker.
    StationSignInTracker(UserDefaults *defaults, Clock *clock, const OfficeState &state, const DeviceSession &session,
                         QObject *parent = nullptr);

    // A member signed in here now: records this boot and login session.
    void recordSignIn();
    // Forgets the record.
    void clearRecord();
    // Checks the device's sign-in against its record: nothing to keep
    // clears the record (recordDropped()), a sign-in out of scope clears it
    // too and ends (sessionLeftScope()), and the service is asked, once at
    // a time, to follow.
    void reconcile();
    // The sign-out of power-off and logout: the record goes at once
    // (recordDropped()), and a station member signed in here is signed out
    // at the service (signedOut() once it has answered or its wait is over);
    // `done` runs after that, or at once when nobody is to sign out. A
    // second request joins the running one.
    void signOutBounded(std::function<void()> done);

Q_SIGNALS:
    // The record is gone with no station member to keep it for: the
    // flexible room session goes with it.
    void recordDropped();
    // The sign-in left its scope (another boot or login session) and its
    // record is gone: the member is to be dropped here at once.
    void sessionLeftScope();
    // The bounded sign-out is over: the signed-in member is to be dropped.
    void signedOut();

private:
    UserDefaults *m_defaults;
    Clock *m_clock;
    const OfficeState &m_state;
    const DeviceSession &m_session;
    bool m_outOfScopeSignOutInFlight = false;
};

} // namespace qbk
