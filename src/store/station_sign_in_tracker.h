#pragma once

#include "model/device.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace qbk {

class APIClient;
class Clock;
class UserDefaults;

// The station sign-in of a room computer or shared workstation: where a
// sign-in began is recorded (StationSignInScope), a sign-in found out of
// that scope is dropped and signed out at the service, and at power-off or
// logout the member is signed out with a bounded wait. The store owns one.
// Main thread.
class StationSignInTracker : public QObject {
public:
    // What the tracker needs of its owner; each runs synchronously.
    struct Hooks {
        // The device as the store holds it.
        std::function<const std::optional<Device> &()> device;
        // The session's REST client (none while unpaired).
        std::function<std::shared_ptr<APIClient>()> client;
        // The flexible room session goes with the sign-in record.
        std::function<void()> clearFlexibleRoomSession;
        // The sign-in left its scope: the store drops the member at once
        // (device, flexible room session, record, derived state).
        std::function<void()> endStationSession;
        // The bounded sign-out is over: the store drops the signed-in member.
        std::function<void()> signedOut;
    };

    StationSignInTracker(UserDefaults *defaults, Clock *clock, Hooks hooks);

    // A member signed in here now: records this boot and login session.
    void recordSignIn();
    // Forgets the record.
    void clearRecord();
    // Checks the device's sign-in against its record: nothing to keep
    // clears the record, a sign-in out of scope ends and the service is
    // asked, once at a time, to follow.
    void reconcile();
    // The sign-out of power-off and logout: the record goes at once, and a
    // station member signed in here is signed out at the service; `done`
    // runs once it has answered or its wait is over (at once when nobody is
    // to sign out). A second request joins the running one.
    void signOutBounded(std::function<void()> done);

private:
    UserDefaults *m_defaults;
    Clock *m_clock;
    Hooks m_hooks;
    bool m_outOfScopeSignOutInFlight = false;
};

} // namespace qbk
