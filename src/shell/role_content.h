#pragma once

// The screen of a paired computer for its role, shared by the panel and the
// main window.

#include "model/device_role.h"

class QWidget;

namespace qbk {

class AppStore;

QWidget *makeRoleView(AppStore *store, DeviceRole role, QWidget *parent);

} // namespace qbk
