#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace qbk {

// Decoded only: desktop alerts follow the member's settings instead.
struct EscalationSettings {
    std::optional<bool> enabled;
    std::optional<qint64> afterMinutes;
    std::optional<QString> notifyMemberId;

    bool operator==(const EscalationSettings &) const = default;
};

// Decoded only.
struct PerTypeSettings {
    std::optional<bool> enabled;
    std::optional<QString> sound;
    std::optional<QString> tone;

    bool operator==(const PerTypeSettings &) const = default;
};

// Decoded only.
struct NotificationSettings {
    std::optional<bool> enabled;
    std::optional<QString> sound;
    std::optional<QString> tone;
    std::optional<bool> showNote;
    std::optional<qint64> repeatAfterMinutes;
    std::optional<bool> quiet;
    std::optional<EscalationSettings> escalation;
    std::optional<QMap<QString, PerTypeSettings>> perType; // by signal type

    bool operator==(const NotificationSettings &) const = default;
};

// This computer as the service knows it.
struct Device {
    QString id;
    QString kind;
    std::optional<QString> name;
    std::optional<QString> memberId; // a member computer's member
    std::optional<QString> roomId; // a room computer's room
    std::optional<QString> signedInMemberId; // signed in by QR code
    std::optional<NotificationSettings> notificationSettings;
    std::optional<QString> lastSeenAt;

    bool operator==(const Device &) const = default;
};

} // namespace qbk
