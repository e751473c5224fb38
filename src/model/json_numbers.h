#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <string_view>

namespace qbk {

// What a JSON number literal is, judged from its text alone.
struct JsonNumber {
    enum Kind {
        invalid, // not a JSON number
        integer, // a whole number within the signed 64-bit range: `value`
        outOfRange, // a whole number outside that range
        fractional, // not a whole number
    };
    Kind kind = invalid;
    qint64 value = 0;
    bool plain = false; // written as bare digits (no fraction, no exponent)
    bool exactDouble = false; // fractional with a nearest double that is not whole
};

// Classifies `token` ("-12", "2.5", "1e3", "9223372036854775808").
JsonNumber classifyJsonNumber(std::string_view token);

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
//
// Use it where a document is read with QJsonDocument and its values are
// then handed to decodeJsonValue().
QJsonDocument parseServerJson(const QByteArray &json, QJsonParseError *error = nullptr);

// The rewriting step alone. Returns `json` itself when nothing needed a change.
QByteArray normalizedJsonNumbers(const QByteArray &json);

} // namespace qbk
