/*
 * Turns an approved poll into the redeem answer; room and member are passed on even when absent.
 */
#include "model/response_bodies.h"

namespace qbk {

std::optional<PairRedeemResponse> PairRequestPoll::approvedResponse() const
{
    if (status != QLatin1StringView("approved") || !deviceToken || !device || !office || !role)
        return std::nullopt;
    return PairRedeemResponse{*deviceToken, *device, *office, *role, room, member};
}

} // namespace qbk
