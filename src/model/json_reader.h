#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace qbk {

// A strict, single-pass JSON reader over UTF-8 bytes (RFC 8259): exact
// integers, validated UTF-8 and escapes, no recursion of its own (nesting
// is limited), and syntax errors kept apart from the caller's type errors.
// Used by the record decoders; not a general-purpose API.
class JsonReader {
public:
    enum class Kind { end, null, boolean, number, string, array, object, invalid };

    static constexpr int kMaxDepth = 512;

    JsonReader(const char *begin, const char *end) : m_begin(begin), m_pos(begin), m_end(end) { }

    // The kind of the next value, judged by its first byte (white space skipped).
    Kind peek();
    static const char *kindName(Kind kind);

    // Readers of one value. They return false on a syntax error (see
    // syntaxError()) or when the value is of another kind (nothing consumed).
    bool readNull();
    bool readBool(bool &out);
    bool readString(QString &out);
    // The literal of the next number, syntax checked.
    bool readNumberToken(std::string_view &out);
    // Skips one value of any kind, checking its syntax.
    bool skipValue();

    // Objects: beginObject() consumes '{'; then nextMember() gives each key
    // (unescaped UTF-8) and leaves the reader before its value, until it
    // returns false at '}' (or on a syntax error).
    bool beginObject();
    bool nextMember(std::string_view &key);
    // Arrays: beginArray() consumes '['; nextElement() leaves the reader
    // before each element and returns false at ']'.
    bool beginArray();
    bool nextElement();

    bool hasSyntaxError() const { return !m_syntaxError.isEmpty(); }
    QString syntaxError() const;

    // A place to come back to, to read a value again (or skip it).
    struct Mark {
        const char *pos;
        int depth;
        size_t open;
    };
    Mark mark() const { return {m_pos, m_depth, m_started.size()}; }
    void reset(const Mark &mark)
    {
        m_pos = mark.pos;
        m_depth = mark.depth;
        m_started.resize(mark.open);
    }

    // Fails with a syntax error unless only white space is left.
    bool expectEnd();

private:
    bool fail(const char *reason);
    void skipWhitespace();
    bool literal(std::string_view word);
    bool scanString(std::string *utf8, QString *text);
    bool open(Kind kind);
    bool containerEnd(char close, bool &more);

    const char *m_begin;
    const char *m_pos;
    const char *m_end;
    QString m_syntaxError;
    qsizetype m_errorOffset = 0;
    int m_depth = 0;
    // Per open container: whether a member or element was already read.
    std::string m_started;
    std::string m_keyBuffer;
};

} // namespace qbk
