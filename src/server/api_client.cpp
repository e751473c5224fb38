/*
 * Turns operations into HTTP requests and their answers into a typed result or one APIError. An
 * operation builds an address with endpointURL and, where needed, a JSON body, then goes through
 * send to sendRaw, which assembles the headers, starts an HttpExchange and waits for it to finish
 * while watchCall enforces the time limits. The two coroutines share a CallState that the
 * exchange's activity callback refreshes. A status outside 200 to 299 goes to errorFromStatus,
 * which may call out to the owner, so neither it nor sendRaw touches the client afterwards.
 */
#include "server/api_client.h"

#include "model/json_encode.h"
#include "model/text_clamp.h"
#include "platform/clock.h"
#include "platform/finished_awaiter.h"
#include "platform/localization.h"
#include "platform/owned_coroutine.h"
#include "server/app_check.h"
#include "server/http_head.h"
#include "server/spki_pin.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSslSocket>

#include <memory>

namespace qbk {

namespace {

// What the watchdog learns about one call.
struct CallState {
    Millis lastActivity{0};
};

// How often a call looks at its time limits at most: sleeps stand still
// while the computer is asleep, so after a wake-up the limits are judged
// again within this time.
constexpr Millis kLimitCheckInterval{1000};

// The request's time limits, measured on the clock's boot time, so that time
// asleep counts (a call begun before a suspend is over its limit soon after
// the wake-up). The owner first deletes the sleep's context object, so the
// clock never resumes a destroyed frame, then drops the coroutine.
OwnedCoroutine watchCall(Clock *clock, QObject *context, QPointer<detail::HttpExchange> exchange,
                         std::shared_ptr<CallState> state)
{
    const Millis start = clock->boottime();
    SleepAwaiter pause = clock->sleep(Millis(0), context);
    for (;;) {
        // The earlier of the idle and the total limit, computed again after each pause because
        // activity moves the first. With a start at 0 s, activity at 12 s gives 27 s, but activity
        // at 50 s gives 60 s, since the total limit stays put.
        const Millis due = std::min(state->lastActivity + Millis(APIClient::kIdleTimeoutMs),
                                    start + Millis(APIClient::kRequestTimeoutMs));
        const Millis now = clock->boottime();
        if (now >= due) {
            // The exchange may already be gone, in which case there is nothing to stop. Otherwise
            // the abort is what ends sendRaw's wait, with the timeout as the error.
            if (exchange)
                exchange->abort(TransportError::kTimedOut, L(QStringLiteral("The request timed out.")));
            co_return;
        }
        pause = clock->sleep(std::min(due - now, kLimitCheckInterval), context);
        co_await pause;
    }
}

// Works on a single segment: "a b/é" becomes "a%20b%2F%C3%A9". The result is plain ASCII, which is
// why reading it as Latin-1 loses nothing.
QString encodedSegment(const QString &segment)
{
    // Everything but the unreserved characters is percent-encoded, so a
    // "/", "?", "#" or "%" can never start another segment, query or fragment.
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

} // namespace

APIClient::APIClient(const QUrl &baseURL, const std::optional<QString> &token, QObject *parent)
    : QObject(parent), m_baseURL(baseURL), m_token(token)
{ }

APIClient::~APIClient() = default;

QUrl APIClient::endpointURL(const QUrl &baseURL, const QString &path)
{
    QUrl url = baseURL;
    url.setQuery(QString());
    url.setFragment(QString());
    QString base = baseURL.path(QUrl::FullyEncoded);
    // Bases ending in "/app" and "/app/" both give "/app/api/v1/state" for the path "state".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts.append(encodedSegment(part));
    // The path is already percent-encoded here, and StrictMode takes it as such; DecodedMode would
    // encode each "%" again and turn "%2F" into "%252F".
    url.setPath(base + QStringLiteral("/api/v1/") + parts.join(QLatin1Char('/')), QUrl::StrictMode);
    return url;
}

ApiResult<QUrl> APIClient::endpointURL(const QUrl &baseURL, const QString &path, const QString &segment)
{
    // Percent-encoding leaves dots alone, so "." and ".." would pass through it as relative path
    // steps. An empty segment would address the collection instead of one item in it.
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
        return APIError::invalidURL();
    QUrl url = endpointURL(baseURL, path);
    QString full = url.path(QUrl::FullyEncoded);
    if (!full.endsWith(QLatin1Char('/')))
        full += QLatin1Char('/');
    url.setPath(full + encodedSegment(segment), QUrl::StrictMode);
    if (!url.isValid())
        return APIError::invalidURL();
    return url;
}

QCoro::Task<ApiResult<QByteArray>> APIClient::sendRaw(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                                      bool appCheck)
{
    // Deleting the client while the call is suspended clears this guard. The clock is read into a
    // local now, so a later setClock doesn't affect a running call.
    QPointer<APIClient> self(this);
    Clock *clock = m_clock ? m_clock : Clock::shared();

    QList<QPair<QByteArray, QByteArray>> headers;
    bool headersSafe = true;
    if (m_token) {
        const QByteArray authorization = "Bearer " + m_token->toUtf8();
        headersSafe = headersSafe && http::isSafeHeaderValue(authorization);
        headers.append({QByteArrayLiteral("Authorization"), authorization});
    }
    if (body)
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    if (appCheck) {
        const QByteArray secret = AppCheck::buildSecret().toUtf8();
        headersSafe = headersSafe && http::isSafeHeaderValue(secret);
        if (!secret.isEmpty())
            headers.append({QByteArray(AppCheck::kHeaderName), secret});
    }
    if (!headersSafe)
        co_return APIError::transport(
            {TransportError::kInvalidHeader, L(QStringLiteral("The request could not be sent."))});

    // A pinned build talks to the service over TLS only: a plain address
    // would carry the token unchecked and in the clear.
    if (!SPKIPin::configuredHash().isEmpty() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        co_return APIError::transport(
            {TransportError::kPinRefused, L(QStringLiteral("The server's identity could not be verified."))});

    // Shared by the activity callback and the watchdog, so it lives as long as either holds it. It
    // has to start at the current time: left at 0 with a boot time of 100 s, the idle limit would
    // be 15 s and the call would time out at once.
    auto state = std::make_shared<CallState>();
    state->lastActivity = clock->boottime();
    const QString host = url.host(QUrl::EncodeUnicode); // ACE form, as certificates name hosts
    detail::HttpExchange::Callbacks callbacks;
    // Called once the handshake (with its normal verification) is done and
    // before any byte of the request is written: the place to refuse the pin.
    callbacks.acceptTls = [host](const QSslSocket &socket) {
        return AppCheckPinningDelegate::acceptsConnection(socket.sslConfiguration(), ServerTrust::caCertificates(),
                                                          host);
    };
    callbacks.activity = [state, clock] { state->lastActivity = clock->boottime(); };
    auto *exchange = new detail::HttpExchange(method, url, std::move(headers), std::move(body),
                                              ServerTrust::sslConfiguration(), m_limits, std::move(callbacks), this);
    QPointer<detail::HttpExchange> exchangeGuard(exchange);
    exchange->start();

    std::unique_ptr<QObject> sleepContext(new QObject);
    std::optional<OwnedCoroutine> watchdog;
    watchdog.emplace(watchCall(clock, sleepContext.get(), exchangeGuard, state));

    FinishedAwaiter<detail::HttpExchange> finished(exchange);
    co_await finished;

    sleepContext.reset(); // no further resumption of the watchdog...
    watchdog.reset(); // ...so its frame can go

    // Must come before the first use of the client or the exchange after the wait, since either
    // may have been destroyed during it.
    if (!self || !exchangeGuard)
        co_return APIError::transport({TransportError::kCancelled, L(QStringLiteral("The request was cancelled."))});

    // Copied out because the exchange is handed to deleteLater next. That deletion is deferred, as
    // this code may be running inside a signal of the exchange.
    const detail::HttpExchange::Result result = exchange->result();
    exchange->deleteLater();
    if (!result.ok)
        co_return APIError::transport({result.errorCode, result.errorText});
    const qint64 status = result.status;
    // One unsigned comparison covers both ends: 204 gives 4 and passes, while 301 gives 101 and
    // 199 wraps to a huge number, so both fail.
    if (quint64(status - 200) >= 100)
        co_return errorFromStatus(status, result.body); // may have run the revocation callback: `this` may be gone
    co_return result.body;
}

// The cooldown code is matched whatever the status is. A body that isn't an error envelope yields
// a code made from the status, such as "http_502", and no message.
APIError APIClient::errorFromStatus(qint64 status, const QByteArray &body)
{
    const std::optional<APIErrorEnvelope> envelope = decodeJson<APIErrorEnvelope>(body);
    if (envelope && envelope->error == QLatin1String("in_cooldown")) {
        const QString message = envelope->message && !envelope->message->isEmpty() ? *envelope->message
                                                                                   : APIError::defaultCooldownMessage();
        return APIError::inCooldown(message, envelope->cooldownUntil);
    }
    const QString code = envelope ? envelope->error : QStringLiteral("http_%1").arg(status);
    const std::optional<QString> message = envelope ? envelope->message : std::nullopt;
    APIError result = APIError::badStatus(status, code, message);
    // Status and code must both match, so another 401 doesn't report the token as revoked. The
    // callback is copied since deleting the client inside it destroys the member while it runs;
    // the result is a local and stays valid.
    if (status == 401 && code == QLatin1String("invalid_token") && m_onDeviceTokenRevoked) {
        const std::function<void()> callback = m_onDeviceTokenRevoked; // the owner may drop us inside
        callback();
    }
    return result;
}

QCoro::Task<ApiResult<StateSnapshot>> APIClient::fetchState()
{
    return request<StateSnapshot>("GET", QStringLiteral("state"));
}

QCoro::Task<ApiResult<Signal>> APIClient::act(QString signalId, QString action)
{
    const ApiResult<QUrl> url = endpointURL(QStringLiteral("signals"), signalId);
    if (!url)
        co_return url.error();
    // Temporaries inside a co_await expression are kept out of it: GCC 12
    // destroys some of them twice.
    SignalActionRequest request;
    request.action = action;
    const QByteArray body = encodeJson(request);
    QCoro::Task<ApiResult<Signal>> sent = send<Signal>("PATCH", url.value(), body, false);
    co_return co_await std::move(sent);
}

QCoro::Task<ApiResult<Member>> APIClient::setMyStatus(MemberStatus status)
{
    // The arguments go by value into send, so the task returned here depends on none of this
    // function's locals.
    return send<Member>("POST", endpointURL(QStringLiteral("members/me/status")),
                        encodeJson(MemberStatusRequest{rawValue(status)}), false);
}

QCoro::Task<ApiResult<EmptyResponse>> APIClient::signOutDevice()
{
    return send<EmptyResponse>("POST", endpointURL(QStringLiteral("devices/me/signout")), std::nullopt, false);
}

QCoro::Task<ApiResult<EmptyResponse>> APIClient::deleteThisDevice()
{
    return send<EmptyResponse>("DELETE", endpointURL(QStringLiteral("devices/me")), std::nullopt, false);
}

QByteArray APIClient::crashReportBody(const QList<QByteArray> &reports)
{
    // Two reports {"a":1} and {"b":2} give {"reports":[{"a":1},{"b":2}]}; an empty list gives an
    // empty array. The parts aren't parsed, so each must already be a complete JSON document.
    QByteArray body = "{\"reports\":[";
    for (qsizetype i = 0; i < reports.size(); ++i) {
        if (i > 0)
            body += ',';
        body += reports[i];
    }
    body += "]}";
    return body;
}

QCoro::Task<ApiResult<qint64>> APIClient::uploadCrashReports(QList<QByteArray> reports)
{
    const QByteArray body = crashReportBody(reports);
    const QUrl url = endpointURL(QStringLiteral("crash-reports"));
    QCoro::Task<ApiResult<Accepted>> sent = send<Accepted>("POST", url, body, false);
    const ApiResult<Accepted> answer = co_await std::move(sent);
    if (!answer)
        co_return answer.error();
    co_return answer->accepted;
}

QString APIClient::currentLocaleIdentifier()
{
    const QLocale locale;
    // The C locale's name is just "C", which isn't a language tag, so it gets a fixed one. Other
    // names only need their separator changed, as in "de_DE" to "de-DE".
    if (locale.language() == QLocale::C)
        return QStringLiteral("en-US-POSIX");
    return locale.name().replace(QLatin1Char('_'), QLatin1Char('-'));
}

QCoro::Task<ApiResult<Signal>> APIClient::createSignal(CreateSignalRequest request)
{
    return send<Signal>("POST", endpointURL(QStringLiteral("signals")), encodeJson(request), false);
}

QCoro::Task<ApiResult<QrTokenResponse>> APIClient::requestStationSignInQr()
{
    return request<QrTokenResponse>("POST", QStringLiteral("devices/me/signin-qr"));
}

QCoro::Task<ApiResult<QrTokenResponse>> APIClient::requestSetupQr(PairDeviceInfo device)
{
    return send<QrTokenResponse>("POST", endpointURL(QStringLiteral("pair/request")),
                                 encodeJson(PairRequestBody{device}), true);
}

QCoro::Task<ApiResult<PairRequestPoll>> APIClient::pollSetupQr(QString claimToken)
{
    const ApiResult<QUrl> url = endpointURL(QStringLiteral("pair/request"), claimToken);
    if (!url)
        co_return url.error();
    QCoro::Task<ApiResult<PairRequestPoll>> sent = send<PairRequestPoll>("GET", url.value(), std::nullopt, false);
    co_return co_await std::move(sent);
}

QCoro::Task<ApiResult<PairRedeemResponse>> APIClient::redeemPairing(PairRedeemRequest request)
{
    return send<PairRedeemResponse>("POST", endpointURL(QStringLiteral("pair/redeem")), encodeJson(request), true);
}

QCoro::Task<ApiResult<QrTokenResponse>> APIClient::requestPairing(QUrl baseURL, QString name, QString model,
                                                                  QString appVersion)
{
    // Lives in this coroutine's frame, so it stays alive until the awaited call has ended.
    // Returning the task without awaiting it would destroy the client at once and cancel the call.
    APIClient client(baseURL, std::nullopt);
    PairDeviceInfo device;
    device.name = limitedToScalars(name, kPairDeviceNameScalarLimit);
    device.model = model;
    device.appVersion = appVersion;
    device.locale = currentLocaleIdentifier();
    QCoro::Task<ApiResult<QrTokenResponse>> sent = client.requestSetupQr(device);
    co_return co_await std::move(sent);
}

} // namespace qbk
