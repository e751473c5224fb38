#pragma once

// Every office record, the request and response bodies and their enums.
#include "model/desktop_release.h"
#include "model/device.h"
#include "model/device_role.h"
#include "model/member.h"
#include "model/member_status.h"
#include "model/office.h"
#include "model/request_bodies.h"
#include "model/response_bodies.h"
#include "model/room.h"
#include "model/signal.h"
#include "model/signal_type.h"
#include "model/state_snapshot.h"
