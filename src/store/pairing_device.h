#pragma once

#include "model/request_bodies.h"

#include <QString>

#include <functional>

namespace qbk {

// This computer as both pairing requests describe it (by code and by setup
// QR code): its name, model, app version and locale, read afresh for each
// request.
class PairingDevice {
public:
    // `computerName` empty: the host's own name (qbk::computerName()).
    explicit PairingDevice(std::function<QString()> computerName = {});

    // The name is cut to 32 Unicode scalars; a computer without one is "Mac".
    PairDeviceInfo info() const;

private:
    std::function<QString()> m_computerName;
};

} // namespace qbk
