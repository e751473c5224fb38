/*
 * Decides which screen fits the pairing and role, and builds the widget for a role. While unpaired
 * the role is ignored, so a role view is needed just for a paired computer.
 */
#include "shell/role_content.h"

#include "views/provider_mode_view.h"
#include "views/room_mode_view.h"
#include "views/shared_mode_view.h"

namespace qbk {

ScreenRoute screenRoute(bool paired, DeviceRole role)
{
    if (!paired)
        return ScreenRoute::pairing;
    switch (role) {
    case DeviceRole::member:
        return ScreenRoute::member;
    case DeviceRole::shared:
        return ScreenRoute::shared;
    case DeviceRole::room:
        // Falls through to the shared return below, which also catches a value outside the enum.
        break;
    }
    return ScreenRoute::room;
}

QWidget *makeRoleView(AppStore *store, DeviceRole role, QWidget *parent)
{
    QWidget *view = nullptr;
    switch (role) {
    case DeviceRole::member:
        view = new ProviderModeView(store, parent);
        break;
    case DeviceRole::shared:
        view = new SharedModeView(store, parent);
        break;
    case DeviceRole::room:
        view = new RoomModeView(store, parent);
        break;
    }
    view->setObjectName(QStringLiteral("roleView"));
    return view;
}

} // namespace qbk
