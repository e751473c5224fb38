/*
 * Reads JSON values one at a time from a byte range by moving a single cursor, m_pos. peek() names
 * the next value by its first byte, and the matching reader then consumes and checks it. Open
 * containers are tracked by m_depth and by one flag each in m_started, which containerEnd() uses
 * to demand commas. The first syntax error is stored by fail(), which also moves the cursor to the
 * end, so later reads return false. Since false can also mean a different kind or a closed
 * container, callers tell the cases apart with hasSyntaxError().
 */
#include "model/json_reader.h"

#include "model/json_numbers.h"

#include <cstring>

namespace qbk {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Length of the well-formed UTF-8 sequence at `p` (at most `n` bytes), or 0.
int utf8SequenceLength(const unsigned char *p, qsizetype n)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int len;
    // These bounds apply to the second byte alone, the one that certain lead bytes restrict
    // further; later bytes use the full 0x80 to 0xBF range. E0 80 80 is refused because its second
    // byte is below 0xA0.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0; // no overlong forms
        else if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        // Covers stray continuation bytes, the lead bytes C0 and C1, which could only start
        // overlong forms, and F5 and above.
        return 0;
    }
    // A sequence cut off by the end of the input is refused before its missing bytes are touched.
    if (n < len)
        return 0;
    if (p[1] < lo || p[1] > hi)
        return 0;
    for (int k = 2; k < len; ++k) {
        if (p[k] < 0x80 || p[k] > 0xBF)
            return 0;
    }
    return len;
}

} // namespace

const char *JsonReader::kindName(Kind kind)
{
    switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return "a Boolean";
    case Kind::number: return "a number";
    case Kind::string: return "a string";
    case Kind::array: return "an array";
    case Kind::object: return "an object";
    case Kind::end: return "the end of the document";
    case Kind::invalid: break;
    }
    return "an invalid value";
}

// Keeps the first error, with the offset where m_pos stands at the call, so callers place the
// cursor on the offending byte beforehand. `reason` must not be empty, because an empty
// m_syntaxError means that no error occurred. The result is false in every case, which lets
// callers return it directly.
bool JsonReader::fail(const char *reason)
{
    if (m_syntaxError.isEmpty()) {
        m_syntaxError = QString::fromLatin1(reason);
        m_errorOffset = m_pos - m_begin;
    }
    m_pos = m_end; // nothing more is read
    return false;
}

QString JsonReader::syntaxError() const
{
    // The offset counts bytes from the start of the input, not characters.
    return QStringLiteral("malformed JSON at offset %1: %2").arg(m_errorOffset).arg(m_syntaxError);
}

void JsonReader::skipWhitespace()
{
    while (m_pos < m_end) {
        const char c = *m_pos;
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return;
        ++m_pos;
    }
}

// Looks at one byte only, so "nul" is reported as null and fails later in literal(). White space
// is consumed, which leaves m_pos on the value itself; readBool() and skipValue() rely on that
// when they look at *m_pos.
JsonReader::Kind JsonReader::peek()
{
    skipWhitespace();
    if (m_pos >= m_end)
        return Kind::end;
    switch (*m_pos) {
    case 'n': return Kind::null;
    case 't':
    case 'f': return Kind::boolean;
    case '"': return Kind::string;
    case '[': return Kind::array;
    case '{': return Kind::object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return Kind::number;
    default: return Kind::invalid;
    }
}

bool JsonReader::expectEnd()
{
    // fail() leaves the cursor at the end, so without this test a failed read would look like a
    // fully consumed document.
    if (hasSyntaxError())
        return false;
    skipWhitespace();
    if (m_pos < m_end)
        return fail("unexpected data after the document");
    return true;
}

bool JsonReader::literal(std::string_view word)
{
    // The length is compared first so that memcmp() stays inside the input. Text glued to the
    // word, as in "nullx", passes here and is caught by the next separator check or by
    // expectEnd().
    if (m_end - m_pos < qsizetype(word.size()) || std::memcmp(m_pos, word.data(), word.size()) != 0)
        return fail("invalid literal");
    m_pos += word.size();
    return true;
}

bool JsonReader::readNull()
{
    if (peek() != Kind::null)
        return false;
    return literal("null");
}

bool JsonReader::readBool(bool &out)
{
    if (peek() != Kind::boolean)
        return false;
    // `out` is set before the word is checked, so it may change even when the call fails: "txx"
    // sets it to true and then returns false.
    out = *m_pos == 't';
    return literal(out ? std::string_view("true") : std::string_view("false"));
}

bool JsonReader::readNumberToken(std::string_view &out)
{
    if (peek() != Kind::number)
        return false;
    const char *start = m_pos;
    while (m_pos < m_end) {
        const char c = *m_pos;
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            break;
        ++m_pos;
    }
    // The view points into the input and is valid only as long as those bytes are. A whole number
    // beyond 64 bits is accepted here, since only the kind invalid is refused.
    out = std::string_view(start, size_t(m_pos - start));
    if (classifyJsonNumber(out).kind == JsonNumber::invalid) {
        // Going back makes the error offset point at the start of the number instead of behind it.
        m_pos = start;
        return fail("invalid number");
    }
    return true;
}

// Scans the string at m_pos (on its opening quote). Writes the unescaped
// text to `utf8` and/or `text` when given.
bool JsonReader::scanString(std::string *utf8, QString *text)
{
    // The caller must have seen the quote already. With both pointers null the string is only
    // validated, which is how skipValue() uses it.
    ++m_pos; // opening quote
    const char *runStart = m_pos;
    bool ascii = true;
    // Fast path: plain ASCII without escapes, the common case.
    while (m_pos < m_end) {
        // The unsigned view matters: where char is signed, bytes from 0x80 up would compare as
        // negative.
        const unsigned char c = static_cast<unsigned char>(*m_pos);
        if (c == '"') {
            if (text)
                *text = QString::fromLatin1(runStart, m_pos - runStart);
            if (utf8)
                utf8->assign(runStart, size_t(m_pos - runStart));
            ++m_pos;
            return true;
        }
        if (c == '\\' || c < 0x20 || c >= 0x80) {
            ascii = false;
            break;
        }
        ++m_pos;
    }
    // The flag is still set only when the loop ran out of input before a closing quote.
    if (ascii)
        return fail("unterminated string");

    // General path: validate UTF-8 and decode escapes.
    std::string buffer(runStart, size_t(m_pos - runStart));
    // Continues from the byte that stopped the fast path; the ASCII run before it is already in
    // the buffer.
    while (m_pos < m_end) {
        const unsigned char c = static_cast<unsigned char>(*m_pos);
        if (c == '"') {
            ++m_pos;
            // `text` must be filled first, because the move below gives the buffer away.
            if (text)
                *text = QString::fromUtf8(buffer.data(), qsizetype(buffer.size()));
            if (utf8)
                *utf8 = std::move(buffer);
            return true;
        }
        if (c < 0x20)
            return fail("control character in string");
        if (c == '\\') {
            if (m_end - m_pos < 2)
                return fail("unterminated string");
            const char e = m_pos[1];
            m_pos += 2;
            switch (e) {
            case '"': buffer.push_back('"'); break;
            case '\\': buffer.push_back('\\'); break;
            case '/': buffer.push_back('/'); break;
            case 'b': buffer.push_back('\b'); break;
            case 'f': buffer.push_back('\f'); break;
            case 'n': buffer.push_back('\n'); break;
            case 'r': buffer.push_back('\r'); break;
            case 't': buffer.push_back('\t'); break;
            case 'u': {
                const auto hex4 = [this](char32_t &unit) {
                    // On failure the cursor stays on the first of the four digits, and the error
                    // offset points there.
                    if (m_end - m_pos < 4)
                        return false;
                    unit = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int h = hexValue(m_pos[k]);
                        if (h < 0)
                            return false;
                        unit = unit * 16 + char32_t(h);
                    }
                    m_pos += 4;
                    return true;
                };
                char32_t cp;
                if (!hex4(cp))
                    return fail("invalid \\u escape");
                // A low surrogate is valid only as the second half of a pair, which the next
                // branch consumes whole.
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return fail("unpaired surrogate in \\u escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    char32_t low;
                    if (m_end - m_pos < 2 || m_pos[0] != '\\' || m_pos[1] != 'u')
                        return fail("unpaired surrogate in \\u escape");
                    m_pos += 2;
                    if (!hex4(low))
                        return fail("invalid \\u escape");
                    if (low < 0xDC00 || low > 0xDFFF)
                        return fail("unpaired surrogate in \\u escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                // Encodes the code point as UTF-8, six bits per continuation byte: U+00E9 becomes
                // C3 A9.
                if (cp < 0x80) {
                    buffer.push_back(char(cp));
                } else if (cp < 0x800) {
                    buffer.push_back(char(0xC0 | (cp >> 6)));
                    buffer.push_back(char(0x80 | (cp & 0x3F)));
                } else if (cp < 0x10000) {
                    buffer.push_back(char(0xE0 | (cp >> 12)));
                    buffer.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
                    buffer.push_back(char(0x80 | (cp & 0x3F)));
                } else {
                    buffer.push_back(char(0xF0 | (cp >> 18)));
                    buffer.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
                    buffer.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
                    buffer.push_back(char(0x80 | (cp & 0x3F)));
                }
                break;
            }
            // The cursor has passed both bytes of the escape; one step back puts the error on the
            // character after the backslash.
            default: m_pos -= 1; return fail("invalid escape in string");
            }
            continue;
        }
        if (c < 0x80) {
            buffer.push_back(char(c));
            ++m_pos;
            continue;
        }
        const int len = utf8SequenceLength(reinterpret_cast<const unsigned char *>(m_pos), m_end - m_pos);
        if (len == 0)
            return fail("invalid UTF-8 in string");
        buffer.append(m_pos, size_t(len));
        m_pos += len;
    }
    return fail("unterminated string");
}

bool JsonReader::readString(QString &out)
{
    if (peek() != Kind::string)
        return false;
    return scanString(nullptr, &out);
}

bool JsonReader::open(Kind kind)
{
    if (peek() != kind)
        return false;
    // 512 nested containers are accepted and the next one fails, which bounds the growth of
    // m_started on hostile nesting.
    if (m_depth >= kMaxDepth)
        return fail("nesting too deep");
    ++m_pos;
    ++m_depth;
    // The zero flag says that no item was read yet, so the first one needs no comma. m_depth and
    // m_started must grow and shrink together.
    m_started.push_back(0);
    return true;
}

bool JsonReader::beginObject() { return open(Kind::object); }

bool JsonReader::beginArray() { return open(Kind::array); }

// Handles the separator or the closing bracket before the next item of the
// innermost container. `more` tells whether an item follows.
bool JsonReader::containerEnd(char close, bool &more)
{
    // False from this method means a syntax error; a normal close returns true with `more` false.
    more = false;
    if (m_started.empty())
        return fail("internal: no open container");
    skipWhitespace();
    if (m_pos >= m_end)
        return fail("unexpected end of document");
    if (*m_pos == close) {
        ++m_pos;
        --m_depth;
        m_started.pop_back();
        return true;
    }
    if (m_started.back()) {
        if (*m_pos != ',')
            return fail(close == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
        ++m_pos;
        skipWhitespace();
    }
    // The closing bracket is not looked for again after a comma. `{"a":1,}` therefore fails in
    // nextMember() for want of a name, while `[1,]` makes nextElement() return true with the
    // cursor on ']', which peek() then reports as invalid.
    m_started.back() = 1;
    more = true;
    return true;
}

bool JsonReader::nextMember(std::string_view &key)
{
    bool more;
    if (!containerEnd('}', more) || !more)
        return false;
    if (m_pos >= m_end || *m_pos != '"')
        return fail("expected a member name");
    // Keys are short; take them straight from the input when they hold no
    // escapes or non-ASCII bytes.
    const char *start = m_pos + 1;
    // A separate pointer does the looking, so m_pos is still on the opening quote if scanString()
    // has to start over.
    const char *p = start;
    while (p < m_end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20
           && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    if (p < m_end && *p == '"') {
        key = std::string_view(start, size_t(p - start));
        m_pos = p + 1;
    } else {
        if (!scanString(&m_keyBuffer, nullptr))
            return false;
        // A key with escapes or non-ASCII bytes lives in m_keyBuffer, which the next such key
        // overwrites, including one inside a nested object. Copy the key if it is needed after
        // reading on.
        key = m_keyBuffer;
    }
    skipWhitespace();
    if (m_pos >= m_end || *m_pos != ':')
        return fail("expected ':'");
    ++m_pos;
    return true;
}

bool JsonReader::nextElement()
{
    bool more;
    return containerEnd(']', more) && more;
}

bool JsonReader::skipValue()
{
    // Iterative: `m_started` records the open containers below the start.
    const size_t base = m_started.size();
    std::string closers; // the closing bracket of each container opened here
    for (;;) {
        switch (peek()) {
        case Kind::null:
            if (!literal("null"))
                return false;
            break;
        case Kind::boolean:
            if (!literal(*m_pos == 't' ? std::string_view("true") : std::string_view("false")))
                return false;
            break;
        case Kind::number: {
            std::string_view token;
            if (!readNumberToken(token))
                return false;
            break;
        }
        case Kind::string:
            if (!scanString(nullptr, nullptr))
                return false;
            break;
        case Kind::array:
            if (!beginArray())
                return false;
            closers.push_back(']');
            break;
        case Kind::object:
            if (!beginObject())
                return false;
            closers.push_back('}');
            break;
        case Kind::end: return fail("unexpected end of document");
        case Kind::invalid: return fail("unexpected character");
        }
        // Move to the next value to skip, closing finished containers.
        for (;;) {
            // A plain value at the top returns at once; a container returns when its own closing
            // bracket brings the count back to the starting one. For `[1,{"a":2}]` closers grows
            // to "]}", shrinks to "]" at '}' and is empty at the end.
            if (m_started.size() == base)
                return true;
            if (closers.back() == ']') {
                if (nextElement())
                    break;
            } else {
                std::string_view key;
                if (nextMember(key))
                    break;
            }
            // The calls above return false both at a closing bracket and on an error; only the
            // first may pop a closer. containerEnd() has then already popped m_started, so the two
            // stay in step.
            if (hasSyntaxError())
                return false;
            closers.pop_back();
        }
    }
}

} // namespace qbk
