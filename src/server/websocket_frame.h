#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The framing of the WebSocket protocol (RFC 6455), shared by the client's
// transport and the loopback service of the tests.
namespace qbk::ws {

enum Opcode : quint8 {
    opContinuation = 0x0,
    opText = 0x1,
    opBinary = 0x2,
    opClose = 0x8,
    opPing = 0x9,
    opPong = 0xA,
};

// Close codes this client sends or looks at.
enum CloseCode : quint16 {
    closeNormal = 1000,
    closeGoingAway = 1001,
    closeProtocolError = 1002,
    closeNoStatus = 1005, // never sent: an empty close payload reads as this
    closeInvalidPayload = 1007, // a text message that is not UTF-8
    closeMessageTooBig = 1009,
    closeInternalError = 1011,
};

inline bool isControlOpcode(quint8 opcode) { return (opcode & 0x8) != 0; }

// One frame on the wire. `mask` is the masking key: clients mask every
// frame, servers never do. `rsv` holds the three reserved bits (0 without
// extensions).
QByteArray encodeFrame(quint8 opcode, const QByteArray &payload, std::optional<quint32> mask = std::nullopt,
                       bool fin = true, quint8 rsv = 0);
// The payload of a close frame: the code, big-endian, then the UTF-8 reason.
QByteArray closePayload(quint16 code, const QByteArray &reason = {});
// The code of a close payload; closeNoStatus when it is empty, none when it
// is malformed (one byte).
std::optional<quint16> closeCodeOf(const QByteArray &payload);

// Whether a peer may send `code` in a close frame: 1000-1003, 1007-1014 and
// 3000-4999 (RFC 6455 section 7.4 and the registered codes). 1005 and 1006
// mean "no code" and 1015 a TLS failure; none of them is ever sent.
bool isValidCloseCode(quint16 code);
// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing past
// U+10FFFF, no truncated sequence.
bool isValidUtf8(const QByteArray &bytes);

// Sec-WebSocket-Accept for a Sec-WebSocket-Key.
QByteArray acceptKey(const QByteArray &key);

struct Frame {
    bool fin = true;
    quint8 rsv = 0;
    quint8 opcode = 0;
    bool masked = false;
    QByteArray payload; // unmasked
};

// Reads frames off a byte stream. A frame whose payload is longer than the
// limit is refused from its header alone, before its payload is buffered.
class FrameReader {
public:
    enum class Result { needMore, frame, tooBig, malformed };

    explicit FrameReader(qint64 maxPayload) : m_maxPayload(maxPayload) { }

    // Takes one frame off the front of `buffer` when it holds a whole one.
    Result next(QByteArray &buffer, Frame *frame) const;

private:
    qint64 m_maxPayload;
};

} // namespace qbk::ws
