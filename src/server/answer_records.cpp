/*
 * Decodes the two answer records that bypass the model's decoder, chosen by the type argument of
 * decodeAnswer. Both specializations return the record or nullopt, and on failure describe the
 * problem through the error pointer, which may be null. One only checks the syntax of the body;
 * the other also extracts an integer and holds it to the range of qint64.
 */
#include "server/answer_records.h"

#include "model/json_reader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace qbk {

template <>
std::optional<EmptyResponse> decodeAnswer<EmptyResponse>(const QByteArray &body, DecodingError *error)
{
    if (body.isEmpty())
        return EmptyResponse{};
    // Nothing is read from the document, so any well-formed JSON value will do.
    JsonReader reader(body.constData(), body.constData() + body.size());
    // Reaching the end is required too, so a valid value followed by more text is refused.
    if (!reader.skipValue() || !reader.expectEnd()) {
        if (error)
            *error = DecodingError{QString(), reader.syntaxError()};
        return std::nullopt;
    }
    return EmptyResponse{};
}

template <>
std::optional<Accepted> decodeAnswer<Accepted>(const QByteArray &body, DecodingError *error)
{
    auto fail = [error](const QString &path, const QString &reason) -> std::optional<Accepted> {
        if (error)
            *error = DecodingError{path, reason};
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QString(), parseError.errorString());
    if (!doc.isObject())
        return fail(QString(), QStringLiteral("expected an object"));
    const QJsonValue v = doc.object().value(QStringLiteral("accepted"));
    if (v.isUndefined() || v.isNull())
        return fail(QStringLiteral("accepted"), QStringLiteral("missing required field"));
    if (!v.isDouble())
        return fail(QStringLiteral("accepted"), QStringLiteral("expected an integer"));
    // With 12.0 the cast gives 12 and the comparison holds; with 2.5 it gives 2, which differs.
    // The upper bound is exclusive because the constant is 2^63, one more than the largest qint64.
    const double d = v.toDouble();
    // Whole numbers within the 64-bit range only; the range is checked
    // first, as converting a double outside it is undefined.
    if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) || d != double(qint64(d)))
        return fail(QStringLiteral("accepted"), QStringLiteral("expected an integer"));
    return Accepted{qint64(d)};
}

} // namespace qbk
