#pragma once

#include "model/device.h"

#include <QString>

#include <optional>

namespace qbk {

class UserDefaults;

// A station sign-in belongs to one boot of the computer and one login
// session of its user. The record of where it began is kept in the user
// defaults and compared with where the client runs now.
struct StationSignInScope {
    double bootTime = 0; // seconds since 1970; 0: unknown
    QString loginSession; // compared for equality only; empty: unknown

    static constexpr double bootTimeTolerance = 5.0; // seconds

    // Where this process runs now (kernel boot time, login session).
    static StationSignInScope current();

    // The stored record ("stationSignInBootTime", "stationSignInAuditSessionId").
    static StationSignInScope load(const UserDefaults &defaults);
    void save(UserDefaults &defaults) const;
    static void clear(UserDefaults &defaults); // writes 0.0 and ""

    bool operator==(const StationSignInScope &) const = default;
};

// Whether a sign-in recorded as `stored` still holds where `now` runs: both
// boot times known and at most 5 s apart, both sessions known and equal.
bool isStationSignInInScope(const StationSignInScope &stored, const StationSignInScope &now);

enum class StationSignInDecision {
    Clear, // nothing to keep: the device is bound to a member, or nobody is signed in
    Keep, // the sign-in is in scope; nothing changes
    SignOut, // out of scope: drop it locally and ask the service to sign out
};

StationSignInDecision decideStationSignIn(const std::optional<Device> &device, const StationSignInScope &stored,
                                          const StationSignInScope &now);

} // namespace qbk
