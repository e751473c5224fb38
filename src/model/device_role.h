#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace qbk {

// The role of a paired computer. Travels in JSON as its raw value.
enum class DeviceRole {
    room, // "room": a room computer
    member, // "member": a member's own computer
    shared, // "shared": a shared flexible workstation
};

// The raw value ("room", "member", "shared").
QString rawValue(DeviceRole role);
// Exact, case-sensitive match of a raw value; anything else gives no value.
std::optional<DeviceRole> deviceRoleFromRawValue(QStringView raw);

// Hashes by case, for QHash and QSet keys.
constexpr size_t qHash(DeviceRole value, size_t seed = 0) noexcept { return size_t(value) ^ seed; }

} // namespace qbk
