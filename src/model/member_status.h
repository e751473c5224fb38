#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace qbk {

// A member's availability, in menu order. `Member::status` stays a plain
// string; this enumeration is what the status request carries.
enum class MemberStatus {
    available, // "available"
    busy, // "busy"
    dnd, // "dnd"
};

// The three statuses in menu order.
QList<MemberStatus> allMemberStatuses();
// The raw value ("available", "busy", "dnd").
QString rawValue(MemberStatus status);
// Exact, case-sensitive match of a raw value; anything else gives no value.
std::optional<MemberStatus> memberStatusFromRawValue(QStringView raw);

// Hashes by case, for QHash and QSet keys.
constexpr size_t qHash(MemberStatus value, size_t seed = 0) noexcept { return size_t(value) ^ seed; }

} // namespace qbk
