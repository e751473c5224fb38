#include "model/json_numbers.h"

#include <algorithm>
#include <string_view>

namespace qbk {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNumberChar(char c)
{
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether the digit string `digits` (no sign, no leading zeros) lies within
// the signed 64-bit range for the given sign.
bool fitsInt64(std::string_view digits, bool negative)
{
    const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
    if (digits.size() != limit.size())
        return digits.size() < limit.size();
    return digits <= limit;
}

// The replacement for one number literal, or an empty string when the
// literal is left as it is.
QByteArray replacementFor(std::string_view token)
{
    size_t i = 0;
    const bool negative = token[0] == '-';
    if (negative)
        ++i;
    const size_t intStart = i;
    while (i < token.size() && isDigit(token[i]))
        ++i;
    const std::string_view intDigits = token.substr(intStart, i - intStart);
    if (intDigits.empty() || (intDigits.size() > 1 && intDigits[0] == '0'))
        return {}; // not a JSON number; the parser reports it
    std::string_view fracDigits;
    if (i < token.size() && token[i] == '.') {
        const size_t fracStart = ++i;
        while (i < token.size() && isDigit(token[i]))
            ++i;
        fracDigits = token.substr(fracStart, i - fracStart);
        if (fracDigits.empty())
            return {};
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
            exponent = std::min<long long>(exponent * 10 + (token[i] - '0'), 1'000'000);
            ++i;
        }
        if (i == expStart)
            return {};
        if (expNegative)
            exponent = -exponent;
    }
    if (i != token.size())
        return {};

    if (fracDigits.empty() && !hasExponent) {
        // A plain integer: exact when in range, else the parser would round it.
        if (fitsInt64(intDigits, negative))
            return {};
        return negative ? QByteArrayLiteral("-1e300") : QByteArrayLiteral("1e300");
    }

    // value = significand * 10^exponent, with the significand's digits
    // stripped of leading and trailing zeros.
    std::string significand;
    significand.reserve(intDigits.size() + fracDigits.size());
    significand.append(intDigits);
    significand.append(fracDigits);
    exponent -= static_cast<long long>(fracDigits.size());
    const size_t firstNonZero = significand.find_first_not_of('0');
    if (firstNonZero == std::string::npos)
        return QByteArrayLiteral("0"); // zero, however written
    significand.erase(0, firstNonZero);
    const size_t lastNonZero = significand.find_last_not_of('0');
    exponent += static_cast<long long>(significand.size() - 1 - lastNonZero);
    significand.erase(lastNonZero + 1);

    if (exponent >= 0) {
        // A whole number: write it in plain digits when it fits.
        if (static_cast<long long>(significand.size()) + exponent > 19)
            return negative ? QByteArrayLiteral("-1e300") : QByteArrayLiteral("1e300");
        std::string digits = significand;
        digits.append(static_cast<size_t>(exponent), '0');
        if (!fitsInt64(digits, negative))
            return negative ? QByteArrayLiteral("-1e300") : QByteArrayLiteral("1e300");
        QByteArray plain;
        if (negative)
            plain.append('-');
        plain.append(digits.data(), static_cast<qsizetype>(digits.size()));
        return plain;
    }

    // A fractional number. With at most 15 significant digits and a
    // magnitude well inside the double range its nearest double is never
    // whole, so it stays; otherwise it becomes a plain fraction.
    const long long magnitude = static_cast<long long>(significand.size()) + exponent;
    if (significand.size() <= 15 && magnitude > -300 && magnitude < 300)
        return {};
    return QByteArrayLiteral("0.5");
}

} // namespace

QByteArray normalizedJsonNumbers(const QByteArray &json)
{
    const char *data = json.constData();
    const qsizetype n = json.size();
    QByteArray out;
    qsizetype copied = 0; // bytes of `json` already moved to `out`
    qsizetype i = 0;
    while (i < n) {
        const char c = data[i];
        if (c == '"') {
            ++i;
            while (i < n) {
                const char s = data[i];
                if (s == '\\') {
                    i += 2;
                } else {
                    ++i;
                    if (s == '"')
                        break;
                }
            }
            continue;
        }
        if (c == '-' || isDigit(c)) {
            const qsizetype start = i;
            while (i < n && isNumberChar(data[i]))
                ++i;
            const std::string_view token(data + start, static_cast<size_t>(i - start));
            const QByteArray replacement = replacementFor(token);
            if (!replacement.isEmpty() && std::string_view(replacement.constData(), replacement.size()) != token) {
                if (out.isEmpty())
                    out.reserve(n + 16);
                out.append(data + copied, start - copied);
                out.append(replacement);
                copied = i;
            }
            continue;
        }
        ++i;
    }
    if (copied == 0)
        return json;
    out.append(data + copied, n - copied);
    return out;
}

QJsonDocument parseServerJson(const QByteArray &json, QJsonParseError *error)
{
    return QJsonDocument::fromJson(normalizedJsonNumbers(json), error);
}

} // namespace qbk
