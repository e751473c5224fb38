#pragma once

#include <QString>

#include <optional>

namespace qbk {

// A room of the office; identified by `id`.
struct Room {
    QString id;
    QString name;
    std::optional<QString> beaconUuid; // decoded only
    std::optional<bool> active; // absent counts as active

    bool operator==(const Room &) const = default;

    bool isActive() const { return active.value_or(true); }
};

} // namespace qbk
