/*
 * Decides whether a signal is open and which members it concerns, ruling a member out step by
 * step: closed signal, own signal, addressee, then acknowledger.
 */
#include "model/signal.h"

namespace qbk {

bool isActiveSignalStatus(const QString &status)
{
    return status == SignalStatus::waiting || status == SignalStatus::acknowledged;
}

bool Signal::isRelevant(const QString &toMemberId, bool onShift, bool isProvider) const
{
    if (!isActive())
        return false;
    if (requesterId && *requesterId == toMemberId)
        return false;
    // A present list outranks `providerId`, and an empty one concerns nobody.
    if (providerIds) {
        if (!providerIds->contains(toMemberId))
            return false;
    } else if (providerId) {
        if (*providerId != toMemberId)
            return false;
    } else if (!(onShift && isProvider)) {
        return false;
    }
    // With no acknowledger on record, every addressee still counts.
    if (status == SignalStatus::acknowledged && acknowledgedBy)
        return *acknowledgedBy == toMemberId;
    return true;
}

} // namespace qbk
