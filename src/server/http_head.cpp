/*
 * Holds the HTTP/1.1 pieces that work on plain bytes: opening the socket, building the request's
 * target and Host value, checking header text, and reading an answer's head. ResponseHeadReader
 * finds the end of the head in a growing buffer and hands the bytes to parseHead(), which is
 * strict and gives no partial result. Header names are stored in lower case, and the lookups in
 * ResponseHead compare exactly, so they must be given lower-case names.
 */
#include "server/http_head.h"

#include <QSslSocket>

#include <algorithm>

namespace qbk::http {

// The configuration is a copy, so peer verification is turned on here whatever the caller passed.
// It must be set before connecting, as the handshake uses it; the host is also the name the
// certificate has to match.
void connectTo(QSslSocket *socket, const QUrl &url, QSslConfiguration tls, bool secure)
{
    const QString host = url.host();
    if (secure) {
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket->setSslConfiguration(tls);
        socket->connectToHostEncrypted(host, quint16(url.port(443)), host);
    } else {
        socket->connectToHost(host, quint16(url.port(80)));
    }
}

QByteArray requestTarget(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    return target;
}

QByteArray hostHeader(const QUrl &url, int defaultPort)
{
    // QUrl gives an IPv6 address without its brackets; they are put back so that its colons are
    // not taken for the port's: "[::1]:8443".
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port());
    return host;
}

bool isSafeHeaderValue(const QByteArray &value)
{
    for (const char c : value) {
        // A plain char may be signed, and bytes from 0x80 up would then be negative and count as
        // control characters.
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7f)
            return false;
    }
    return true;
}

// The characters HTTP allows in a token. Space, colon and line breaks are not among them, so a
// name cannot run into its value or the next line.
bool isSafeHeaderName(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        const bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        if (!alnum && !QByteArrayView("!#$%&'*+-.^_`|~").contains(char(b)))
            return false;
    }
    return true;
}

// Whole parts are compared, without regard to case: "keep-alive, Upgrade" has "upgrade" but not
// "up".
bool listHasToken(const QByteArray &value, const QByteArray &token)
{
    for (const QByteArray &part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Repeated headers are joined in order, "5" and "6" to "5,6". An absent header and an empty one
// both give empty bytes; count() tells them apart.
QByteArray ResponseHead::value(const QByteArray &lowerName) const
{
    QByteArray joined;
    for (const auto &[name, v] : headers) {
        if (name != lowerName)
            continue;
        if (!joined.isEmpty())
            joined += ',';
        joined += v;
    }
    return joined;
}

int ResponseHead::count(const QByteArray &lowerName) const
{
    int n = 0;
    for (const auto &h : headers)
        n += h.first == lowerName ? 1 : 0;
    return n;
}

namespace {

// The head that ends at `end` (where its empty line's CRLF CRLF begins).
std::optional<ResponseHead> parseHead(const QByteArray &bytes, qsizetype end, bool *malformed)
{
    // Every line of the head ends with CRLF (the last one's is the first
    // half of the empty line).
    QList<QByteArray> lines = bytes.left(end + 2).split('\n');
    // The text ends with a line feed, so split() leaves an empty last piece that is no line.
    lines.removeLast();
    auto bad = [malformed]() -> std::optional<ResponseHead> {
        *malformed = true;
        return std::nullopt;
    };

    // Status line: HTTP/1.x SP three digits [SP reason]
    QByteArray statusLine = lines.value(0);
    if (!statusLine.endsWith('\r'))
        return bad();
    statusLine.chop(1);
    // Twelve characters are the shortest valid line, "HTTP/1.1 200": the version digit is at 7,
    // the space at 8 and the status at 9 to 11.
    if (statusLine.size() < 12 || !statusLine.startsWith("HTTP/1.") || statusLine[8] != ' ')
        return bad();
    if (statusLine[7] != '0' && statusLine[7] != '1')
        return bad();
    if (statusLine.size() > 12 && statusLine[12] != ' ')
        return bad();
    int status = 0;
    for (int i = 9; i < 12; ++i) {
        if (statusLine[i] < '0' || statusLine[i] > '9')
            return bad();
        status = status * 10 + (statusLine[i] - '0');
    }
    if (status < 100)
        return bad();

    ResponseHead head;
    head.status = status;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (!line.endsWith('\r'))
            return bad(); // a bare LF inside the head
        line.chop(1);
        for (const char c : line)
            if (c == '\0' || c == '\r')
                return bad();
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon (-1) and one with an empty name (0).
        if (colon <= 0)
            return bad();
        const QByteArray name = line.left(colon);
        if (!isSafeHeaderName(name))
            return bad(); // also a folded line or white space before the colon
        head.headers.append({name.toLower(), line.mid(colon + 1).trimmed()});
    }
    return head;
}

} // namespace

// Must be given the same buffer with new bytes added at its end, until a head is found; the caller
// then removes `consumed` bytes. `consumed` is left untouched while the head is incomplete.
std::optional<ResponseHead> ResponseHeadReader::read(const QByteArray &bytes, qsizetype *consumed, bool *malformed)
{
    *malformed = false;
    // Steps back three bytes, since the four-byte end mark may be split between reads: after 100
    // bytes ending in CR LF CR, the search resumes at 97. Earlier bytes are not searched again.
    const qsizetype from = std::clamp<qsizetype>(m_searched - 3, 0, bytes.size());
    const qsizetype end = bytes.indexOf("\r\n\r\n", from);
    m_bytesSearched += (end < 0 ? bytes.size() : end + 4) - from;
    if (end < 0) {
        m_searched = bytes.size();
        return std::nullopt;
    }
    // The next head, after an interim answer, is searched for from the start of the shortened
    // buffer.
    m_searched = 0;
    *consumed = end + 4;
    return parseHead(bytes, end, malformed);
}

} // namespace qbk::http
