// Pairing: redeeming a code from the web admin, and the setup-QR loop that
// shows a code for the phone app and polls until an admin approves it.
#include "store/app_store.h"

#include "model/json_encode.h"
#include "model/server_date.h"
#include "model/text_clamp.h"
#include "platform/clock.h"
#include "platform/localization.h"
#include "platform/machine_info.h"
#include "server/api_client.h"
#include "store/setup_qr.h"

namespace qbk {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kCodeLifetime = 270s;
constexpr std::chrono::milliseconds kPollInterval = 2s;
constexpr std::chrono::milliseconds kRetryAfterFailure = 8s;
constexpr std::chrono::milliseconds kRetryAfterTooManyRequests = 30s;

// GET pair/request/<claim token>, without App Check.
QCoro::Task<ApiResult<PairRequestPoll>> pollSetupQr(std::shared_ptr<APIClient> client, QString claimToken)
{
    ApiResult<QUrl> url = client->endpointURL(QStringLiteral("pair/request"), claimToken);
    if (!url)
        co_return url.error();
    QCoro::Task<ApiResult<PairRequestPoll>> call = client->send<PairRequestPoll>("GET", *url, std::nullopt, false);
    co_return co_await std::move(call);
}

} // namespace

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
    const quint64 generation = m_publicationGeneration;
    PairRedeemRequest body{code, pairDeviceInfo()};
    std::shared_ptr<APIClient> client = makeClient(serverURL, std::nullopt);
    // (Each call is made before it is awaited: no temporary lives across a
    // suspension.)
    QCoro::Task<ApiResult<PairRedeemResponse>> call = client->send<PairRedeemResponse>(
        "POST", client->endpointURL(QStringLiteral("pair/redeem")), encodeJson(body), true);
    ApiResult<PairRedeemResponse> result = co_await std::move(call);
    if (!result)
        co_return PairingResult{PairingResult::Status::Failed, result.error().errorDescription()};
    // Paired another way (or reset) while the request ran: this answer is
    // stale and must not pair a second time.
    if (!self || m_isPaired || m_publicationGeneration != generation)
        co_return PairingResult{PairingResult::Status::Cancelled, L(QStringLiteral("The request was cancelled."))};
    completePairing(*result, serverURL);
    co_return PairingResult{PairingResult::Status::Paired, QString()};
}

void AppStore::beginSetupQr()
{
    Batch batch(this);
    const quint64 loop = m_setupQrTask.begin();
    setSetupQrImage(QImage());
    setSetupQrExpiresAt(std::nullopt);
    setSetupQrError(std::nullopt);
    setSetupQrNotice(std::nullopt);
    runSetupQr(loop);
}

QCoro::Task<> AppStore::runSetupQr(quint64 loop)
{
    QPointer<AppStore> self(this);
    // The loop stops for good once the store is paired by any path.
    auto running = [&] { return self && m_setupQrTask.isCurrent(loop) && !m_isPaired; };
    const QUrl serverURL = m_defaultServerURL;
    // Every value that lives across a suspension is declared here, at the
    // top of the coroutine, not inside the loops.
    std::shared_ptr<APIClient> client;
    std::optional<ApiResult<QrTokenResponse>> requested;
    std::optional<ApiResult<PairRequestPoll>> polled;
    QString claimToken;
    std::chrono::milliseconds deadline{0};
    while (running()) {
        // Request a code.
        client = makeClient(serverURL, std::nullopt);
        {
            QCoro::Task<ApiResult<QrTokenResponse>> call
                = client->send<QrTokenResponse>("POST", client->endpointURL(QStringLiteral("pair/request")),
                                                encodeJson(PairRequestBody{pairDeviceInfo()}), true);
            requested.emplace(co_await std::move(call));
        }
        client.reset();
        if (!running())
            co_return;
        const bool usable = *requested && (*requested)->claimToken && !(*requested)->claimToken->isEmpty();
        if (!usable) {
            // The previous code's image and expiry stay up meanwhile.
            setSetupQrError(L(QStringLiteral("Reconnecting…")));
            const bool tooMany
                = !*requested && requested->error().is(APIError::Kind::badStatus) && requested->error().code() == 429;
            requested.reset();
            co_await m_setupQrTask.sleep(m_clock, tooMany ? kRetryAfterTooManyRequests : kRetryAfterFailure);
            continue;
        }
        claimToken = *(*requested)->claimToken;
        deadline = m_clock->monotonic() + kCodeLifetime;
        {
            Batch batch(this);
            setSetupQrImage(decodeSetupQrImage((*requested)->qrPng));
            setSetupQrError(std::nullopt);
            setSetupQrExpiresAt(formatServerDatePlain(m_clock->now().addMSecs(kCodeLifetime.count())));
        }
        requested.reset();
        // Poll until approval, until the code is old, or until a refused
        // poll abandons it.
        while (running() && m_clock->monotonic() < deadline) {
            co_await m_setupQrTask.sleep(m_clock, kPollInterval);
            if (!running())
                co_return;
            client = makeClient(serverURL, std::nullopt);
            {
                QCoro::Task<ApiResult<PairRequestPoll>> call = pollSetupQr(client, claimToken);
                polled.emplace(co_await std::move(call));
            }
            client.reset();
            if (!running())
                co_return;
            if (*polled) {
                if (std::optional<PairRedeemResponse> approved = (*polled)->approvedResponse()) {
                    polled.reset();
                    completePairing(*approved, serverURL);
                    co_return;
                }
                polled.reset();
                continue;
            }
            const bool refused = polled->error().is(APIError::Kind::badStatus);
            polled.reset();
            if (refused)
                break; // a new code at once
            // Other failures (network, time-out, decoding) wait for the next poll.
        }
    }
}

} // namespace qbk
