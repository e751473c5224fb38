// Pairing: redeeming a code from the web admin, and starting the setup-QR
// loop (SetupQrLoop) that shows a code for the phone app.
#include "store/app_store_p.h"

#include "platform/localization.h"
#include "server/api_client.h"
#include "store/device_session.h"
#include "store/setup_qr_loop.h"

namespace qbk {

QCoro::Task<PairingResult> AppStore::pair(QString code, QUrl serverURL)
{
    QPointer<AppStore> self(this);
    AppStorePrivate *d = d_func(); // alive while `self` is
    const quint64 generation = d->m_session->generation();
    // The code is a secret while it is being redeemed.
    d->m_services.crashReporter->setSecrets(CrashSecretKind::pairingCode, {code});
    PairRedeemRequest body{code, d->m_pairingDevice.info()};
    std::shared_ptr<APIClient> client = d->m_session->makeClient(serverURL, std::nullopt);
    // (Each call is made before it is awaited: no temporary lives across a
    // suspension.)
    QCoro::Task<ApiResult<PairRedeemResponse>> call = client->redeemPairing(body);
    ApiResult<PairRedeemResponse> result = co_await std::move(call);
    if (self)
        d->m_services.crashReporter->setSecrets(CrashSecretKind::pairingCode, {});
    if (!result)
        co_return PairingResult{PairingResult::Status::Failed, result.error().errorDescription()};
    // Paired another way (or reset) while the request ran: this answer is
    // stale and must not pair a second time.
    if (!self || d->m_isPaired || d->m_session->generation() != generation)
        co_return PairingResult{PairingResult::Status::Cancelled, L(QStringLiteral("The request was cancelled."))};
    d->completePairing(*result, serverURL);
    co_return PairingResult{PairingResult::Status::Paired, QString()};
}

QCoro::Task<std::optional<ApiResult<QrTokenResponse>>> AppStore::requestStationSignInQr()
{
    std::shared_ptr<APIClient> client = d_func()->m_session->client();
    if (!client)
        co_return std::nullopt;
    // Nothing of the store is touched after the answer: the caller checks
    // that it still wants it.
    QCoro::Task<ApiResult<QrTokenResponse>> call = client->requestStationSignInQr();
    ApiResult<QrTokenResponse> result = co_await std::move(call);
    co_return result;
}

void AppStore::beginSetupQr() { d_func()->beginSetupQr(); }

void AppStorePrivate::beginSetupQr()
{
    Batch batch(this);
    m_setupQr->cancel();
    setSetupQrImage(QImage());
    setSetupQrExpiresAt(std::nullopt);
    setSetupQrError(std::nullopt);
    setSetupQrNotice(std::nullopt);
    m_services.crashReporter->setSecrets(CrashSecretKind::setupCode, {});
    m_setupQr->start();
}

void AppStorePrivate::showSetupCode(const QImage &image, const QString &expiresAt)
{
    Batch batch(this);
    m_services.crashReporter->setSecrets(CrashSecretKind::setupCode, m_setupQr->shownCodeSecrets());
    setSetupQrImage(image);
    setSetupQrError(std::nullopt);
    setSetupQrExpiresAt(expiresAt);
}

} // namespace qbk
