#pragma once

#include "model/json_decode.h"
#include "model/member.h"
#include "model/member_status.h"
#include "model/request_bodies.h"
#include "model/response_bodies.h"
#include "model/signal.h"
#include "model/state_snapshot.h"
#include "server/answer_records.h"
#include "server/api_error.h"
#include "server/http_exchange.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace qbk {

class Clock;

// The client of the office service's REST interface (under "api/v1").
//
// A session client carries the device token; a token-less client (for the
// pairing calls) sends no Authorization header. Every call is one attempt
// and yields the decoded record or one APIError; nothing is retried.
//
// Calls run asynchronously on the thread that owns the client (network I/O
// never blocks it). Several calls may run at once. Deleting the client ends
// its calls at once with a transport error: their callers resume inside the
// deletion, not on a later turn of the event loop. Each request goes out
// once, on a connection of its own: a connection lost before the answer is a
// transport error, never a reason to send again. TLS connections are verified
// against ServerTrust's anchors and, when a pin is configured, must pass
// AppCheckPinningDelegate before any request byte is written (with a pin
// configured, an address that is not https is refused unsent). Redirects are
// never followed: the token must not reach another origin, and a 3xx is a
// badStatus. An answer whose head is over 1 MiB or whose body is over 64 MiB
// is a transport error (kAnswerTooLarge), refused as soon as it is known.
class APIClient : public QObject {
    Q_OBJECT
public:
    APIClient(const QUrl &baseURL, const std::optional<QString> &token, QObject *parent = nullptr);
    ~APIClient() override;

    QUrl baseURL() const { return m_baseURL; }
    std::optional<QString> token() const { return m_token; }

    // Called (on the client's thread, before the call's error is returned)
    // when an answer is 401 with the error code "invalid_token". May be set
    // and cleared at any time.
    void setOnDeviceTokenRevoked(std::function<void()> callback) { m_onDeviceTokenRevoked = std::move(callback); }

    // The clock of the time limits (default: Clock::shared()). A call may
    // wait at most 15 s for more data and at most 60 s in all, time asleep
    // included (the clock's boot time).
    void setClock(Clock *clock) { m_clock = clock; }
    static constexpr int kIdleTimeoutMs = 15000;
    static constexpr int kRequestTimeoutMs = 60000;

    // The size limits of answers (the defaults above unless changed).
    using AnswerLimits = detail::HttpExchange::Limits;
    void setAnswerLimits(AnswerLimits limits) { m_limits = limits; }

    // ---- Request URLs ----
    // <base>/api/v1/<path>, where `path` is a fixed endpoint path whose
    // slashes separate segments ("state", "members/me/status").
    QUrl endpointURL(const QString &path) const { return endpointURL(m_baseURL, path); }
    static QUrl endpointURL(const QUrl &baseURL, const QString &path);
    // <base>/api/v1/<path>/<segment>, where `segment` (a signal id, a claim
    // token) always stays one path segment: "/", "?", "#", "%" and every
    // other reserved character are percent-encoded. An empty segment, "."
    // or ".." is refused with invalidURL.
    ApiResult<QUrl> endpointURL(const QString &path, const QString &segment) const
    {
        return endpointURL(m_baseURL, path, segment);
    }
    static ApiResult<QUrl> endpointURL(const QUrl &baseURL, const QString &path, const QString &segment);

    // ---- The request core ----
    // Sends `method` to `url`, with the token as a bearer credential when
    // the client has one, `body` (JSON) with "Content-Type:
    // application/json" when given, and the App Check header when asked for
    // and configured. Decodes a 2xx answer as T.
    template <class T>
    QCoro::Task<ApiResult<T>> send(QByteArray method, QUrl url, std::optional<QByteArray> body, bool appCheck)
    {
        QCoro::Task<ApiResult<QByteArray>> sent = sendRaw(std::move(method), std::move(url), std::move(body), appCheck);
        ApiResult<QByteArray> raw = co_await std::move(sent);
        if (!raw.ok())
            co_return raw.error();
        DecodingError error;
        std::optional<T> decoded = decodeAnswer<T>(raw.value(), &error);
        if (!decoded)
            co_return APIError::decoding(error);
        co_return std::move(*decoded);
    }

    // Sends a body-less request to endpointURL(path) (GET "state" with StateSnapshot).
    template <class T>
    QCoro::Task<ApiResult<T>> request(QByteArray method, QString path)
    {
        return send<T>(std::move(method), endpointURL(path), std::nullopt, false);
    }

    // ---- Operations ----
    QCoro::Task<ApiResult<StateSnapshot>> fetchState(); // GET state
    // PATCH signals/<id> with {"action": action}.
    QCoro::Task<ApiResult<Signal>> act(QString signalId, QString action);
    // POST members/me/status.
    QCoro::Task<ApiResult<Member>> setMyStatus(MemberStatus status);
    // POST devices/me/signout.
    QCoro::Task<ApiResult<EmptyResponse>> signOutDevice();
    // DELETE devices/me.
    QCoro::Task<ApiResult<EmptyResponse>> deleteThisDevice();
    // POST crash-reports with {"reports":[<documents joined by ",">]};
    // the documents are sent as they are. Returns the accepted count.
    QCoro::Task<ApiResult<qint64>> uploadCrashReports(QList<QByteArray> reports);
    // POST signals.
    QCoro::Task<ApiResult<Signal>> createSignal(CreateSignalRequest request);
    // POST devices/me/signin-qr: a new station sign-in code.
    QCoro::Task<ApiResult<QrTokenResponse>> requestStationSignInQr();

    // ---- Pairing (token-less clients) ----
    // POST pair/request, with App Check: a setup QR code for this device.
    QCoro::Task<ApiResult<QrTokenResponse>> requestSetupQr(PairDeviceInfo device);
    // GET pair/request/<claimToken>, without App Check.
    QCoro::Task<ApiResult<PairRequestPoll>> pollSetupQr(QString claimToken);
    // POST pair/redeem, with App Check: the code as given ("ABCD-EFGH").
    QCoro::Task<ApiResult<PairRedeemResponse>> redeemPairing(PairRedeemRequest request);
    // requestSetupQr() from a client of its own. The name is cut to 32
    // Unicode scalars; the locale is the current one (BCP 47).
    static QCoro::Task<ApiResult<QrTokenResponse>> requestPairing(QUrl baseURL, QString name, QString model,
                                                                  QString appVersion);

    // The crash-report upload body.
    static QByteArray crashReportBody(const QList<QByteArray> &reports);
    // The current locale's BCP 47 identifier ("en-US").
    static QString currentLocaleIdentifier();

private:
    // The core without decoding: the 2xx body, or the error.
    QCoro::Task<ApiResult<QByteArray>> sendRaw(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                               bool appCheck);
    APIError errorFromStatus(qint64 status, const QByteArray &body);

    QUrl m_baseURL;
    std::optional<QString> m_token;
    std::function<void()> m_onDeviceTokenRevoked;
    Clock *m_clock = nullptr;
    AnswerLimits m_limits;
};

} // namespace qbk
