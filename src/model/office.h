#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qbk {

// Beacon settings of the office (decoded only; nothing acts on them).
struct BLESettings {
    std::optional<QString> autoClearAction;
    std::optional<qint64> rssiThreshold;
    std::optional<qint64> dwellSeconds;

    bool operator==(const BLESettings &) const = default;
};

// Office-wide settings.
struct OfficeSettings {
    std::optional<qint64> autoExpireMinutes;
    // Only an explicit false forbids addressing any available provider.
    std::optional<bool> allowAnyProvider;
    std::optional<BLESettings> ble;
    // A room computer supports station sign-in only when this is true.
    std::optional<bool> requireSignedInSender;

    bool operator==(const OfficeSettings &) const = default;
};

// A department of the office, identified by its key ("provider" holds the
// providers).
struct OfficeDepartment {
    QString key;
    QString label;
    std::optional<QString> labelPlural;
    std::optional<qint64> onShiftCap;

    bool operator==(const OfficeDepartment &) const = default;
};

struct Office {
    QString id;
    QString name;
    std::optional<QString> slug;
    // Kind of practice; see normalizedVertical().
    std::optional<QString> vertical;
    std::optional<OfficeSettings> settings;
    // Absent means none.
    std::optional<QList<OfficeDepartment>> departments;

    bool operator==(const Office &) const = default;
};

} // namespace qbk
