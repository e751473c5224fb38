#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qbk {

// A kind of signal the office uses; identified by `id`.
struct SignalType {
    QString id;
    QString key; // stable key, used for label keys
    QString label; // display name
    QString color; // "#RRGGBB"
    qint64 priority = 0; // higher goes first in the queue
    std::optional<qint64> sortOrder; // absent counts as 0
    // Departments whose members may send it; absent or empty means anyone.
    std::optional<QList<QString>> senderDepartments;
    std::optional<QString> targetDepartment;
    std::optional<bool> active; // absent counts as active

    bool operator==(const SignalType &) const = default;

    bool isActive() const { return active.value_or(true); }
};

} // namespace qbk
