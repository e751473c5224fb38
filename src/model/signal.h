#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <optional>

namespace qbk {

// The status values of a signal. A signal is active (open) while it is
// waiting or acknowledged; any other text is kept but never active.
namespace SignalStatus {
inline constexpr QLatin1StringView waiting{"waiting"};
inline constexpr QLatin1StringView acknowledged{"acknowledged"};
inline constexpr QLatin1StringView done{"done"};
inline constexpr QLatin1StringView canceled{"canceled"};
inline constexpr QLatin1StringView expired{"expired"};
} // namespace SignalStatus

// True for "waiting" and "acknowledged" (exact, case-sensitive).
bool isActiveSignalStatus(const QString &status);

// A signal; identified by `id`. Timestamps are kept as received.
struct Signal {
    QString id;
    QString roomId;
    std::optional<QString> requesterId;
    std::optional<QString> providerId;
    std::optional<QList<QString>> providerIds; // a combined call
    std::optional<QString> toDepartment;
    QString typeId;
    std::optional<QString> note;
    QString status;
    QString createdAt;
    std::optional<QString> acknowledgedAt;
    std::optional<QString> acknowledgedBy;
    std::optional<QString> clearedAt;
    std::optional<QString> clearedBy;

    bool operator==(const Signal &) const = default;

    bool isActive() const { return isActiveSignalStatus(status); }

    // Whether this open signal concerns member `toMemberId`. The caller says
    // whether that member is on shift and whether it is a provider; those
    // only matter for a signal that names no provider. A member's own
    // signal never concerns them, and an acknowledged signal concerns only
    // the member who acknowledged it. `toDepartment` plays no part.
    bool isRelevant(const QString &toMemberId, bool onShift, bool isProvider) const;
};

} // namespace qbk
