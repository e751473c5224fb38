#pragma once

#include "model/json_decode.h"

#include <QByteArray>

#include <optional>

namespace qbk {

// The answer record of calls whose answer body is not used: any
// well-formed JSON document, or an empty body, is accepted.
struct EmptyResponse { };

// Answer of POST crash-reports.
struct Accepted {
    qint64 accepted = 0;
};

// Decoding of answer records: the model's decoder, plus the two records
// above.
template <class T>
std::optional<T> decodeAnswer(const QByteArray &body, DecodingError *error)
{
    return decodeJson<T>(body, error);
}
template <>
std::optional<EmptyResponse> decodeAnswer<EmptyResponse>(const QByteArray &body, DecodingError *error);
template <>
std::optional<Accepted> decodeAnswer<Accepted>(const QByteArray &body, DecodingError *error);

} // namespace qbk
