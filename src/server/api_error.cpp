/*
 * Builds the error values of the REST layer and turns them into text for the user. Each factory
 * sets the kind and just the fields that belong to it, leaving the rest at their defaults, so the
 * kind must be known before another field means anything. For a status error, errorDescription
 * falls back from the service's message to a table of known codes and then to a generic line.
 */
#include "server/api_error.h"

#include "platform/localization.h"

#include <QHash>

namespace qbk {

APIError APIError::badStatus(qint64 code, const QString &error, const std::optional<QString> &message)
{
    APIError e;
    e.m_kind = Kind::badStatus;
    e.m_code = code;
    e.m_error = error;
    e.m_message = message;
    return e;
}

// The HTTP status isn't kept: code() stays 0 and error() stays empty for this kind.
APIError APIError::inCooldown(const QString &message, const std::optional<QString> &until)
{
    APIError e;
    e.m_kind = Kind::inCooldown;
    e.m_message = message;
    e.m_until = until;
    return e;
}

APIError APIError::decoding(const DecodingError &error)
{
    APIError e;
    e.m_kind = Kind::decoding;
    e.m_decoding = error;
    return e;
}

APIError APIError::transport(const TransportError &error)
{
    APIError e;
    e.m_kind = Kind::transport;
    e.m_transport = error;
    return e;
}

APIError APIError::invalidURL()
{
    APIError e;
    e.m_kind = Kind::invalidURL;
    return e;
}

QString APIError::defaultCooldownMessage()
{
    return L(QStringLiteral("You're on a short cooldown after being moved off shift."));
}

namespace {

const QHash<QString, QString> &errorTexts()
{
    // Built once, on the first lookup. The values are untranslated source texts; errorDescription
    // passes the one it finds through L on each call.
    static const QHash<QString, QString> table{
        {QStringLiteral("invalid_code"), QStringLiteral("That code isn't valid. Check it and try again.")},
        {QStringLiteral("expired_code"), QStringLiteral("That code has expired. Generate a new one in the admin.")},
        {QStringLiteral("duplicate_active_signal"), QStringLiteral("This room already has an active signal.")},
        {QStringLiteral("already_cleared"), QStringLiteral("That signal was already cleared.")},
        {QStringLiteral("provider_off_shift"), QStringLiteral("That doctor is off shift right now.")},
        {QStringLiteral("room_required"), QStringLiteral("Pick a room first.")},
        {QStringLiteral("too_many_attempts"), QStringLiteral("Too many attempts. Wait a moment and try again.")},
        {QStringLiteral("not_a_station"), QStringLiteral("This device can't be signed into.")},
        {QStringLiteral("signin_required"), QStringLiteral("Sign in to use this computer first.")},
    };
    return table;
}

} // namespace

QString APIError::errorDescription() const
{
    switch (m_kind) {
    case Kind::badStatus: {
        if (m_message && !m_message->isEmpty())
            return *m_message;
        const auto it = errorTexts().constFind(m_error);
        if (it != errorTexts().constEnd())
            return L(*it);
        // A 502 without an error envelope arrives here as code 502 and error "http_502", and both
        // are passed to the text.
        return L(QStringLiteral("Server error (%lld): %@"), {QVariant::fromValue(m_code), m_error});
    }
    case Kind::inCooldown: return m_message.value_or(QString());
    case Kind::decoding: return L(QStringLiteral("Unexpected response from the server."));
    case Kind::transport: return m_transport.description;
    case Kind::invalidURL: return L(QStringLiteral("Invalid server URL."));
    }
    return {};
}

} // namespace qbk
