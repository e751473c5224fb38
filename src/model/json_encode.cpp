/*
 * Turns request records into compact UTF-8 JSON objects, appended piece by piece to one byte
 * array. Each encodeJson() chains calls on a temporary ObjectWriter, one per member in output
 * order, and finish() closes the object and hands over the bytes. Nested objects are encoded first
 * and inserted as finished JSON.
 */
#include "model/json_encode.h"

#include "model/text_clamp.h"

namespace qbk {

namespace {

// Writes one compact JSON object, member by member.
class ObjectWriter {
public:
    ObjectWriter() { m_out.append('{'); }

    ObjectWriter &string(const char *key, const QString &value)
    {
        writeKey(key);
        writeString(value);
        return *this;
    }
    // Without a value the member is left out altogether, not written as null.
    ObjectWriter &string(const char *key, const std::optional<QString> &value)
    {
        return value ? string(key, *value) : *this;
    }
    ObjectWriter &strings(const char *key, const std::optional<QList<QString>> &values)
    {
        // An absent list is left out, while a present but empty one is written as [].
        if (!values)
            return *this;
        writeKey(key);
        m_out.append('[');
        for (qsizetype i = 0; i < values->size(); ++i) {
            if (i > 0)
                m_out.append(',');
            writeString(values->at(i));
        }
        m_out.append(']');
        return *this;
    }
    // Inserts `json` unescaped and unchecked, so it must be one complete JSON value, such as the
    // result of another encodeJson().
    ObjectWriter &raw(const char *key, const QByteArray &json)
    {
        writeKey(key);
        m_out.append(json);
        return *this;
    }

    QByteArray finish()
    {
        // The buffer is moved out, so finish() has to be the last call on a writer.
        m_out.append('}');
        return std::move(m_out);
    }

private:
    void writeKey(const char *key)
    {
        // A size of 1 means only the opening brace is there, so the first member gets no comma.
        // Keys are not escaped and must need no escaping.
        if (m_out.size() > 1)
            m_out.append(',');
        m_out.append('"').append(key).append("\":");
    }

    void writeString(const QString &value)
    {
        static const char hex[] = "0123456789abcdef";
        const QByteArray utf8 = value.toUtf8();
        m_out.append('"');
        // Going byte by byte works because every byte of a multi-byte UTF-8 character is 0x80 or
        // higher and so cannot be taken for a quote, backslash or control character.
        for (const char ch : utf8) {
            // Where char is signed, a byte such as 0xC3 would be negative and wrongly pass the
            // test for control characters.
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': m_out.append("\\\""); break;
            case '\\': m_out.append("\\\\"); break;
            case '\n': m_out.append("\\n"); break;
            case '\r': m_out.append("\\r"); break;
            case '\t': m_out.append("\\t"); break;
            case '\b': m_out.append("\\b"); break;
            case '\f': m_out.append("\\f"); break;
            default:
                if (c < 0x20) {
                    m_out.append("\\u00").append(hex[c >> 4]).append(hex[c & 0xF]);
                } else {
                    m_out.append(ch);
                }
            }
        }
        m_out.append('"');
    }

    QByteArray m_out;
};

} // namespace

QByteArray encodeJson(const PairDeviceInfo &body)
{
    // The name is shortened before it is escaped, so escapes do not count towards the limit and
    // cannot be cut in two.
    return ObjectWriter()
        .string("kind", body.kind)
        .string("name", limitedToScalars(body.name, kPairDeviceNameScalarLimit))
        .string("model", body.model)
        .string("appVersion", body.appVersion)
        .string("locale", body.locale)
        .finish();
}

QByteArray encodeJson(const PairRequestBody &body)
{
    return ObjectWriter().raw("device", encodeJson(body.device)).finish();
}

QByteArray encodeJson(const PairRedeemRequest &body)
{
    return ObjectWriter().string("code", body.code).raw("device", encodeJson(body.device)).finish();
}

QByteArray encodeJson(const CreateSignalRequest &body)
{
    return ObjectWriter()
        .string("roomId", body.roomId)
        .string("providerId", body.providerId)
        .strings("providerIds", body.providerIds)
        .string("toDepartment", body.toDepartment)
        .string("typeId", body.typeId)
        .string("note", limitedToScalars(body.note, kSignalNoteScalarLimit))
        .finish();
}

QByteArray encodeJson(const SignalActionRequest &body) { return ObjectWriter().string("action", body.action).finish(); }

QByteArray encodeJson(const MemberStatusRequest &body) { return ObjectWriter().string("status", body.status).finish(); }

} // namespace qbk
