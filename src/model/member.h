#pragma once

#include "model/member_status.h"

#include <QString>

#include <optional>

namespace qbk {

// A member's choice for desktop notifications.
struct DesktopAlerts {
    std::optional<bool> enabled; // absent reads as on
    std::optional<QString> sound;

    bool operator==(const DesktopAlerts &) const = default;
};

// A staff member; identified by `id`. Timestamps are kept as received.
struct Member {
    QString id;
    QString name;
    QString department; // department key
    std::optional<QString> color; // "#RRGGBB"
    // A raw MemberStatus value; any other text is kept unchanged.
    std::optional<QString> status;
    std::optional<bool> active; // absent counts as active
    std::optional<bool> onShift; // absent counts as on shift
    std::optional<QString> cooldownUntil;
    std::optional<QString> offShiftReason;
    std::optional<QString> registeredAt;
    std::optional<bool> isAdmin;
    std::optional<DesktopAlerts> desktopAlerts;

    bool operator==(const Member &) const = default;

    bool isActive() const { return active.value_or(true); }
    bool isOnShift() const { return onShift.value_or(true); }
    // The status as an enumeration, when it is one of the raw values.
    std::optional<MemberStatus> memberStatus() const
    {
        return status ? memberStatusFromRawValue(*status) : std::nullopt;
    }
};

} // namespace qbk
