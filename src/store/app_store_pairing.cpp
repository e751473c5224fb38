// Pairing: redeeming a code from the web admin, and starting the setup-QR
// loop (SetupQrLoop) that shows a code for the phone app.
#include "store/app_store.h"

#include "model/json_encode.h"
#include "model/text_clamp.h"
#include "platform/localization.h"
#include "platform/machine_info.h"
#include "server/api_client.h"
#include "store/device_session.h"
#include "store/setup_qr_loop.h"

namespace qbk {

PairDeviceInfo AppStore::pairDeviceInfo() const
{
    PairDeviceInfo info;
    const QString name = computerName().trimmed();
    info.name = limitedToScalars(name.isEmpty() ? QStringLiteral("Mac") : name, kPairDeviceNameScalarLimit);
    info.model = deviceModel();
    info.appVersion = appVersion();
    // The REST client's one definition of the current locale ("en-US"); the
    // short BCP 47 name would drop an implied region ("en" for en_US).
    info.locale = APIClient::currentLocaleIdentifier();
    return info;
}

QCoro::Task<PairingResult> AppStore::pair(QString code, QUrl serverURL)
{
    QPointer<AppStore> self(this);
    const quint64 generation = m_session->generation();
    PairRedeemRequest body{code, pairDeviceInfo()};
    std::shared_ptr<APIClient> client = m_session->makeClient(serverURL, std::nullopt);
    // (Each call is made before it is awaited: no temporary lives across a
    // suspension.)
    QCoro::Task<ApiResult<PairRedeemResponse>> call = client->send<PairRedeemResponse>(
        "POST", client->endpointURL(QStringLiteral("pair/redeem")), encodeJson(body), true);
    ApiResult<PairRedeemResponse> result = co_await std::move(call);
    if (!result)
        co_return PairingResult{PairingResult::Status::Failed, result.error().errorDescription()};
    // Paired another way (or reset) while the request ran: this answer is
    // stale and must not pair a second time.
    if (!self || m_isPaired || m_session->generation() != generation)
        co_return PairingResult{PairingResult::Status::Cancelled, L(QStringLiteral("The request was cancelled."))};
    completePairing(*result, serverURL);
    co_return PairingResult{PairingResult::Status::Paired, QString()};
}

void AppStore::beginSetupQr()
{
    Batch batch(this);
    m_setupQr->cancel();
    setSetupQrImage(QImage());
    setSetupQrExpiresAt(std::nullopt);
    setSetupQrError(std::nullopt);
    setSetupQrNotice(std::nullopt);
    m_setupQr->start();
}

} // namespace qbk
