#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace qbk {

// The signed-in member of a shared workstation and the room that member
// confirmed. Compared field by field.
struct FlexibleRoomSession {
    std::optional<QString> signedInMemberId;
    std::optional<QString> confirmedRoomId;

    // Brings the session in line with the member now signed in and the rooms
    // that may still be chosen: a different (or no) member drops the room; a
    // room that is no longer valid is dropped.
    void reconcile(const std::optional<QString> &memberId, const QSet<QString> &validRoomIds)
    {
        if (memberId != signedInMemberId) {
            signedInMemberId = memberId;
            confirmedRoomId.reset();
        }
        if (!memberId)
            confirmedRoomId.reset();
        if (confirmedRoomId && !validRoomIds.contains(*confirmedRoomId))
            confirmedRoomId.reset();
    }

    bool isEmpty() const { return !signedInMemberId && !confirmedRoomId; }

    friend bool operator==(const FlexibleRoomSession &, const FlexibleRoomSession &) = default;
};

} // namespace qbk
