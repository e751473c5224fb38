#include "store/setup_qr_loop.h"

#include "model/server_date.h"
#include "platform/clock.h"
#include "platform/localization.h"
#include "server/api_client.h"
#include "store/device_session.h"
#include "store/pairing_device.h"
#include "store/setup_qr.h"

#include <QPointer>

namespace qbk {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kCodeLifetime = 270s;
constexpr std::chrono::milliseconds kPollInterval = 2s;
constexpr std::chrono::milliseconds kRetryAfterFailure = 8s;
constexpr std::chrono::milliseconds kRetryAfterTooManyRequests = 30s;

} // namespace

SetupQrLoop::SetupQrLoop(Clock *clock, QUrl serverURL, const DeviceSession &session, const PairingDevice &device,
                         QObject *parent)
    : QObject(parent), m_clock(clock), m_serverURL(std::move(serverURL)), m_session(session), m_device(device)
{ }

bool SetupQrLoop::isPaired() const { return bool(m_session.client()); }

void SetupQrLoop::start() { run(m_loop.begin()); }

QCoro::Task<> SetupQrLoop::run(quint64 loop)
{
    QPointer<SetupQrLoop> self(this);
    // The loop stops for good once the computer is paired by any path.
    auto running = [&] { return self && m_loop.isCurrent(loop) && !isPaired(); };
    const QUrl serverURL = m_serverURL;
    // Every value that lives across a suspension is declared here, at the
    // top of the coroutine, not inside the loops.
    std::shared_ptr<APIClient> client;
    std::optional<ApiResult<QrTokenResponse>> requested;
    std::optional<ApiResult<PairRequestPoll>> polled;
    QString claimToken;
    std::chrono::milliseconds deadline{0};
    while (running()) {
        // Request a code.
        client = m_session.makeClient(serverURL, std::nullopt);
        {
            QCoro::Task<ApiResult<QrTokenResponse>> call = client->requestSetupQr(m_device.info());
            requested.emplace(co_await std::move(call));
        }
        client.reset();
        if (!running())
            co_return;
        const bool usable = *requested && (*requested)->claimToken && !(*requested)->claimToken->isEmpty();
        if (!usable) {
            // The previous code's image and expiry stay up meanwhile.
            Q_EMIT codeFailed(L(QStringLiteral("Reconnecting…")));
            const bool tooMany
                = !*requested && requested->error().is(APIError::Kind::badStatus) && requested->error().code() == 429;
            requested.reset();
            co_await m_loop.sleep(m_clock, tooMany ? kRetryAfterTooManyRequests : kRetryAfterFailure);
            continue;
        }
        claimToken = *(*requested)->claimToken;
        deadline = m_clock->monotonic() + kCodeLifetime;
        m_shownCodeSecrets = {(*requested)->token, claimToken};
        Q_EMIT codeShown(decodeSetupQrImage((*requested)->qrPng),
                         formatServerDatePlain(m_clock->now().addMSecs(kCodeLifetime.count())));
        requested.reset();
        // Poll until approval, until the code is old, or until a refused
        // poll abandons it.
        while (running() && m_clock->monotonic() < deadline) {
            co_await m_loop.sleep(m_clock, kPollInterval);
            if (!running())
                co_return;
            client = m_session.makeClient(serverURL, std::nullopt);
            {
                QCoro::Task<ApiResult<PairRequestPoll>> call = client->pollSetupQr(claimToken);
                polled.emplace(co_await std::move(call));
            }
            client.reset();
            if (!running())
                co_return;
            if (*polled) {
                if (std::optional<PairRedeemResponse> approved = (*polled)->approvedResponse()) {
                    polled.reset();
                    Q_EMIT this->approved(*approved, serverURL);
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
