#pragma once

// The settings the store keeps in the user defaults: one row each, its key,
// its type and the value read while it was never set.
#include "platform/user_defaults.h"

#include <QString>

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
// The room last chosen on a shared workstation.
inline const StoredSetting<QString> lastUsedRoomId{QStringLiteral("lastUsedRoomId"), {}};
} // namespace StoredSettings

} // namespace qbk
