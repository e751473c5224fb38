#pragma once

// The door through which tests and the gallery put the update service into
// a state of their choosing, without a feed or a download behind it.
#include "update/desktop_update_service.h"

namespace qbk {

struct DesktopUpdateServiceTestAccess {
    static void setState(DesktopUpdateService &service, const DesktopUpdateService::State &state)
    {
        service.setState(state);
    }
    static void setHasUnseenUpdate(DesktopUpdateService &service, bool value) { service.setHasUnseenUpdate(value); }
};

} // namespace qbk
