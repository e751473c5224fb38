#pragma once

#include "model/json_decode.h"

#include <QString>

#include <optional>
#include <variant>

namespace qbk {

// A failure of the HTTP layer: no answer, or no usable one.
struct TransportError {
    // The network layer's error (a QNetworkReply::NetworkError value), or
    // one of the client's own codes below.
    int code = 0;
    QString description; // the text shown for it

    static constexpr int kTimedOut = -1; // no data within the time limits
    static constexpr int kPinRefused = -2; // the server's keys did not match the pin
    static constexpr int kBadServerResponse = -3; // an answer that was not HTTP
    static constexpr int kCancelled = -4; // the client went away during the call
    static constexpr int kInvalidHeader = -5; // a token or secret that cannot be a header value (unsent)
    static constexpr int kAnswerTooLarge = -6; // an answer head or body over the client's limits
};

// The one error of the REST layer. Its errorDescription() is the text
// shown to the user.
class APIError {
public:
    enum class Kind { badStatus, inCooldown, decoding, transport, invalidURL };

    // HTTP status outside 2xx whose error code is not "in_cooldown".
    static APIError badStatus(qint64 code, const QString &error, const std::optional<QString> &message = std::nullopt);
    // HTTP status outside 2xx with the error code "in_cooldown".
    static APIError inCooldown(const QString &message, const std::optional<QString> &until = std::nullopt);
    // A 2xx answer whose body does not decode as the expected record.
    static APIError decoding(const DecodingError &error);
    // No HTTP answer.
    static APIError transport(const TransportError &error);
    // The request URL could not be formed (an id that is not one path segment).
    static APIError invalidURL();

    Kind kind() const { return m_kind; }
    bool is(Kind k) const { return m_kind == k; }

    // badStatus: the HTTP status; 0 otherwise.
    qint64 code() const { return m_code; }
    // badStatus: the service's error code or "http_<status>"; empty otherwise.
    QString error() const { return m_error; }
    // badStatus: the service's message (may be absent); inCooldown: its message.
    std::optional<QString> message() const { return m_message; }
    // inCooldown: the service's cooldownUntil, as sent.
    std::optional<QString> until() const { return m_until; }
    const TransportError &transportError() const { return m_transport; }

    // The user-facing text.
    QString errorDescription() const;

    static QString defaultCooldownMessage(); // "You're on a short cooldown after being moved off shift."

private:
    Kind m_kind = Kind::invalidURL;
    qint64 m_code = 0;
    QString m_error;
    std::optional<QString> m_message;
    std::optional<QString> m_until;
    DecodingError m_decoding;
    TransportError m_transport;
};

// The outcome of one REST call: the decoded record or one APIError.
template <class T>
class ApiResult {
public:
    ApiResult(T value) : m_value(std::move(value)) { }
    ApiResult(APIError error) : m_value(std::move(error)) { }

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const { return std::get<0>(m_value); }
    T &value() { return std::get<0>(m_value); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }
    const T &operator*() const { return value(); }

    const APIError &error() const { return std::get<1>(m_value); }

private:
    std::variant<T, APIError> m_value;
};

} // namespace qbk
