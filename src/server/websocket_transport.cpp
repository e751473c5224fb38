#include "server/websocket_transport.h"

#include <QRandomGenerator>
#include <QSslSocket>

namespace qbk::detail {

namespace {
constexpr qsizetype kMaxHandshakeBytes = 16 * 1024;
constexpr qint64 kSocketReadBuffer = 256 * 1024;

bool isSafeHeaderText(const QByteArray &text)
{
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

bool headerHasToken(const QByteArray &value, const QByteArray &token)
{
    for (const QByteArray &part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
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
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            onDisconnected();
        else
            fail(std::nullopt);
    });
    const QString host = m_url.host();
    // A failure inside connectToHost*() is reported once open() has returned.
    m_opening = true;
    if (secure) {
        QSslConfiguration tls = m_tls;
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket->setSslConfiguration(tls);
        connect(m_socket, &QSslSocket::encrypted, this, &WebSocketTransport::onConnected);
        m_socket->connectToHostEncrypted(host, quint16(m_url.port(443)), host);
    } else {
        connect(m_socket, &QAbstractSocket::connected, this, &WebSocketTransport::onConnected);
        m_socket->connectToHost(host, quint16(m_url.port(80)));
    }
    m_opening = false;
}

void WebSocketTransport::onConnected()
{
    if (m_phase != Phase::connecting)
        return;
    m_phase = Phase::handshake;
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(nonce.begin(), nonce.end());
    m_key = nonce.toBase64();

    QByteArray target = m_url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = m_url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = m_url.scheme() == QLatin1String("wss") ? 443 : 80;
    if (m_url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(m_url.port());

    QByteArray request = "GET " + target + " HTTP/1.1\r\n";
    request += "Host: " + host + "\r\n";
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
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > kMaxHandshakeBytes)
            fail(std::nullopt);
        return;
    }
    if (end > kMaxHandshakeBytes) {
        fail(std::nullopt);
        return;
    }
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    m_buffer.remove(0, end + 4);

    // Status line: HTTP/1.x SP code SP reason
    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    const int status = parts.value(1).toInt(&ok);
    if (!statusLine.startsWith("HTTP/1.") || !ok || parts.value(1).size() != 3 || status < 100) {
        fail(std::nullopt);
        return;
    }
    m_status = status;
    if (status != 101) {
        fail(std::nullopt);
        return;
    }
    QByteArray upgrade, connection, accept;
    bool extras = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "upgrade")
            upgrade = value;
        else if (name == "connection")
            connection = connection.isEmpty() ? value : connection + ',' + value;
        else if (name == "sec-websocket-accept")
            accept = value;
        else if (name == "sec-websocket-extensions" || name == "sec-websocket-protocol")
            extras = true; // none was offered
    }
    if (upgrade.compare("websocket", Qt::CaseInsensitive) != 0 || !headerHasToken(connection, "upgrade")
        || accept != ws::acceptKey(m_key) || extras) {
        fail(std::nullopt);
        return;
    }
    m_phase = Phase::open;
}

void WebSocketTransport::processFrames()
{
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
        case ws::opPing: writeFrame(ws::opPong, frame.payload); continue;
        case ws::opPong: continue;
        case ws::opClose: {
            const auto code = ws::closeCodeOf(frame.payload);
            if (!code) {
                fail(std::nullopt, true, ws::closeProtocolError);
                return;
            }
            // Answer the close, then report the service's code.
            if (*code == ws::closeNoStatus) {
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
        if (!m_callbacks.message)
            continue;
        const bool goOn = m_callbacks.message(*complete, binary);
        if (m_phase != Phase::open)
            return; // closed from the callback
        if (!goOn)
            m_paused = true;
    }
}

void WebSocketTransport::writeFrame(quint8 opcode, const QByteArray &payload)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->write(ws::encodeFrame(opcode, payload, QRandomGenerator::system()->generate()));
}

bool WebSocketTransport::sendText(const QByteArray &text)
{
    if (m_phase != Phase::open || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const QByteArray bytes = ws::encodeFrame(ws::opText, text, QRandomGenerator::system()->generate());
    return m_socket->write(bytes) == bytes.size();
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
    const bool graceful = m_phase == Phase::open;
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
    if (m_phase == Phase::finished)
        return;
    if (m_phase == Phase::open)
        writeFrame(ws::opClose, ws::closePayload(code));
    finish();
}

void WebSocketTransport::closeNow(quint16 code)
{
    m_callbacks = {};
    if (m_phase == Phase::open) {
        writeFrame(ws::opClose, ws::closePayload(code));
        m_socket->flush();
    }
    abort();
}

void WebSocketTransport::abort()
{
    m_callbacks = {};
    m_phase = Phase::finished;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    deleteLater();
}

} // namespace qbk::detail
