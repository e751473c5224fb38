#pragma once

#include "model/desktop_release.h"
#include "model/device.h"
#include "model/member.h"
#include "model/office.h"
#include "model/room.h"
#include "model/signal.h"
#include "model/signal_type.h"

#include <QList>

#include <optional>

namespace qbk {

// The whole office state as the service sends it (GET state and the
// socket's snapshot frame). Has no equality.
struct StateSnapshot {
    Office office;
    QList<Member> members;
    QList<Room> rooms;
    QList<SignalType> signalTypes;
    QList<Signal> signals; // all of them; the store keeps the active ones
    Device device;
    std::optional<DesktopRelease> desktopRelease;
};

} // namespace qbk
