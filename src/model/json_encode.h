#pragma once

#include "model/request_bodies.h"

#include <QByteArray>

namespace qbk {

// The request bodies as compact UTF-8 JSON objects. Members are written in
// declaration order; an absent optional is left out, never written as null.
// The device name is cut to 32 Unicode scalars and a signal note to 200.
QByteArray encodeJson(const PairDeviceInfo &body);
QByteArray encodeJson(const PairRequestBody &body);
QByteArray encodeJson(const PairRedeemRequest &body);
QByteArray encodeJson(const CreateSignalRequest &body);
QByteArray encodeJson(const SignalActionRequest &body);
QByteArray encodeJson(const MemberStatusRequest &body);

} // namespace qbk
