#pragma once

#include "model/device.h"
#include "model/device_role.h"
#include "model/member.h"
#include "model/office.h"
#include "model/room.h"

#include <QString>

#include <optional>

namespace qbk {

// A QR code issued by the service: for setup pairing (POST pair/request) or
// for signing a member in on this computer (POST devices/me/signin-qr).
struct QrTokenResponse {
    QString token;
    // Present on a setup answer; a setup answer without it is a failed request.
    std::optional<QString> claimToken;
    QString qrData;
    QString qrPng; // base64 PNG; the image follows the marker "base64,"
    QString expiresAt;
};

// Answer of POST pair/redeem, and the form an approved poll completes in.
struct PairRedeemResponse {
    QString deviceToken;
    Device device;
    Office office;
    DeviceRole role = DeviceRole::room;
    std::optional<Room> room;
    std::optional<Member> member;
};

// Answer of GET pair/request/<claimToken>.
struct PairRequestPoll {
    QString status; // only "approved" completes the request
    std::optional<QString> deviceToken;
    std::optional<Device> device;
    std::optional<Office> office;
    std::optional<DeviceRole> role;
    std::optional<Room> room;
    std::optional<Member> member;

    // The completed pairing: only when `status` is "approved" and the token,
    // device, office and role are all present; otherwise the request is
    // still pending and nothing is returned.
    std::optional<PairRedeemResponse> approvedResponse() const;
};

// Body of any answer whose HTTP status is not 2xx.
struct APIErrorEnvelope {
    QString error; // snake-case error code
    std::optional<QString> message;
    std::optional<QString> cooldownUntil; // with "in_cooldown"
};

} // namespace qbk
