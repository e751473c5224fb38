#pragma once

#include "server/device_token_store.h"

namespace qbk {

// The device token in the user's secret store (the Secret Service on this
// platform, through QtKeychain): one item, service "com.quillbrook.macos",
// account "deviceToken", the token as UTF-8 text. The token is never
// written anywhere else: the plain-file fallback stays off.
class DeviceTokenKeychain final : public DeviceTokenStore {
public:
    static constexpr const char *kService = "com.quillbrook.macos";
    static constexpr const char *kAccount = "deviceToken";

    QCoro::Task<TokenRead> load() override;
    QCoro::Task<TokenWrite> save(QString token) override;
    QCoro::Task<TokenWrite> deleteToken() override;

    // The token in an item's data: none for empty data or data that is not
    // valid UTF-8.
    static std::optional<QString> tokenFromItemData(const QByteArray &data);
};

} // namespace qbk
