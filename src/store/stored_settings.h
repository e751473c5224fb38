#pragma once

// Every setting the client keeps in the user defaults: one row each, its
// key, its type and the value read while it was never set. The store, the
// desktop defaults, the station sign-in record and the composer read and
// write them through this table only.
#include "platform/user_defaults.h"

#include <QString>

#include <optional>

namespace qbk {

template <class T>
struct StoredSetting {
    QString key;
    T fallback{};

    T read(const UserDefaults &defaults) const;
    void write(UserDefaults &defaults, const T &value) const { defaults.setValue(key, value); }
    bool isSet(const UserDefaults &defaults) const { return defaults.contains(key); }
};

template <>
inline bool StoredSetting<bool>::read(const UserDefaults &defaults) const
{
    return defaults.boolean(key, fallback);
}

template <>
inline double StoredSetting<double>::read(const UserDefaults &defaults) const
{
    return defaults.number(key, fallback);
}

template <>
inline QString StoredSetting<QString>::read(const UserDefaults &defaults) const
{
    return defaults.contains(key) ? defaults.string(key) : fallback;
}

namespace StoredSettings {
// The service address the pairing was made with.
inline const StoredSetting<QString> serverURL{QStringLiteral("serverURL"), {}};
// The pairing's role, as its raw value ("room", "member", "shared").
inline const StoredSetting<QString> deviceRole{QStringLiteral("deviceRole"), {}};
// Cleared at unpairing and never read.
inline const StoredSetting<bool> beaconEnabled{QStringLiteral("beaconEnabled"), false};
inline const StoredSetting<bool> launchAtLogin{QStringLiteral("launchAtLogin"), false};
inline const StoredSetting<bool> openAsWindow{QStringLiteral("openAsWindow"), false};
// The one-time desktop defaults were applied.
inline const StoredSetting<bool> didApplyDesktopDefaults{QStringLiteral("didApplyDesktopDefaultsV1"), false};
// The scope of the station sign-in record.
inline const StoredSetting<double> stationSignInBootTime{QStringLiteral("stationSignInBootTime"), 0.0};
inline const StoredSetting<QString> stationSignInAuditSessionId{QStringLiteral("stationSignInAuditSessionId"), {}};
// The room last chosen on a shared workstation, and the room the composer
// last sent from when no room is its own.
inline const StoredSetting<QString> lastUsedRoomId{QStringLiteral("lastUsedRoomId"), {}};
// The composer's last choices where no room is its own: the signal type's
// id and the recipients (as RecipientTarget encodes them).
inline const StoredSetting<QString> lastSendTypeId{QStringLiteral("lastSendTypeId"), {}};
inline const StoredSetting<QString> lastSendRecipient{QStringLiteral("lastSendRecipient"), {}};
// The composer's last choices on a screen of its own room, per scope: the
// signed-in member's ("roomSendDefaults.member.<id>") or the room's own
// ("roomSendDefaults.autonomous").
inline QString roomSendDefaultsScope(const std::optional<QString> &signedInMemberId)
{
    return signedInMemberId ? QStringLiteral("roomSendDefaults.member.") + *signedInMemberId
                            : QStringLiteral("roomSendDefaults.autonomous");
}
// One choice of a scope: "<scope>.typeId" and "<scope>.recipient". The
// member id is the service's: the key stays one flat key whatever it holds
// (the user defaults never read "/" or "\" as a group).
inline StoredSetting<QString> roomSendTypeId(const QString &scope) { return {scope + QStringLiteral(".typeId"), {}}; }
inline StoredSetting<QString> roomSendRecipient(const QString &scope)
{
    return {scope + QStringLiteral(".recipient"), {}};
}
} // namespace StoredSettings

} // namespace qbk
