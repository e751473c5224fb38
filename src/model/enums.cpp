/*
 * Converts DeviceRole and MemberStatus to and from their fixed lower-case words, each direction
 * spelled out by hand, so a new case needs a line in both functions of its enum and, for
 * MemberStatus, in the list of all statuses.
 */
#include "model/device_role.h"
#include "model/member_status.h"

namespace qbk {

QString rawValue(DeviceRole role)
{
    switch (role) {
    case DeviceRole::room: return QStringLiteral("room");
    case DeviceRole::member: return QStringLiteral("member");
    case DeviceRole::shared: return QStringLiteral("shared");
    }
    // Reached only by a value outside the declared cases, such as one made by a cast. The null
    // string returned then matches no raw value, so it does not convert back.
    return {};
}

std::optional<DeviceRole> deviceRoleFromRawValue(QStringView raw)
{
    if (raw == u"room")
        return DeviceRole::room;
    if (raw == u"member")
        return DeviceRole::member;
    if (raw == u"shared")
        return DeviceRole::shared;
    return std::nullopt;
}

QList<MemberStatus> allMemberStatuses() { return {MemberStatus::available, MemberStatus::busy, MemberStatus::dnd}; }

QString rawValue(MemberStatus status)
{
    switch (status) {
    case MemberStatus::available: return QStringLiteral("available");
    case MemberStatus::busy: return QStringLiteral("busy");
    case MemberStatus::dnd: return QStringLiteral("dnd");
    }
    return {};
}

std::optional<MemberStatus> memberStatusFromRawValue(QStringView raw)
{
    if (raw == u"available")
        return MemberStatus::available;
    if (raw == u"busy")
        return MemberStatus::busy;
    if (raw == u"dnd")
        return MemberStatus::dnd;
    return std::nullopt;
}

} // namespace qbk
