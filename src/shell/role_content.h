#pragma once

// What a root view shows for the pairing and the role of the computer, and
// the role screen itself, shared by the panel and the main window.

#include "model/device_role.h"

class QWidget;

namespace qbk {

class AppStore;

enum class ScreenRoute { pairing, member, shared, room };

ScreenRoute screenRoute(bool paired, DeviceRole role);

QWidget *makeRoleView(AppStore *store, DeviceRole role, QWidget *parent);

} // namespace qbk
