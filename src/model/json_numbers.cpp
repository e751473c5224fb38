/*
 * Checks and rewrites the number literals of a JSON text before Qt parses it, so that rounding to
 * double cannot turn a fraction or an oversized value into a valid integer.
 * normalizedJsonNumbers() walks the bytes, jumps over strings and passes each number run to
 * replacementFor(), which picks new text from the verdict of classifyJsonNumber(). That verdict
 * comes from digit strings and a decimal exponent alone, without floating point. parseServerJson()
 * feeds the result to QJsonDocument. No state is kept between calls.
 */
#include "model/json_numbers.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qbk {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isNumberChar(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Whether the digit string `digits` (no sign, no leading zeros) lies within
// the signed 64-bit range for the given sign.
bool fitsInt64(std::string_view digits, bool negative)
{
    const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
    if (digits.size() != limit.size())
        return digits.size() < limit.size();
    // Digit strings of equal length sort as text in the same order as their values, so no
    // conversion that could overflow is needed. 9223372036854775808 passes only with a minus sign.
    return digits <= limit;
}

// Call this only with digits that fitsInt64() accepted for the same sign; others would overflow,
// which is undefined for signed integers.
qint64 toInt64(std::string_view digits, bool negative)
{
    // Accumulate towards the negative side so that the smallest value fits.
    qint64 value = 0;
    for (const char c : digits)
        value = value * 10 - (c - '0');
    return negative ? value : -value;
}

} // namespace

JsonNumber classifyJsonNumber(std::string_view token)
{
    JsonNumber result;
    size_t i = 0;
    const bool negative = !token.empty() && token[0] == '-';
    if (negative)
        ++i;
    const size_t intStart = i;
    while (i < token.size() && isDigit(token[i]))
        ++i;
    const std::string_view intDigits = token.substr(intStart, i - intStart);
    // A lone "-" has no digits and "012" has a leading zero; both leave with the default kind,
    // invalid. A single "0" goes on.
    if (intDigits.empty() || (intDigits.size() > 1 && intDigits[0] == '0'))
        return result;
    std::string_view fracDigits;
    bool hasFraction = false;
    if (i < token.size() && token[i] == '.') {
        hasFraction = true;
        const size_t fracStart = ++i;
        while (i < token.size() && isDigit(token[i]))
            ++i;
        fracDigits = token.substr(fracStart, i - fracStart);
        if (fracDigits.empty())
            return result;
    }
    bool hasExponent = false;
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        hasExponent = true;
        ++i;
        bool expNegative = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            expNegative = token[i++] == '-';
        const size_t expStart = i;
        while (i < token.size() && isDigit(token[i])) {
            // The cap keeps a very long exponent from overflowing the accumulator: 1e99999999999
            // is held at 1000000 and still ends up out of range.
            exponent = std::min<long long>(exponent * 10 + (token[i] - '0'), 1'000'000);
            ++i;
        }
        if (i == expStart)
            return result;
        if (expNegative)
            exponent = -exponent;
    }
    // Leftover characters, as in "1-2" or "1.2.3", make the whole token invalid.
    if (i != token.size())
        return result;

    if (!hasFraction && !hasExponent) {
        result.plain = true;
        if (!fitsInt64(intDigits, negative)) {
            result.kind = JsonNumber::outOfRange;
            return result;
        }
        result.kind = JsonNumber::integer;
        result.value = toInt64(intDigits, negative);
        return result;
    }

    // value = significand * 10^exponent, the significand's digits stripped
    // of leading and trailing zeros.
    std::string significand;
    significand.reserve(intDigits.size() + fracDigits.size());
    significand.append(intDigits);
    significand.append(fracDigits);
    // Each fraction digit moved into the significand lowers the exponent by one. For 2.50e1 the
    // digits are "250" and the exponent is 1 - 2 = -1; stripping the trailing zero gives "25" with
    // exponent 0, so the value is 25.
    exponent -= static_cast<long long>(fracDigits.size());
    const size_t firstNonZero = significand.find_first_not_of('0');
    if (firstNonZero == std::string::npos) {
        result.kind = JsonNumber::integer; // zero, however written
        return result;
    }
    significand.erase(0, firstNonZero);
    const size_t lastNonZero = significand.find_last_not_of('0');
    exponent += static_cast<long long>(significand.size() - 1 - lastNonZero);
    significand.erase(lastNonZero + 1);

    if (exponent >= 0) {
        // The sum is the digit count of the whole number. Testing it before the zeros are appended
        // keeps a huge exponent from building a huge string: 1e19 has 20 digits and stops here,
        // while 1e18 has 19 and goes on to fitsInt64().
        if (static_cast<long long>(significand.size()) + exponent > 19) {
            result.kind = JsonNumber::outOfRange;
            return result;
        }
        std::string digits = significand;
        digits.append(static_cast<size_t>(exponent), '0');
        if (!fitsInt64(digits, negative)) {
            result.kind = JsonNumber::outOfRange;
            return result;
        }
        result.kind = JsonNumber::integer;
        result.value = toInt64(digits, negative);
        return result;
    }

    // With at most 15 significant digits and a magnitude well inside the
    // double range, the nearest double of a fraction is never whole.
    result.kind = JsonNumber::fractional;
    // This is the decimal point's place relative to the first significant digit: 0.025 is "25"
    // with exponent -3, giving -1. 2.0000000000000001 has 17 significant digits, so it is not
    // marked exactDouble.
    const long long magnitude = static_cast<long long>(significand.size()) + exponent;
    result.exactDouble = significand.size() <= 15 && magnitude > -300 && magnitude < 300;
    return result;
}

namespace {

// The replacement for one number literal, or an empty array when the
// literal stays as it is.
QByteArray replacementFor(std::string_view token)
{
    const JsonNumber number = classifyJsonNumber(token);
    switch (number.kind) {
    case JsonNumber::invalid: return {}; // the parser reports it
    case JsonNumber::integer: return number.plain ? QByteArray() : QByteArray::number(number.value);
    // Reading token[0] is valid because this kind is set only after digits were found.
    case JsonNumber::outOfRange: return token[0] == '-' ? QByteArrayLiteral("-1e300") : QByteArrayLiteral("1e300");
    case JsonNumber::fractional: return number.exactDouble ? QByteArray() : QByteArrayLiteral("0.5");
    }
    return {};
}

} // namespace

QByteArray normalizedJsonNumbers(const QByteArray &json)
{
    const char *data = json.constData();
    const qsizetype n = json.size();
    QByteArray out;
    qsizetype copied = 0; // bytes of `json` already moved to `out`
    bool changed = false;
    qsizetype i = 0;
    while (i < n) {
        const char c = data[i];
        if (c == '"') {
            // Jump to the closing quote: one not preceded by an odd run of
            // backslashes.
            ++i;
            for (;;) {
                // An unterminated string ends the scan, and its bytes are copied unchanged.
                const void *q = std::memchr(data + i, '"', size_t(n - i));
                if (!q) {
                    i = n;
                    break;
                }
                const qsizetype at = static_cast<const char *>(q) - data;
                qsizetype backslashes = 0;
                // The count stops at `i`, just past the opening quote or the last escaped one. In
                // `a\"b"` the first quote has one backslash and is passed over; in `a\\"` the
                // quote has two and closes the string.
                while (at - 1 - backslashes >= i && data[at - 1 - backslashes] == '\\')
                    ++backslashes;
                i = at + 1;
                if (backslashes % 2 == 0)
                    break;
            }
            continue;
        }
        if (c == '-' || isDigit(c)) {
            const qsizetype start = i;
            while (i < n && isNumberChar(data[i]))
                ++i;
            const std::string_view token(data + start, static_cast<size_t>(i - start));
            const QByteArray replacement = replacementFor(token);
            // The comparison avoids a pointless copy when the literal already equals its
            // replacement, as 1e300 does.
            if (!replacement.isEmpty()
                && std::string_view(replacement.constData(), size_t(replacement.size())) != token) {
                if (!changed)
                    out.reserve(n + 16);
                changed = true;
                // Untouched bytes are moved in one block up to the literal, and `copied` then
                // skips the old literal.
                out.append(data + copied, start - copied);
                out.append(replacement);
                copied = i;
            }
            continue;
        }
        ++i;
    }
    if (!changed)
        return json;
    out.append(data + copied, n - copied);
    return out;
}

QJsonDocument parseServerJson(const QByteArray &json, QJsonParseError *error)
{
    // An offset reported through `error` counts in the rewritten text, which can differ in length
    // from `json`.
    return QJsonDocument::fromJson(normalizedJsonNumbers(json), error);
}

} // namespace qbk
