/*
 * Builds WebSocket frames from payloads and takes frames back off a byte buffer, with helpers for
 * close payloads, UTF-8 checks and the handshake's accept key. No parsing progress is kept between
 * calls: a partial frame stays in the caller's buffer, and FrameReader::next() reads its header
 * afresh each time until the whole frame is there. The buffer changes only when a frame is
 * delivered, so after tooBig or malformed the same bytes are still at its front. encodeFrame()
 * does not enforce the 125-byte limit on control frames; its callers have to.
 */
#include "server/websocket_frame.h"

#include <QCryptographicHash>

#include <limits>

namespace qbk::ws {

QByteArray encodeFrame(quint8 opcode, const QByteArray &payload, std::optional<quint32> mask, bool fin, quint8 rsv)
{
    QByteArray out;
    const quint64 len = quint64(payload.size());
    // 14 is the longest header: 2 fixed bytes, 8 of extended length and 4 of masking key.
    out.reserve(int(14 + len));
    out.append(char((fin ? 0x80 : 0x00) | ((rsv & 0x7) << 4) | (opcode & 0x0F)));
    const char maskBit = mask ? char(0x80) : char(0x00);
    // The shortest length form that fits is chosen, with extended lengths big-endian. A payload of
    // 300 bytes is written as 126, 0x01, 0x2C.
    if (len < 126) {
        out.append(char(maskBit | char(len)));
    } else if (len <= 0xFFFF) {
        out.append(char(maskBit | 126));
        out.append(char((len >> 8) & 0xFF));
        out.append(char(len & 0xFF));
    } else {
        out.append(char(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((len >> shift) & 0xFF));
    }
    if (!mask) {
        out.append(payload);
        return out;
    }
    const char key[4]
        = {char((*mask >> 24) & 0xFF), char((*mask >> 16) & 0xFF), char((*mask >> 8) & 0xFF), char(*mask & 0xFF)};
    out.append(key, 4);
    const qsizetype start = out.size();
    out.append(payload);
    // Taken only after the append, which may move the storage.
    char *data = out.data() + start;
    for (qsizetype i = 0; i < payload.size(); ++i)
        data[i] = char(data[i] ^ key[i & 3]);
    return out;
}

QByteArray closePayload(quint16 code, const QByteArray &reason)
{
    QByteArray out;
    out.append(char((code >> 8) & 0xFF));
    out.append(char(code & 0xFF));
    // With the two code bytes this stays within the 125 bytes a control frame may carry.
    out.append(reason.left(123));
    return out;
}

std::optional<quint16> closeCodeOf(const QByteArray &payload)
{
    if (payload.isEmpty())
        return closeNoStatus;
    if (payload.size() < 2)
        return std::nullopt;
    return quint16((quint8(payload[0]) << 8) | quint8(payload[1]));
}

bool isValidCloseCode(quint16 code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

bool isValidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int extra;
        quint32 cp;
        quint32 min;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // The lead byte and its `extra` followers must all be present; this also keeps p[i] below
        // inside the array.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // `min` catches overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence
        // must reach.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

QByteArray acceptKey(const QByteArray &key)
{
    // The raw 20-byte digest is encoded, not its hex text, giving 28 characters.
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

namespace {
struct Header {
    bool fin;
    quint8 rsv;
    quint8 opcode;
    bool masked;
    quint64 length;
    int size; // bytes of the header including the masking key
};

// Header at the front of `buffer`, or none when it is not complete yet.
std::optional<Header> readHeader(const QByteArray &buffer)
{
    if (buffer.size() < 2)
        return std::nullopt;
    const auto b0 = quint8(buffer[0]);
    const auto b1 = quint8(buffer[1]);
    Header h{(b0 & 0x80) != 0, quint8((b0 >> 4) & 0x7), quint8(b0 & 0x0F), (b1 & 0x80) != 0, quint64(b1 & 0x7F), 2};
    if (h.length == 126) {
        if (buffer.size() < 4)
            return std::nullopt;
        // Without the quint8 casts, a byte of 0x80 or more could sign-extend and spoil the length.
        h.length = (quint64(quint8(buffer[2])) << 8) | quint8(buffer[3]);
        h.size = 4;
    } else if (h.length == 127) {
        if (buffer.size() < 10)
            return std::nullopt;
        h.length = 0;
        for (int i = 2; i < 10; ++i)
            h.length = (h.length << 8) | quint8(buffer[i]);
        h.size = 10;
    }
    // A masked frame with a 16-bit length thus has a header of 4 + 4 = 8 bytes.
    if (h.masked)
        h.size += 4;
    if (buffer.size() < h.size)
        return std::nullopt;
    return h;
}
} // namespace

FrameReader::Result FrameReader::next(QByteArray &buffer, Frame *frame) const
{
    const auto h = readHeader(buffer);
    if (!h)
        return Result::needMore;
    // The most significant bit of a 64-bit length must be 0.
    if (h->length > quint64(std::numeric_limits<qint64>::max()))
        return Result::malformed;
    if (isControlOpcode(h->opcode) && (h->length > 125 || !h->fin))
        return Result::malformed;
    // Tested before waiting for the payload, so an oversized frame is refused as soon as its
    // header is in.
    if (h->length > quint64(m_maxPayload))
        return Result::tooBig;
    const qint64 total = qint64(h->size) + qint64(h->length);
    if (buffer.size() < total)
        return Result::needMore;
    frame->fin = h->fin;
    frame->rsv = h->rsv;
    frame->opcode = h->opcode;
    frame->masked = h->masked;
    // A copy, so unmasking it in place leaves the buffer, and the key read from it, intact.
    frame->payload = buffer.mid(h->size, qsizetype(h->length));
    if (h->masked) {
        // The key is the last four bytes of the header, whichever length form was used.
        const char *key = buffer.constData() + h->size - 4;
        char *data = frame->payload.data();
        for (qsizetype i = 0; i < frame->payload.size(); ++i)
            data[i] = char(data[i] ^ key[i & 3]);
    }
    // Bytes past this frame move to the front, ready for the next call.
    buffer.remove(0, qsizetype(total));
    return Result::frame;
}

} // namespace qbk::ws
