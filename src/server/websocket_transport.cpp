#include "server/websocket_transport.h"

#include "server/http_head.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSslSocket>

namespace qbk::detail {

namespace {
constexpr qsizetype kMaxHandshakeBytes = 16 * 1024;
// Read buffer kept between frames; a larger one (the office's snapshot)
// goes once its frames are read.
constexpr qsizetype kKeptBufferBytes = 64 * 1024;
constexpr qint64 kSocketReadBuffer = 256 * 1024;

bool isSafeHeaderText(const QByteArray &text)
{
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}
} // namespace

WebSocketTransport::WebSocketTransport(const QUrl &url, QList<std::pair<QByteArray, QByteArray>> headers,
                                       const QSslConfiguration &tls, qint64 maxMessageBytes, Callbacks callbacks,
                                       QObject *parent)
    : QObject(parent), m_url(url), m_headers(std::move(headers)), m_tls(tls),
      m_maxMessage(std::max<qint64>(maxMessageBytes, 125)), m_callbacks(std::move(callbacks))
{ }

WebSocketTransport::~WebSocketTransport()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void WebSocketTransport::open()
{
    if (m_phase != Phase::idle)
        return;
    m_phase = Phase::connecting;
    const QString scheme = m_url.scheme();
    const bool secure = scheme == QLatin1String("wss");
    bool usable = (secure || scheme == QLatin1String("ws")) && !m_url.host().isEmpty();
    for (const auto &[name, value] : std::as_const(m_headers))
        usable = usable && isSafeHeaderText(name) && isSafeHeaderText(value);
    if (!usable) {
        // Report asynchronously, like every other failure.
        QMetaObject::invokeMethod(
            this, [this]() { fail(std::nullopt); }, Qt::QueuedConnection);
        return;
    }

    m_socket = new QSslSocket(this);
    m_socket->setReadBufferSize(kSocketReadBuffer);
    connect(m_socket, &QAbstractSocket::readyRead, this, &WebSocketTransport::onReadyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &WebSocketTransport::onDisconnected);
    connect(m_socket, &QAbstractSocket::bytesWritten, this, &WebSocketTransport::flushPong);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &WebSocketTransport::flushPong);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            onDisconnected();
        else
            fail(std::nullopt);
    });
    void (QSslSocket::*ready)() = secure ? &QSslSocket::encrypted : &QSslSocket::connected;
    connect(m_socket, ready, this, &WebSocketTransport::onConnected);
    // A failure inside connectToHost*() is reported once open() has returned.
    m_opening = true;
    http::connectTo(m_socket, m_url, m_tls, secure);
    m_opening = false;
}

void WebSocketTransport::onConnected()
{
    if (m_phase != Phase::connecting)
        return;
    // The token goes out only to a service that passed every check.
    if (m_socket->isEncrypted() && m_callbacks.acceptTls && !m_callbacks.acceptTls(*m_socket)) {
        fail(std::nullopt);
        return;
    }
    m_phase = Phase::handshake;
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(nonce.begin(), nonce.end());
    m_key = nonce.toBase64();

    const int defaultPort = m_url.scheme() == QLatin1String("wss") ? 443 : 80;
    QByteArray request = "GET " + http::requestTarget(m_url) + " HTTP/1.1\r\n";
    request += "Host: " + http::hostHeader(m_url, defaultPort) + "\r\n";
    request += "Upgrade: websocket\r\n";
    request += "Connection: Upgrade\r\n";
    request += "Sec-WebSocket-Key: " + m_key + "\r\n";
    request += "Sec-WebSocket-Version: 13\r\n";
    for (const auto &[name, value] : std::as_const(m_headers))
        request += name + ": " + value + "\r\n";
    request += "\r\n";
    m_socket->write(request);
}

void WebSocketTransport::onReadyRead()
{
    if (m_phase == Phase::finished || m_paused || m_inProcess)
        return;
    m_buffer.append(m_socket->readAll());
    process();
}

void WebSocketTransport::onDisconnected()
{
    if (m_phase == Phase::finished)
        return;
    // What arrived before the end (a close frame, say) still counts.
    m_buffer.append(m_socket->readAll());
    m_remoteGone = true;
    process();
}

void WebSocketTransport::resumeReading()
{
    if (m_phase == Phase::finished || !m_paused)
        return;
    m_paused = false;
    if (m_socket)
        m_buffer.append(m_socket->readAll());
    process();
}

void WebSocketTransport::process()
{
    if (m_inProcess)
        return;
    m_inProcess = true;
    if (m_phase == Phase::handshake)
        processHandshake();
    if (m_phase == Phase::open)
        processFrames();
    if (m_phase == Phase::closing)
        processClosing();
    m_inProcess = false;
    if (m_phase == Phase::finished)
        return;
    if (m_remoteGone && !m_paused) {
        fail(std::nullopt);
        return;
    }
    // Bytes that came in while a message was being handled.
    if (!m_paused && m_socket && m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &WebSocketTransport::onReadyRead, Qt::QueuedConnection);
}

void WebSocketTransport::processHandshake()
{
    qsizetype consumed = 0;
    bool malformed = false;
    const std::optional<http::ResponseHead> head = m_headReader.read(m_buffer, &consumed, &malformed);
    if (malformed || (!head && m_buffer.size() > kMaxHandshakeBytes) || consumed > kMaxHandshakeBytes) {
        fail(std::nullopt);
        return;
    }
    if (!head)
        return;
    m_buffer.remove(0, consumed);
    m_status = head->status;
    if (head->status != 101) {
        fail(std::nullopt);
        return;
    }
    const bool upgrade
        = head->count("upgrade") == 1 && head->value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    const bool accepted
        = head->count("sec-websocket-accept") == 1 && head->value("sec-websocket-accept") == ws::acceptKey(m_key);
    // Neither an extension nor a subprotocol was offered.
    const bool extras = head->count("sec-websocket-extensions") > 0 || head->count("sec-websocket-protocol") > 0;
    if (!upgrade || !http::listHasToken(head->value("connection"), "upgrade") || !accepted || extras) {
        fail(std::nullopt);
        return;
    }
    m_phase = Phase::open;
    if (m_closeCode) {
        // Closed while the answer was on its way: now that the connection
        // is open it ends like any other, with its close frame.
        startClosing(*m_closeCode);
    }
}

void WebSocketTransport::processFrames()
{
    // Taking a frame out of the buffer keeps its room: a snapshot of a large
    // office would otherwise stay allocated for the connection's life.
    const auto release = qScopeGuard([this] {
        if (m_buffer.isEmpty() && m_buffer.capacity() > kKeptBufferBytes)
            m_buffer = QByteArray();
    });
    while (m_phase == Phase::open && !m_paused) {
        // A control frame may always come; data may not grow the message
        // being assembled past the limit.
        const qint64 room = m_maxMessage - m_message.size();
        ws::FrameReader reader(std::max<qint64>(125, room));
        ws::Frame frame;
        switch (reader.next(m_buffer, &frame)) {
        case ws::FrameReader::Result::needMore:
            if (m_buffer.size() > 0 && m_remoteGone)
                fail(std::nullopt); // a truncated frame at the end
            return;
        case ws::FrameReader::Result::tooBig: fail(std::nullopt, true, ws::closeMessageTooBig); return;
        case ws::FrameReader::Result::malformed: fail(std::nullopt, true, ws::closeProtocolError); return;
        case ws::FrameReader::Result::frame: break;
        }
        if (frame.masked || frame.rsv != 0) {
            fail(std::nullopt, true, ws::closeProtocolError);
            return;
        }
        // The reader lets a small frame through whatever the room left, so
        // that control frames always pass; a data frame is held to it.
        if (!ws::isControlOpcode(frame.opcode) && frame.payload.size() > room) {
            fail(std::nullopt, true, ws::closeMessageTooBig);
            return;
        }
        std::optional<QByteArray> complete;
        bool binary = false;
        switch (frame.opcode) {
        case ws::opPing:
            m_pendingPong = std::move(frame.payload);
            flushPong();
            continue;
        case ws::opPong:
            if (m_callbacks.pong)
                m_callbacks.pong();
            continue;
        case ws::opClose: {
            const auto code = ws::closeCodeOf(frame.payload);
            // An empty payload carries no code; a payload names a code a peer
            // may send, and a UTF-8 reason.
            const bool valid = frame.payload.isEmpty()
                || (code && ws::isValidCloseCode(*code) && ws::isValidUtf8(frame.payload.mid(2)));
            if (!valid) {
                fail(std::nullopt, true, ws::closeProtocolError);
                return;
            }
            // Answer the close, then report the service's code.
            if (frame.payload.isEmpty()) {
                writeFrame(ws::opClose, QByteArray());
                fail(std::nullopt);
            } else {
                writeFrame(ws::opClose, ws::closePayload(*code));
                fail(int(*code));
            }
            return;
        }
        case ws::opText:
        case ws::opBinary:
            if (m_messageOpcode) {
                fail(std::nullopt, true, ws::closeProtocolError);
                return;
            }
            if (frame.fin) {
                complete = std::move(frame.payload);
                binary = frame.opcode == ws::opBinary;
            } else {
                m_messageOpcode = frame.opcode;
                m_message = std::move(frame.payload);
            }
            break;
        case ws::opContinuation:
            if (!m_messageOpcode) {
                fail(std::nullopt, true, ws::closeProtocolError);
                return;
            }
            m_message.append(frame.payload);
            if (frame.fin) {
                complete = std::move(m_message);
                binary = *m_messageOpcode == ws::opBinary;
                m_message.clear();
                m_messageOpcode.reset();
            }
            break;
        default: fail(std::nullopt, true, ws::closeProtocolError); return;
        }
        if (!complete)
            continue;
        if (!binary && !ws::isValidUtf8(*complete)) {
            fail(std::nullopt, true, ws::closeInvalidPayload);
            return;
        }
        if (!m_callbacks.message)
            continue;
        const bool goOn = m_callbacks.message(*complete, binary);
        if (m_phase != Phase::open)
            return; // closed from the callback
        if (!goOn)
            m_paused = true;
    }
}

void WebSocketTransport::startClosing(quint16 code)
{
    // The close frame goes out behind what is queued already (a pong), and
    // is the last frame sent: a ping still to be answered stays unanswered.
    m_pendingPong.reset();
    m_message.clear();
    m_messageOpcode.reset();
    if (!writeFrame(ws::opClose, ws::closePayload(code))) {
        finish();
        return;
    }
    m_phase = Phase::closing;
    m_paused = false;
    process(); // what has arrived already
}

void WebSocketTransport::processClosing()
{
    // Until the service answers the close frame (or ends the connection),
    // whatever it still sends is read and dropped. Ending the connection
    // with its bytes unread would reset it, and the service could lose the
    // close frame with them.
    const ws::FrameReader reader(m_maxMessage);
    while (m_phase == Phase::closing) {
        ws::Frame frame;
        switch (reader.next(m_buffer, &frame)) {
        case ws::FrameReader::Result::needMore:
            if (m_remoteGone)
                finish();
            return;
        case ws::FrameReader::Result::frame:
            if (frame.opcode == ws::opClose)
                finish();
            break;
        case ws::FrameReader::Result::tooBig:
        case ws::FrameReader::Result::malformed: finish(); return;
        }
    }
}

qint64 WebSocketTransport::unsentBytes() const
{
    return m_socket ? m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() : 0;
}

bool WebSocketTransport::writeFrame(quint8 opcode, const QByteArray &payload)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const QByteArray bytes = ws::encodeFrame(opcode, payload, QRandomGenerator::system()->generate());
    if (unsentBytes() + bytes.size() > kMaxSendBuffer)
        return false;
    return m_socket->write(bytes) == bytes.size();
}

void WebSocketTransport::flushPong()
{
    if (!m_pendingPong || m_phase != Phase::open || unsentBytes() > 0)
        return;
    const QByteArray payload = *std::exchange(m_pendingPong, std::nullopt);
    writeFrame(ws::opPong, payload);
}

bool WebSocketTransport::sendText(const QByteArray &text)
{
    if (m_phase != Phase::open)
        return false;
    return writeFrame(ws::opText, text);
}

bool WebSocketTransport::sendPing(const QByteArray &payload)
{
    if (m_phase != Phase::open)
        return false;
    return writeFrame(ws::opPing, payload);
}

void WebSocketTransport::fail(std::optional<int> closeCode, bool sendClose, quint16 code)
{
    if (m_phase == Phase::finished)
        return;
    if (m_opening) {
        QMetaObject::invokeMethod(
            this, [this, closeCode]() { fail(closeCode); }, Qt::QueuedConnection);
        return;
    }
    if (sendClose && m_phase == Phase::open)
        writeFrame(ws::opClose, ws::closePayload(code));
    const auto failed = std::move(m_callbacks.failed);
    m_callbacks = {};
    finish();
    if (failed)
        failed(closeCode, m_status);
}

void WebSocketTransport::finish()
{
    const bool graceful = m_phase == Phase::open || m_phase == Phase::closing;
    m_phase = Phase::finished;
    m_buffer.clear();
    m_message.clear();
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    m_socket->disconnect(this);
    connect(m_socket, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
    if (graceful)
        m_socket->disconnectFromHost(); // after the bytes already written
    else
        m_socket->abort();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}

void WebSocketTransport::close(quint16 code)
{
    m_callbacks = {};
    if (m_phase == Phase::finished || m_phase == Phase::closing || m_closeCode)
        return;
    if (m_phase == Phase::handshake) {
        // The upgrade request is out, and the service may be opening the
        // connection right now: its answer is read first (processHandshake()
        // closes an opened connection), or whatever else ends it does.
        m_closeCode = code;
        return;
    }
    if (m_phase == Phase::open) {
        startClosing(code);
        return;
    }
    finish();
}

void WebSocketTransport::closeNow(quint16 code)
{
    // The thread ends now, so an upgrade answer still on its way cannot be
    // awaited: a connection in its opening handshake is dropped unclosed.
    m_callbacks = {};
    if (m_phase == Phase::open)
        writeFrame(ws::opClose, ws::closePayload(code));
    abort();
}

void WebSocketTransport::abort()
{
    m_callbacks = {};
    m_phase = Phase::finished;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->flush(); // a close frame written earlier still goes out
        m_socket->abort();
    }
    deleteLater();
}

} // namespace qbk::detail
