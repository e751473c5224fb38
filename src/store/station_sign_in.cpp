/*
 * Decides whether a stored station sign-in still holds, by comparing the boot time and login
 * session saved at sign-in with the current ones. The decision functions only compute an answer
 * from their arguments; acting on it is left to the caller.
 */
#include "store/station_sign_in.h"

#include "platform/machine_info.h"
#include "platform/user_defaults.h"
#include "store/stored_settings.h"

#include <cmath>

namespace qbk {

namespace {
const QString &kBootTimeKey = StoredSettings::stationSignInBootTime.key;
const QString &kSessionKey = StoredSettings::stationSignInAuditSessionId.key;
} // namespace

StationSignInScope StationSignInScope::current() { return {qbk::bootTime(), qbk::loginSessionId()}; }

StationSignInScope StationSignInScope::load(const UserDefaults &defaults)
{
    return {defaults.number(kBootTimeKey, 0.0), defaults.string(kSessionKey)};
}

void StationSignInScope::save(UserDefaults &defaults) const
{
    defaults.setValue(kBootTimeKey, bootTime);
    defaults.setValue(kSessionKey, loginSession);
}

// Saves a default scope; its boot time of 0 fails the stored.bootTime > 0 test, so a cleared
// record is never in scope.
void StationSignInScope::clear(UserDefaults &defaults) { StationSignInScope{}.save(defaults); }

// The boot times may differ either way: 1000 against 1004.5 is within the tolerance of 5, 1000
// against 1006 is not.
bool isStationSignInInScope(const StationSignInScope &stored, const StationSignInScope &now)
{
    // A NaN from a damaged record fails every comparison below, as it should.
    return stored.bootTime > 0 && std::fabs(now.bootTime - stored.bootTime) <= StationSignInScope::bootTimeTolerance
        && !stored.loginSession.isEmpty() && !now.loginSession.isEmpty() && stored.loginSession == now.loginSession;
}

StationSignInDecision decideStationSignIn(const std::optional<Device> &device, const StationSignInScope &stored,
                                          const StationSignInScope &now)
{
    // Tested before the scopes, so a device bound to a member gives Clear even when the record is
    // out of scope.
    if (!device || device->memberId || !device->signedInMemberId)
        return StationSignInDecision::Clear;
    return isStationSignInInScope(stored, now) ? StationSignInDecision::Keep : StationSignInDecision::SignOut;
}

} // namespace qbk
