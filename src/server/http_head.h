#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QUrl>

#include <optional>

class QSslSocket;

// The parts of HTTP/1.1 that the REST client and the socket's opening
// handshake share: the request line's target and Host header, header value
// safety, and the reading of an answer's head.
namespace qbk::http {

// Starts connecting `socket` to the host and port of `url`: over TLS with
// `tls` and peer verification for the URL's host when `secure` (it emits
// encrypted() when done), in plain TCP otherwise (connected()).
void connectTo(QSslSocket *socket, const QUrl &url, QSslConfiguration tls, bool secure);

// The request target of `url`: its encoded path ("/" when empty) and query.
QByteArray requestTarget(const QUrl &url);
// The Host header of `url`: the host (IPv6 in brackets) and the port when it
// is not the scheme's default.
QByteArray hostHeader(const QUrl &url, int defaultPort);

// A header value may hold no line break or other control character (a tab
// aside): a value holding "\r\n" would add header lines of its own.
bool isSafeHeaderValue(const QByteArray &value);
// A header name is a non-empty RFC 9110 token.
bool isSafeHeaderName(const QByteArray &name);

// Whether `value` (a comma-separated list) holds `token`, case-insensitively.
bool listHasToken(const QByteArray &value, const QByteArray &token);

// The head of one HTTP/1.x answer.
struct ResponseHead {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased, values trimmed

    // Every value of a header, joined by "," as a list (empty when absent).
    QByteArray value(const QByteArray &lowerName) const;
    int count(const QByteArray &lowerName) const;
};

// Reads the head of an answer as its bytes arrive. Each read looks for the
// end of the head only in the bytes that came since the last one (and the 3
// before them, where the end may have begun), so a head that arrives in
// small pieces costs no more than one that arrives at once.
class ResponseHeadReader {
public:
    // Reads the head at the front of `bytes` (the status line and the
    // header lines, up to and including the empty line): the bytes of the
    // answer so far, from its start, as the last read saw them plus what
    // came since. `consumed` gets the length of the head. Answers none while
    // the head is incomplete; `malformed` is set when it can never be one (a
    // status line that is not HTTP/1.x with a three-digit status, a header
    // line without a name, bytes that may not be in a head). Once a head is
    // read, the next read starts afresh (the caller takes the head off the
    // front of its buffer).
    std::optional<ResponseHead> read(const QByteArray &bytes, qsizetype *consumed, bool *malformed);

    // Bytes looked at so far in looking for the ends of heads: the work
    // their reading took.
    qint64 bytesSearched() const { return m_bytesSearched; }

private:
    qsizetype m_searched = 0; // bytes of the current head already looked at
    qint64 m_bytesSearched = 0;
};

} // namespace qbk::http
