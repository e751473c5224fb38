#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace qbk {

// Parses the service's JSON with QJsonDocument, keeping integers exact.
//
// QJsonDocument reads every number literal that is not a plain in-range
// integer as a double and then stores any whole double that fits in 64 bits
// as an integer. That would let 2.0000000000000001 or 9007199254740993.5
// pass as integers and -9223372036854775809 pass as the smallest 64-bit
// integer. Before parsing, number literals are therefore checked as text:
// a whole number within the signed 64-bit range is written out in plain
// digits, one outside it becomes 1e300 (stays a double: "out of range"), and
// a fractional number that a double could round to a whole one becomes 0.5.
// Strings and every other byte are left untouched; a document that needs
// no change is parsed as it is, without a copy.
QJsonDocument parseServerJson(const QByteArray &json, QJsonParseError *error = nullptr);

// The rewriting step alone (exposed for tests and the fuzzer). Returns
// `json` itself when nothing needed a change.
QByteArray normalizedJsonNumbers(const QByteArray &json);

} // namespace qbk
