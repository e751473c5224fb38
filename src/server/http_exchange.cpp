/*
 * Runs one HTTP exchange as a state machine driven by socket signals. start() connects,
 * onConnected() writes the request, and onReadyRead() and onDisconnected() add what arrived to
 * m_buffer and call process(). From there the head is parsed once, which fixes the framing, and
 * the body is then moved from m_buffer to m_answerBody as it comes in. succeed() and fail() are
 * the two ways to end: both set m_finished, which the other steps test, so finished() is emitted
 * at most once. The parsing steps return true when nothing more is to be read, which includes
 * having failed.
 */
#include "server/http_exchange.h"

#include "platform/localization.h"
#include "server/api_error.h"
#include "server/http_head.h"

#include <QNetworkReply>
#include <QSslSocket>

namespace qbk::detail {

namespace {
// Caps what the socket holds unread, so a fast server is slowed by TCP flow control instead of
// filling memory ahead of onReadyRead().
constexpr qint64 kSocketReadBuffer = 256 * 1024;
// The most that may be buffered while the end of a chunk size line is still not in sight.
constexpr qsizetype kMaxChunkLine = 4096;

// The two Qt enums number their errors differently, so a cast would not do: a socket time-out is 5
// in QAbstractSocket, while QNetworkReply::TimeoutError is 4. Errors without a counterpart here
// become UnknownNetworkError, and their text still tells them apart.
int networkErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError: return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError: return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyNotFoundError: return QNetworkReply::ProxyNotFoundError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

// A content length: decimal digits only; a repeated header must agree.
std::optional<qint64> contentLength(const QByteArray &joined)
{
    // Repeated headers arrive joined by commas: "5,5" gives 5, while "5,6" and "5," give none,
    // since an empty part is no number.
    std::optional<qint64> length;
    for (const QByteArray &part : joined.split(',')) {
        const QByteArray digits = part.trimmed();
        // Eighteen digits stay below the largest qint64 (about 9.2e18), so the sum below cannot
        // overflow.
        if (digits.isEmpty() || digits.size() > 18)
            return std::nullopt;
        qint64 n = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (length && *length != n)
            return std::nullopt;
        length = n;
    }
    return length;
}

// The size at the start of a chunk, in hexadecimal: "1A;x=1" loses its extension and gives 1 * 16
// + 10 = 26. None when the line is empty or holds anything but hex digits, a sign or "0x"
// included.
std::optional<qint64> chunkSize(QByteArray line)
{
    if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
        line.truncate(semicolon); // chunk extensions are not used
    line = line.trimmed();
    // Fifteen hex digits are 60 bits, which fit a qint64 without overflow.
    if (line.isEmpty() || line.size() > 15)
        return std::nullopt;
    qint64 n = 0;
    for (const char c : line) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        n = n * 16 + digit;
    }
    return n;
}
} // namespace

HttpExchange::HttpExchange(QByteArray method, QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                           std::optional<QByteArray> body, QSslConfiguration tls, Limits limits, Callbacks callbacks,
                           QObject *parent)
    : QObject(parent), m_method(std::move(method)), m_url(std::move(url)), m_headers(std::move(headers)),
      m_body(std::move(body)), m_tls(std::move(tls)), m_limits(limits), m_callbacks(std::move(callbacks))
{ }

HttpExchange::~HttpExchange()
{
    // Signals are cut before the abort, because abort() can emit disconnected() and would then run
    // onDisconnected() on an object that is being destroyed.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void HttpExchange::start()
{
    // An exchange runs once; a second call does nothing, even after it has finished.
    if (m_started)
        return;
    m_started = true;
    const QString scheme = m_url.scheme().toLower();
    const bool secure = scheme == QLatin1String("https");
    if ((!secure && scheme != QLatin1String("http")) || m_url.host().isEmpty()) {
        // Queued, so that finished() comes after start() has returned and the caller has had time
        // to connect to it.
        QMetaObject::invokeMethod(
            this, [this] { fail(QNetworkReply::ProtocolUnknownError, L(QStringLiteral("Invalid server URL."))); },
            Qt::QueuedConnection);
        return;
    }
    m_socket = new QSslSocket(this);
    m_socket->setReadBufferSize(kSocketReadBuffer);
    connect(m_socket, &QAbstractSocket::readyRead, this, &HttpExchange::onReadyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &HttpExchange::onDisconnected);
    connect(m_socket, &QAbstractSocket::bytesWritten, this, &HttpExchange::touch);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &HttpExchange::touch);
    // Reported from the event loop, so that nothing fails inside start().
    connect(
        m_socket, &QAbstractSocket::errorOccurred, this,
        [this](QAbstractSocket::SocketError e) {
            // A close by the server is not an error in itself: for a body that runs to the end of
            // the connection it marks the normal end. onDisconnected() decides, and returns at
            // once if the disconnected() signal has already settled the exchange.
            if (e == QAbstractSocket::RemoteHostClosedError)
                onDisconnected();
            else if (m_socket)
                failWithSocketError();
        },
        Qt::QueuedConnection);
    // For https the request waits for encrypted(), not connected(): the TCP connection is up
    // before the handshake, and nothing of the request may be sent until the peer is verified.
    void (QSslSocket::*ready)() = secure ? &QSslSocket::encrypted : &QSslSocket::connected;
    connect(m_socket, ready, this, &HttpExchange::onConnected);
    // The client speaks TLS 1.2 and later only: a handshake that ends with
    // a protocol-version alert, received or sent, met a server that speaks
    // only an older version.
    auto noteAlert = [this](QSsl::AlertLevel level, QSsl::AlertType type) {
        if (level == QSsl::AlertLevel::Fatal && type == QSsl::AlertType::ProtocolVersion)
            m_outdatedProtocol = true;
    };
    connect(m_socket, &QSslSocket::alertReceived, this, noteAlert);
    connect(m_socket, &QSslSocket::alertSent, this, noteAlert);
    // Comes last, once the signals are connected, so that none is missed.
    http::connectTo(m_socket, m_url, m_tls, secure);
}

void HttpExchange::touch()
{
    if (m_callbacks.activity)
        m_callbacks.activity();
}

// Checks the peer, then writes head and body in one go. acceptTls is asked only on an encrypted
// connection, and a refusal ends the exchange with no request byte written.
void HttpExchange::onConnected()
{
    if (m_finished || m_requestWritten)
        return;
    touch();
    if (m_socket->isEncrypted() && m_callbacks.acceptTls && !m_callbacks.acceptTls(*m_socket)) {
        fail(TransportError::kPinRefused, L(QStringLiteral("The server's identity could not be verified.")));
        return;
    }
    const bool secure = m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QByteArray request = m_method + ' ' + http::requestTarget(m_url) + " HTTP/1.1\r\n";
    request += "Host: " + http::hostHeader(m_url, secure ? 443 : 80) + "\r\n";
    for (const auto &[name, value] : std::as_const(m_headers))
        request += name + ": " + value + "\r\n";
    // A POST, PUT or PATCH without a body still states "Content-Length: 0", so the server does not
    // have to guess whether a body follows. Other methods carry the header only when a body was
    // given.
    const bool bodyExpected = m_method == "POST" || m_method == "PUT" || m_method == "PATCH";
    if (m_body || bodyExpected)
        request += "Content-Length: " + QByteArray::number(m_body ? m_body->size() : 0) + "\r\n";
    // Asks the server to close after the answer, which is also what ends a body sent without a
    // length.
    request += "Connection: close\r\n\r\n";
    if (m_body)
        request += *m_body;
    // From here on the request may have reached the service; onDisconnected() uses this to tell a
    // failed connection from a missing answer.
    m_requestWritten = true;
    m_socket->write(request);
}

void HttpExchange::onReadyRead()
{
    if (m_finished || !m_socket)
        return;
    touch();
    m_buffer.append(m_socket->readAll());
    process();
}

void HttpExchange::onDisconnected()
{
    if (m_finished || !m_socket)
        return;
    // A connection that failed before the request went out (a refused
    // certificate ends the connection at once) fails with its own error,
    // which is reported only later, not as a service that did not answer.
    const QAbstractSocket::SocketError error = m_socket->error();
    if (!m_requestWritten && error != QAbstractSocket::UnknownSocketError
        && error != QAbstractSocket::RemoteHostClosedError) {
        failWithSocketError();
        return;
    }
    // Bytes can still be waiting in the socket when it closes, and they may complete the answer.
    // They must be in m_buffer before m_remoteGone is set and process() judges the answer.
    m_buffer.append(m_socket->readAll());
    m_remoteGone = true;
    process();
}

// Takes the answer as far as the buffered bytes allow and is called again when more arrive. With
// m_remoteGone set it always ends the exchange, since what is missing by then will not come.
void HttpExchange::process()
{
    const bool complete = (m_headDone || processHead()) && !m_finished && processBody();
    if (complete || m_finished || !m_remoteGone)
        return;
    // The answer was cut short, or none came: the request may or may not
    // have reached the service, and it is not sent again.
    fail(QNetworkReply::RemoteHostClosedError,
         m_headDone || !m_buffer.isEmpty() ? L(QStringLiteral("The connection to the server was lost."))
                                           : L(QStringLiteral("The server closed the connection without answering.")));
}

// Reads heads from the front of m_buffer until the final one, skipping interim answers, then
// chooses how the body is delimited. False means either that more bytes are needed or that the
// exchange has failed; process() tells them apart by m_finished.
bool HttpExchange::processHead()
{
    for (;;) {
        qsizetype consumed = 0;
        bool malformed = false;
        const std::optional<http::ResponseHead> head = m_headReader.read(m_buffer, &consumed, &malformed);
        if (malformed) {
            failBadAnswer();
            return false;
        }
        if (!head) {
            // Without an end of head, everything buffered counts as head, so a server that sends
            // header lines forever is stopped here.
            if (m_buffer.size() > m_limits.headBytes)
                failTooLarge();
            return false;
        }
        // A head that arrives whole is measured by its own size, because body bytes may already
        // follow it in the buffer.
        if (consumed > m_limits.headBytes) {
            failTooLarge();
            return false;
        }
        // What is left starts at the body, or at the next head after an interim answer.
        m_buffer.remove(0, consumed);
        if (head->status == 101) {
            failBadAnswer(); // no upgrade was asked for
            return false;
        }
        if (head->status < 200)
            continue; // an interim answer; the real one follows
        m_result.status = head->status;
        m_headDone = true;
        const QByteArray transferEncoding = head->value("transfer-encoding");
        // These two statuses never have a body, whatever their headers say, so this test comes
        // before the framing headers are looked at.
        if (head->status == 204 || head->status == 304) {
            m_framing = Framing::none;
        } else if (!transferEncoding.isEmpty()) {
            // "chunked" alone is accepted. "gzip, chunked" is refused, as the body would still be
            // compressed once the chunks were joined. Transfer-Encoding is tested before
            // Content-Length and wins when both are present.
            const QList<QByteArray> codings = transferEncoding.split(',');
            if (codings.last().trimmed().compare("chunked", Qt::CaseInsensitive) != 0 || codings.size() != 1) {
                failBadAnswer(); // a coding this client cannot undo
                return false;
            }
            m_framing = Framing::chunked;
        } else if (head->count("content-length") > 0) {
            const std::optional<qint64> length = contentLength(head->value("content-length"));
            if (!length) {
                failBadAnswer();
                return false;
            }
            // Refused on the announced size, before room is reserved or any of the body is
            // awaited.
            if (*length > m_limits.bodyBytes) {
                failTooLarge();
                return false;
            }
            m_framing = Framing::length;
            m_remaining = *length;
            m_answerBody.reserve(qsizetype(*length)); // all the room it needs, at once
        } else {
            // With neither header the body lasts until the server closes, so a cut connection
            // cannot be told from a complete answer.
            m_framing = Framing::toEnd;
        }
        return true;
    }
}

// Moves body bytes from m_buffer to m_answerBody. True means the exchange is over, by success or
// by failure; false means more bytes are needed.
bool HttpExchange::processBody()
{
    switch (m_framing) {
    case Framing::none: succeed(); return true;
    case Framing::length: {
        // Takes no more than the announced length; surplus bytes stay in m_buffer and are ignored.
        // A length of 0 succeeds at once, without waiting for another read.
        const qint64 take = std::min<qint64>(m_remaining, m_buffer.size());
        m_answerBody.append(m_buffer.left(qsizetype(take)));
        m_buffer.remove(0, qsizetype(take));
        m_remaining -= take;
        if (m_remaining == 0) {
            succeed();
            return true;
        }
        return false;
    }
    case Framing::toEnd:
        // No size was announced, so the limit is checked on what has arrived, before it is
        // appended.
        if (m_answerBody.size() + m_buffer.size() > m_limits.bodyBytes) {
            failTooLarge();
            return true;
        }
        reserveBody(m_answerBody.size() + m_buffer.size());
        m_answerBody.append(m_buffer);
        m_buffer.clear();
        if (m_remoteGone) {
            succeed();
            return true;
        }
        return false;
    case Framing::chunked: return processChunks();
    }
    return false;
}

// Walks the chunked framing: size line, data, CRLF, and so on until a chunk of size 0, then
// trailer lines up to an empty one. For "3\r\nabc\r\n0\r\n\r\n" the body is "abc". The state lives
// in m_inChunkData, m_inTrailers and m_remaining, so the walk can stop at any byte and resume with
// the next read.
bool HttpExchange::processChunks()
{
    for (;;) {
        if (m_inChunkData) {
            const qint64 take = std::min<qint64>(m_remaining, m_buffer.size());
            reserveBody(m_answerBody.size() + take);
            m_answerBody.append(m_buffer.left(qsizetype(take)));
            m_buffer.remove(0, qsizetype(take));
            m_remaining -= take;
            if (m_remaining > 0)
                return false;
            // The data is complete but its closing CRLF is not. m_inChunkData stays set with
            // m_remaining at 0, so the next call takes no data and comes straight back to this
            // test.
            if (m_buffer.size() < 2)
                return false;
            if (!m_buffer.startsWith("\r\n")) {
                failBadAnswer();
                return true;
            }
            m_buffer.remove(0, 2);
            m_inChunkData = false;
            continue;
        }
        const qsizetype lineEnd = m_buffer.indexOf("\r\n");
        if (lineEnd < 0) {
            const qint64 limit = m_inTrailers ? m_limits.headBytes : qint64(kMaxChunkLine);
            if (m_buffer.size() > limit) {
                m_inTrailers ? failTooLarge() : failBadAnswer();
                return true;
            }
            return false;
        }
        const QByteArray line = m_buffer.left(lineEnd);
        m_buffer.remove(0, lineEnd + 2);
        if (m_inTrailers) {
            if (line.isEmpty()) {
                succeed();
                return true;
            }
            // Lowers this exchange's own copy of the limits: a trailer line "A: b" costs 6 bytes
            // with its CRLF. Trailers are counted, then dropped.
            m_limits.headBytes -= lineEnd + 2; // trailers share the head's limit
            if (m_limits.headBytes < 0) {
                failTooLarge();
                return true;
            }
            continue;
        }
        const std::optional<qint64> size = chunkSize(line);
        if (!size) {
            failBadAnswer();
            return true;
        }
        if (*size == 0) {
            m_inTrailers = true;
            continue;
        }
        // Written as a subtraction so that a huge size cannot overflow a sum. With 60 MiB held and
        // a limit of 64 MiB, a chunk of 5 MiB is refused before its data is read.
        if (*size > m_limits.bodyBytes - m_answerBody.size()) {
            failTooLarge();
            return true;
        }
        m_remaining = *size;
        m_inChunkData = true;
    }
}

// With a limit of 64 MiB: 10 MiB that must hold 11 grows to 20, 20 that must hold 21 stops at 32
// instead of 40, and 33 goes straight to 64. The last step holds 32 + 64 = 96 MiB, the 1.5 times
// promised in the header.
qint64 HttpExchange::grownBodyCapacity(qint64 capacity, qint64 needed, qint64 limit)
{
    if (needed <= capacity)
        return capacity;
    if (needed > limit / 2)
        return std::max(needed, limit);
    return std::min(std::max(needed, 2 * capacity), limit / 2);
}

void HttpExchange::reserveBody(qint64 needed)
{
    // Appending alone would grow the body past the limit (to 128 MiB for a
    // body of 64 MiB) and hold the old room and the new one at once.
    const qint64 capacity = m_answerBody.capacity();
    if (needed > capacity)
        m_answerBody.reserve(qsizetype(grownBodyCapacity(capacity, needed, m_limits.bodyBytes)));
}

void HttpExchange::succeed()
{
    if (m_finished)
        return;
    // The result is complete before finished() is emitted, because slots read it through result().
    m_result.ok = true;
    m_result.body = std::move(m_answerBody);
    m_finished = true;
    if (m_socket) {
        m_socket->disconnect(this);
        // Closes in the ordinary way, unlike fail(), which drops the connection at once.
        m_socket->disconnectFromHost();
    }
    Q_EMIT finished();
}

void HttpExchange::fail(int errorCode, const QString &errorText)
{
    if (m_finished)
        return;
    // Starts from an empty result, so a status already read from the head does not survive into a
    // failure.
    m_result = Result{};
    m_result.errorCode = errorCode;
    m_result.errorText = errorText;
    m_finished = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    Q_EMIT finished();
}

void HttpExchange::abort(int errorCode, const QString &errorText) { fail(errorCode, errorText); }

// Turns the socket's error into the exchange's failure. Handshake failures are sorted further: an
// outdated protocol, a refused certificate, or anything else in the TLS layer's own words. Must be
// called while m_socket still holds the error.
void HttpExchange::failWithSocketError()
{
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::SslHandshakeFailedError && m_outdatedProtocol) {
        // In words, with the TLS layer's reason after them.
        fail(networkErrorOf(error),
             L(QStringLiteral("The server uses an outdated security protocol.")) + QLatin1Char(' ')
                 + m_socket->errorString() + QLatin1Char('.'));
        return;
    }
    // Filled when the certificate check failed. Empty for a handshake that broke for another
    // reason, which must not be reported as a matter of identity.
    const QList<QSslError> refused = m_socket->sslHandshakeErrors();
    if (error != QAbstractSocket::SslHandshakeFailedError || refused.isEmpty()) {
        fail(networkErrorOf(error), m_socket->errorString());
        return;
    }
    // The certificate was refused: the trust failure, with the TLS layer's
    // reason (wrong host name, unknown root, expired ...).
    fail(networkErrorOf(error),
         L(QStringLiteral("The server's identity could not be verified.")) + QLatin1Char(' ')
             + refused.first().errorString() + QLatin1Char('.'));
}

void HttpExchange::failTooLarge()
{
    fail(TransportError::kAnswerTooLarge, L(QStringLiteral("The server's answer was too large.")));
}

void HttpExchange::failBadAnswer()
{
    fail(TransportError::kBadServerResponse, L(QStringLiteral("The server's answer could not be read.")));
}

} // namespace qbk::detail
