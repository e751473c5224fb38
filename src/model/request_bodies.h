#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <optional>

namespace qbk {

// The device kind this client pairs as; the service knows desktop clients by
// it, whatever the platform.
inline constexpr QLatin1StringView kDesktopDeviceKind{"desktop_mac"};

// The computer as it introduces itself when pairing. The encoder cuts
// `name` to 32 Unicode scalars.
struct PairDeviceInfo {
    QString kind = kDesktopDeviceKind;
    QString name;
    QString model;
    QString appVersion;
    std::optional<QString> locale; // BCP 47; the client always fills it
};

// Body of POST pair/request (a setup QR code is requested).
struct PairRequestBody {
    PairDeviceInfo device;
};

// Body of POST pair/redeem. `code` is sent as given: four characters, a
// hyphen, four characters, as the pairing screen forms it.
struct PairRedeemRequest {
    QString code;
    PairDeviceInfo device;
};

// Body of POST signals. At most one kind of address is filled; none means
// any available provider. The encoder cuts `note` to 200 Unicode scalars.
struct CreateSignalRequest {
    std::optional<QString> roomId;
    std::optional<QString> providerId;
    std::optional<QList<QString>> providerIds;
    std::optional<QString> toDepartment;
    QString typeId;
    QString note; // an empty note is sent as ""
};

// Body of PATCH signals/<id>.
struct SignalActionRequest {
    QString action; // "acknowledge", "done" or "cancel"
};

// Body of POST members/me/status.
struct MemberStatusRequest {
    QString status; // a MemberStatus raw value
};

// Limits the encoder applies.
inline constexpr int kPairDeviceNameScalarLimit = 32;
inline constexpr int kSignalNoteScalarLimit = 200;

} // namespace qbk
