/*
 * Plays the office service over HTTPS on the loopback address, so that a client can be tested
 * against real sockets. Bytes from a connection gather in its buffer, processBuffer cuts one
 * request from them, and dispatch answers it from the scripted answers or, failing those, from the
 * office snapshot. A connection stays busy until its answer is finished, and then the next
 * buffered request is taken. The snapshot is the shared state that requests read and change, and
 * changes to it are announced as office events. Requests that break the service's rules are
 * gathered along the way and reported on destruction.
 */
#include "office_peer.h"

#include "qr_code_png.h"
#include "request_rules.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QtTest/QTest>

namespace qbk::test {

namespace {

// Applies while the blank line that ends the head has not arrived; a buffer that outgrows it gets
// the connection aborted.
constexpr qsizetype kMaxHead = 64 * 1024;
// Compared with the declared Content-Length, so a larger body is refused before it is collected.
constexpr qsizetype kMaxBody = 8 * 1024 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // A scripted answer may carry a status that is not in this list and still needs some reason
    // phrase.
    default: return "Status";
    }
}

// The message is left out when empty, so errorBody("not_found") gives {"error":"not_found"}.
QByteArray errorBody(const char *code, const QString &message = {})
{
    QJsonObject o{{QStringLiteral("error"), QString::fromLatin1(code)}};
    if (!message.isEmpty())
        o.insert(QStringLiteral("message"), message);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QString nowIso(qint64 offsetSeconds = 0)
{
    return QDateTime::currentDateTimeUtc().addSecs(offsetSeconds).toString(Qt::ISODateWithMs);
}

// The key shared by the standing and the queued answers, such as "GET state". An endpoint of "*"
// makes the key dispatch falls back to for that method.
QByteArray answerKey(const QByteArray &method, const QByteArray &endpoint) { return method + ' ' + endpoint; }

} // namespace

// Held by shared pointer, so processBuffer can go on using it after a disconnect has removed it
// from the map.
struct OfficePeer::Connection {
    QByteArray buffer;
    // True from the moment a request is taken out of the buffer until finishAnswer; meanwhile
    // further requests wait in the buffer.
    bool busy = false;
    int served = 0; // requests read from this connection
};

OfficePeer::OfficePeer(QObject *parent) : OfficePeer(Options{}, parent) { }

OfficePeer::OfficePeer(const Options &options, QObject *parent)
    : QObject(parent), m_options(options), m_identity(options.identity)
{
    m_tokens = {defaultToken()};
    m_snapshot = defaultSnapshot();
    m_server = new QSslServer(this);
    m_server->setHandshakeTimeout(10000);
    // Comes before listen, so the first client already meets the configured certificate and
    // protocol range.
    applyIdentity();
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &OfficePeer::onNewConnection);
    // With port 0 the system picks a free port, which port() then reports.
    m_server->listen(QHostAddress::LocalHost, options.port);
}

OfficePeer::~OfficePeer()
{
    // The sockets are deleted later, as children of the server, when the members of this object
    // are already gone. Without this, a late disconnected signal would run the lambda that touches
    // m_connections.
    for (auto it = m_connections.constBegin(); it != m_connections.constEnd(); ++it)
        it.key()->disconnect(this);
    if (m_violations.isEmpty())
        return;
    const QString report = QStringLiteral("The office service would refuse these requests:\n  ")
        + m_violations.join(QStringLiteral("\n  "));
    // Inside a running Qt test the broken rules fail that test; elsewhere, as in a standalone
    // peer, there is no current test function and they are logged.
    if (QTest::currentTestFunction())
        QTest::qFail(qPrintable(report), __FILE__, __LINE__);
    else
        qCritical("%s", qPrintable(report));
}

bool OfficePeer::isListening() const { return m_server->isListening(); }
quint16 OfficePeer::port() const { return m_server->serverPort(); }

QUrl OfficePeer::baseUrl() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(m_options.basePath));
}

QUrl OfficePeer::localhostBaseUrl() const
{
    return QUrl(QStringLiteral("https://localhost:%1%2").arg(port()).arg(m_options.basePath));
}

QList<QSslCertificate> OfficePeer::caCertificates() const { return {TestCertificates::shared().root()}; }

// Affects handshakes made from now on. Connections already open keep the certificate they were set
// up with, so close them first if the client must see the new one.
void OfficePeer::setIdentity(PeerIdentity identity)
{
    m_identity = identity;
    applyIdentity();
}

ServerIdentity OfficePeer::serverIdentity() const { return TestCertificates::shared().identity(m_identity); }

void OfficePeer::applyIdentity()
{
    const ServerIdentity id = TestCertificates::shared().identity(m_identity);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificateChain(id.chain);
    conf.setPrivateKey(id.key);
    // The peer asks clients for no certificate; callers are told apart by their bearer token.
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    if (m_options.outdatedTls) {
        // The range is opened here and then narrowed by the backend options to TLS 1.0 and 1.1.
        // Security level 0 is needed because current OpenSSL does not negotiate these versions at
        // its higher levels.
        conf.setProtocol(QSsl::AnyProtocol);
        conf.setBackendConfigurationOption("MinProtocol", QByteArray("TLSv1"));
        conf.setBackendConfigurationOption("MaxProtocol", QByteArray("TLSv1.1"));
        conf.setBackendConfigurationOption("CipherString", QByteArray("DEFAULT:@SECLEVEL=0"));
    }
    m_server->setSslConfiguration(conf);
}

// A standing answer: it serves every matching request that finds no queued answer, until it is
// replaced or cleared.
void OfficePeer::setAnswer(const QByteArray &method, const QByteArray &endpoint, const PeerAnswer &answer)
{
    m_answers.insert(answerKey(method, endpoint), answer);
}

void OfficePeer::clearAnswer(const QByteArray &method, const QByteArray &endpoint)
{
    m_answers.remove(answerKey(method, endpoint));
}

// Queued answers are used once each, in the order added, and go before the standing ones.
void OfficePeer::queueAnswer(const QByteArray &method, const QByteArray &endpoint, const PeerAnswer &answer)
{
    m_queued[answerKey(method, endpoint)].append(answer);
}

// Answers already held for a socket are not touched; they still wait for releaseHeldAnswers.
void OfficePeer::clearScripts()
{
    m_answers.clear();
    m_queued.clear();
}

void OfficePeer::setSnapshot(const QJsonObject &snapshot) { m_snapshot = snapshot; }

QJsonObject OfficePeer::defaultSnapshot()
{
    const QJsonObject office{
        {"id", "office-1"},
        {"name", "Maple Street Dental"},
        {"vertical", "dental"},
        {"settings", QJsonObject{{"allowAnyProvider", true}}},
        {"departments",
         QJsonArray{QJsonObject{{"key", "provider"}, {"label", "Doctor"}, {"labelPlural", "Doctors"}},
                    QJsonObject{{"key", "assistant"}, {"label", "Assistant"}}}},
    };
    const QJsonArray members{
        QJsonObject{{"id", "member-1"},
                    {"name", "Dr. Ada Reyes"},
                    {"department", "provider"},
                    {"color", "#3366CC"},
                    {"status", "available"}},
        QJsonObject{{"id", "member-2"}, {"name", "Ben Okafor"}, {"department", "assistant"}, {"status", "available"}},
    };
    const QJsonArray rooms{QJsonObject{{"id", "room-1"}, {"name", "Room 1"}},
                           QJsonObject{{"id", "room-2"}, {"name", "Room 2"}}};
    const QJsonArray types{
        QJsonObject{{"id", "type-1"}, {"key", "ready"}, {"label", "Ready"}, {"color", "#22AA66"}, {"priority", 10}}};
    // The device belongs to a room and has no member, so until a signedInMemberId is set nobody is
    // acting and members/me/status answers 403.
    const QJsonObject device{{"id", "device-1"}, {"kind", "desktop_mac"}, {"name", "Front desk"}, {"roomId", "room-1"}};
    return QJsonObject{{"office", office},     {"members", members},      {"rooms", rooms},
                       {"signalTypes", types}, {"signals", QJsonArray{}}, {"device", device}};
}

void OfficePeer::onNewConnection()
{
    // Drains the queue, since more than one connection may be waiting when the signal is handled.
    while (m_server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection());
        if (!socket)
            continue;
        ++m_handshakes;
        m_connections.insert(socket, std::make_shared<Connection>());
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            // Deferred because this runs inside a signal of the same socket.
            socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected raise no new signal, so they are read
        // here.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void OfficePeer::onReadyRead(QSslSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const QByteArray data = socket->readAll();
    m_bytesReceived += data.size();
    it.value()->buffer.append(data);
    processBuffer(socket);
}

// Takes at most one request from the buffer. It runs again when more bytes arrive and after each
// finished answer, so an incomplete request just returns and is parsed afresh next time.
void OfficePeer::processBuffer(QSslSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // A copy of the pointer, because abort() can emit disconnected at once, which removes the map
    // entry and makes the iterator invalid.
    std::shared_ptr<Connection> conn = it.value();
    // Keeps answers in request order when a client sends its next request early.
    if (conn->busy)
        return;
    const qsizetype headEnd = conn->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (conn->buffer.size() > kMaxHead)
            socket->abort();
        return;
    }
    const QByteArray head = conn->buffer.left(headEnd);
    const QList<QByteArray> lines = head.split('\n');
    PeerHttpRequest request;
    request.port = port();
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3) {
        socket->abort();
        return;
    }
    request.method = first[0];
    request.rawPath = first[1];
    request.version = first[2];
    // For "/api/v1/state?x=1" the path is "/api/v1/state" and the query "x=1"; without a question
    // mark the query is empty.
    const qsizetype q = request.rawPath.indexOf('?');
    request.path = q < 0 ? request.rawPath : request.rawPath.left(q);
    request.query = q < 0 ? QByteArray() : request.rawPath.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Lines were split at the line feed, so just the carriage return is cut off; trimming the
        // whole line would lose the trailing blanks kept for the log.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        // Leading blanks are not part of the value; trailing ones are kept,
        // so the log shows exactly what the client put there.
        QByteArray value = line.mid(colon + 1);
        while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove(0, 1);
        request.headers.append({line.left(colon), value});
    }
    // Stays 0 when there is no Content-Length, so the request then ends at its blank line.
    qsizetype length = 0;
    if (auto cl = request.header("Content-Length")) {
        bool ok = false;
        length = cl->toLongLong(&ok);
        if (!ok || length < 0 || length > kMaxBody) {
            socket->abort();
            return;
        }
    }
    if (request.header("Transfer-Encoding")) {
        // The client under test always knows its body length.
        socket->abort();
        return;
    }
    // The 4 is the blank line's "\r\n\r\n": a head of 100 bytes and a body of 20 make 124. Nothing
    // is removed from the buffer until all of it is there.
    const qsizetype total = headEnd + 4 + length;
    if (conn->buffer.size() < total)
        return;
    request.body = conn->buffer.mid(headEnd + 4, length);
    // Copied before the request is removed, so an upgrade handler also gets any bytes that came in
    // behind the request.
    const QByteArray raw = conn->buffer;
    conn->buffer.remove(0, total);
    conn->busy = true;
    // The count is read before it is raised: the first request on a connection sees 0 and is not a
    // reuse, the second sees 1 and is.
    const bool reused = conn->served++ > 0;
    if (m_dropOnReused && reused) {
        // Logged although it gets no answer, so a test can see that the request did arrive before
        // the connection dropped.
        logRequest(request);
        socket->abort();
        return;
    }
    dispatch(socket, request, raw);
}

// The rules are checked for paths under the API prefix, while the log and the signal get every
// request passed in. The endpoint handed to the check has the prefix cut off.
void OfficePeer::logRequest(const PeerHttpRequest &request)
{
    m_log.append(request);
    const QByteArray prefix = m_options.basePath.toUtf8() + "/api/v1/";
    if (request.path.startsWith(prefix))
        m_violations.append(requestViolations(request, request.path.mid(prefix.size())));
    Q_EMIT requestReceived(request);
}

// Order of choice after the prefix check: the websocket upgrade, queued answers, standing answers,
// then the office itself. Within each kind of script the exact endpoint goes before "*", so a
// queued "*" still beats a standing exact answer.
void OfficePeer::dispatch(QSslSocket *socket, const PeerHttpRequest &request, const QByteArray &raw)
{
    logRequest(request);

    const QByteArray prefix = m_options.basePath.toUtf8() + "/api/v1/";
    if (!request.path.startsWith(prefix)) {
        writeAnswer(socket, PeerAnswer::json(404, errorBody("not_found")));
        return;
    }
    const QByteArray endpoint = request.path.mid(prefix.size());

    if (endpoint == "ws") {
        const QByteArray upgrade = request.header("Upgrade").value_or(QByteArray()).toLower();
        if (upgrade.contains("websocket") && m_upgradeHandler) {
            // From here the handler has the socket to itself: its map entry, its signal
            // connections to this object and its parent are all dropped, so nothing here reads
            // from it or deletes it any more.
            m_connections.remove(socket);
            socket->disconnect(this);
            socket->setParent(nullptr);
            m_upgradeHandler(socket, request, raw);
            return;
        }
        writeAnswer(socket, PeerAnswer::json(404, errorBody("not_found")));
        return;
    }

    for (const QByteArray &key : {answerKey(request.method, endpoint), answerKey(request.method, "*")}) {
        auto q = m_queued.find(key);
        if (q != m_queued.end() && !q->isEmpty()) {
            // Taken off the queue before it is written, so it counts as used even if it is then
            // held, stalled or dropped.
            const PeerAnswer answer = q->takeFirst();
            writeAnswer(socket, answer);
            return;
        }
    }
    for (const QByteArray &key : {answerKey(request.method, endpoint), answerKey(request.method, "*")}) {
        auto a = m_answers.constFind(key);
        if (a != m_answers.constEnd()) {
            writeAnswer(socket, *a);
            return;
        }
    }
    writeAnswer(socket, officeAnswer(request, endpoint));
}

int OfficePeer::heldAnswerCount() const
{
    int count = 0;
    // An entry whose socket has since been deleted has a null pointer and is not counted.
    for (const auto &held : m_held)
        count += held.first ? 1 : 0;
    return count;
}

void OfficePeer::releaseHeldAnswers()
{
    // The list is emptied before writing, so an answer that gets held during the loop lands in the
    // new list and does not disturb this one.
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, answer] : held) {
        if (socket)
            writeAnswer(socket, answer);
    }
}

// The checks run in a fixed order: hold, delay, stall, drop, raw bytes, then a regular answer.
// Hold and delay re-enter with their own flag cleared, so an answer with both waits for its
// release and then for its delay. Until finishAnswer is reached the connection stays busy.
void OfficePeer::writeAnswer(QSslSocket *socket, const PeerAnswer &answer)
{
    QPointer<QSslSocket> guard(socket);
    if (answer.hold) {
        PeerAnswer later = answer;
        later.hold = false;
        m_held.append({guard, later});
        return;
    }
    if (answer.delayMs > 0) {
        PeerAnswer now = answer;
        now.delayMs = 0;
        // The socket is the timer's context, so the delayed write is dropped if the socket is
        // deleted first.
        QTimer::singleShot(answer.delayMs, socket, [this, guard, now] {
            if (guard)
                writeAnswer(guard, now);
        });
        return;
    }
    // Nothing is written and the connection stays open and busy, so the client can end this by its
    // own timeout.
    if (answer.stall)
        return;
    if (answer.dropUnanswered) {
        socket->abort();
        return;
    }
    // Raw bytes replace the status line, headers and body alike, and the connection closes after
    // them instead of being used again.
    if (!answer.raw.isEmpty() && answer.rawPieceBytes > 0) {
        writeInPieces(socket, answer.raw, 0, answer.rawPieceBytes);
        return;
    }
    if (!answer.raw.isEmpty()) {
        socket->write(answer.raw);
        socket->disconnectFromHost();
        return;
    }
    int status = answer.status;
    QByteArray body = answer.body;
    // Half of a body under 2 bytes would be nothing, so a filler takes its place: 256 bytes are
    // announced and 128 are sent.
    if ((answer.stallMidBody || answer.resetMidBody) && body.size() < 2)
        body = QByteArray(256, 'x');
    // A redirect target needs a 3xx status; 200 becomes 302, while a scripted 307 is kept.
    if (!answer.redirectTo.isEmpty() && (status < 300 || status > 399))
        status = 302;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (!answer.redirectTo.isEmpty())
        head += "Location: " + answer.redirectTo.toEncoded() + "\r\n";
    if (!answer.contentType.isEmpty())
        head += "Content-Type: " + answer.contentType + "\r\n";
    for (const auto &h : answer.headers)
        head += h.first + ": " + h.second + "\r\n";
    // Announces the whole body even when just half of it will be sent, which is what leaves the
    // client waiting for the rest.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    if (answer.stallMidBody || answer.resetMidBody) {
        socket->write(head + body.left(body.size() / 2));
        socket->flush();
        // The short wait gives the first half time to reach the client, since abort() throws away
        // what is still unsent.
        if (answer.resetMidBody)
            QTimer::singleShot(20, socket, [guard] {
                if (guard)
                    guard->abort();
            });
        return;
    }
    if (answer.trickleMs > 0 && !body.isEmpty()) {
        socket->write(head);
        trickle(socket, body, answer.trickleMs);
        return;
    }
    socket->write(head + body);
    finishAnswer(socket);
}

// Sends one byte per interval by setting a new timer for the rest, so 10 bytes at 50 ms take about
// half a second. The connection is released after the last byte.
void OfficePeer::trickle(QSslSocket *socket, QByteArray rest, int intervalMs)
{
    QPointer<QSslSocket> guard(socket);
    QTimer::singleShot(intervalMs, socket, [this, guard, rest, intervalMs] {
        if (!guard)
            return;
        guard->write(rest.left(1));
        if (rest.size() > 1)
            trickle(guard, rest.mid(1), intervalMs);
        else
            finishAnswer(guard);
    });
}

void OfficePeer::writeInPieces(QSslSocket *socket, QByteArray bytes, qsizetype from, int pieceBytes)
{
    // One piece per turn of the event loop, flushed: a TLS record of its
    // own, which a client on this thread reads as a piece of its own.
    QPointer<QSslSocket> guard(socket);
    QTimer::singleShot(0, socket, [this, guard, bytes, from, pieceBytes] {
        if (!guard)
            return;
        // Ten bytes in pieces of 4 go out from 0, 4 and 8; mid() shortens the last piece to 2, and
        // the connection then closes.
        guard->write(bytes.mid(from, pieceBytes));
        guard->flush();
        if (from + pieceBytes < bytes.size())
            writeInPieces(guard, bytes, from + pieceBytes, pieceBytes);
        else
            guard->disconnectFromHost();
    });
}

void OfficePeer::finishAnswer(QSslSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it.value()->busy = false;
    QPointer<QSslSocket> guard(socket);
    // A request already in the buffer raises no further readyRead, so it is looked for here. The
    // next turn of the event loop is used so that a run of early requests does not nest calls.
    QTimer::singleShot(0, socket, [this, guard] {
        if (guard)
            processBuffer(guard);
    });
}

int OfficePeer::closeIdleConnections()
{
    // Collected first, because closing a socket may remove it from m_connections during the loop.
    // Connections with a held or stalled answer are busy and stay open.
    QList<QSslSocket *> idle;
    for (auto it = m_connections.constBegin(); it != m_connections.constEnd(); ++it)
        if (!it.value()->busy && it.value()->buffer.isEmpty())
            idle.append(it.key());
    for (QSslSocket *socket : idle)
        socket->disconnectFromHost();
    return int(idle.size());
}

bool OfficePeer::authorized(const PeerHttpRequest &request) const
{
    const QByteArray auth = request.authorization().value_or(QByteArray());
    if (!auth.startsWith("Bearer "))
        return false;
    // 7 is the length of "Bearer "; a missing header became an empty text above and has already
    // failed.
    return m_tokens.contains(auth.mid(7));
}

QJsonObject OfficePeer::createSignal(const QJsonObject &fields)
{
    // The id, status and time are inserted after the caller's fields and so replace any of the
    // same name. The fields are not checked here; callers do that.
    QJsonObject signal = fields;
    signal.insert("id", QStringLiteral("signal-%1").arg(m_nextId++));
    signal.insert("status", "waiting");
    signal.insert("createdAt", nowIso());
    // JSON arrays are values, so the changed copy has to be put back. That happens before the
    // event, so a listener that reads the snapshot finds the new signal.
    QJsonArray signals = m_snapshot.value("signals").toArray();
    signals.append(signal);
    m_snapshot.insert("signals", signals);
    Q_EMIT officeEvent(QStringLiteral("signal.created"), signal);
    return signal;
}

// Pairing endpoints come first and need no token. Then an unknown endpoint gets 404 and a bad
// token 401, in that order. A body that is not a JSON object reads as an empty one and fails the
// checks of the fields an endpoint requires.
PeerAnswer OfficePeer::officeAnswer(const PeerHttpRequest &request, const QByteArray &endpoint)
{
    const QByteArray &m = request.method;
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    auto qrToken = [this](const QString &kind, const QString &claim) {
        const QString token = QStringLiteral("%1-%2").arg(kind).arg(m_nextId++);
        // What the phone app scans: the code's text, carrying the token.
        const QString data = QStringLiteral("quillbrook://%1?token=%2").arg(kind, token);
        QJsonObject o{
            {"token", token},
            {"qrData", data},
            {"qrPng",
             QStringLiteral("data:image/png;base64,") + QString::fromLatin1(qrCodePng(data.toUtf8()).toBase64())},
            {"expiresAt", nowIso(270)}};
        if (!claim.isEmpty())
            o.insert("claimToken", claim);
        return o;
    };
    auto pairing = [this] {
        const QByteArray token = m_tokens.isEmpty() ? defaultToken() : *m_tokens.constBegin();
        const QJsonObject device = m_snapshot.value("device").toObject();
        QJsonObject o{{"deviceToken", QString::fromUtf8(token)},
                      {"device", device},
                      {"office", m_snapshot.value("office")},
                      {"role", m_pairingRole}};
        // A member pairing names the member the device belongs to; any other role gets the first
        // room of the snapshot, if there is one.
        if (m_pairingRole == QLatin1String("member")) {
            for (const QJsonValue &member : m_snapshot.value("members").toArray())
                if (member.toObject().value("id") == device.value("memberId"))
                    o.insert("member", member);
            return o;
        }
        const QJsonArray rooms = m_snapshot.value("rooms").toArray();
        if (!rooms.isEmpty())
            o.insert("room", rooms.first());
        return o;
    };

    // Pairing: no device token.
    if (m == "POST" && endpoint == "pair/request") {
        // Replaces the claim of an earlier request, so a client still polling with the old one
        // gets 404.
        m_lastClaimToken = QStringLiteral("claim-%1").arg(m_nextId++);
        return PeerAnswer::json(200, compact(qrToken(QStringLiteral("pair"), m_lastClaimToken)));
    }
    if (m == "GET" && endpoint.startsWith("pair/request/")) {
        const QByteArray claim = endpoint.mid(13);
        // 13 above is the length of "pair/request/". The empty test matters before any pairing
        // request, when an empty claim would equal the empty stored one.
        if (claim.isEmpty() || claim.contains('/') || QString::fromUtf8(claim) != m_lastClaimToken)
            return PeerAnswer::json(404, errorBody("not_found"));
        if (!m_approvePairing)
            return PeerAnswer::json(200, R"({"status":"pending"})");
        QJsonObject o = pairing();
        o.insert("status", "approved");
        return PeerAnswer::json(200, compact(o));
    }
    if (m == "POST" && endpoint == "pair/redeem") {
        if (body.value("code").toString() != m_pairingCode)
            return PeerAnswer::json(400, errorBody("invalid_code"));
        return PeerAnswer::json(200, compact(pairing()));
    }

    // Everything else needs the device token.
    const bool known = (m == "GET" && endpoint == "state") || (m == "POST" && endpoint == "signals")
        || (m == "PATCH" && endpoint.startsWith("signals/")) || (m == "POST" && endpoint == "members/me/status")
        || (m == "POST" && endpoint == "devices/me/signout") || (m == "DELETE" && endpoint == "devices/me")
        || (m == "POST" && endpoint == "devices/me/signin-qr") || (m == "POST" && endpoint == "crash-reports");
    // The list ties each endpoint to its method, and the branches below test the endpoint alone. A
    // new endpoint needs an entry here as well as a branch, and one with no branch would end in
    // the crash-report code.
    if (!known)
        return PeerAnswer::json(404, errorBody("not_found"));
    if (!authorized(request))
        return PeerAnswer::json(401, errorBody("invalid_token", QStringLiteral("Device token is not valid.")));

    QJsonObject device = m_snapshot.value("device").toObject();
    // A member signed in on the device goes before the one the device belongs to; the result is
    // empty when there is neither.
    const QString actingMember = device.value("signedInMemberId").toString().isEmpty()
        ? device.value("memberId").toString()
        : device.value("signedInMemberId").toString();

    if (endpoint == "state")
        return PeerAnswer::json(200, compact(m_snapshot));

    if (endpoint == "signals") {
        if (!body.value("typeId").isString())
            return PeerAnswer::json(400, errorBody("bad_request"));
        // A request without a roomId comes from the device's own room.
        QJsonObject fields{
            {"roomId",
             body.value("roomId").isString() ? body.value("roomId").toString() : device.value("roomId").toString()},
            {"typeId", body.value("typeId")}};
        // Just these fields are copied from the client, and others in the body are dropped.
        for (const char *key : {"providerId", "providerIds", "toDepartment", "note"}) {
            if (body.contains(key))
                fields.insert(key, body.value(key));
        }
        if (!actingMember.isEmpty())
            fields.insert("requesterId", actingMember);
        return PeerAnswer::json(201, compact(createSignal(fields)));
    }

    if (endpoint.startsWith("signals/")) {
        const QByteArray rawId = endpoint.mid(8);
        // Tested before percent-decoding, so a "%2F" inside an id is taken as part of the id and
        // not as a further path segment.
        if (rawId.isEmpty() || rawId.contains('/'))
            return PeerAnswer::json(404, errorBody("not_found"));
        const QString id = QString::fromUtf8(QByteArray::fromPercentEncoding(rawId));
        QJsonArray signals = m_snapshot.value("signals").toArray();
        for (qsizetype i = 0; i < signals.size(); ++i) {
            QJsonObject signal = signals[i].toObject();
            if (signal.value("id").toString() != id)
                continue;
            const QString status = signal.value("status").toString();
            // Signals that are done or canceled can no longer change. An acknowledged one may be
            // acknowledged again, which renews its time and member.
            if (status != QLatin1String("waiting") && status != QLatin1String("acknowledged"))
                return PeerAnswer::json(409, errorBody("already_cleared"));
            const QString action = body.value("action").toString();
            if (action == QLatin1String("acknowledge")) {
                signal.insert("status", "acknowledged");
                signal.insert("acknowledgedAt", nowIso());
                if (!actingMember.isEmpty())
                    signal.insert("acknowledgedBy", actingMember);
            } else if (action == QLatin1String("done") || action == QLatin1String("cancel")) {
                signal.insert("status", action == QLatin1String("done") ? "done" : "canceled");
                signal.insert("clearedAt", nowIso());
                if (!actingMember.isEmpty())
                    signal.insert("clearedBy", actingMember);
            } else {
                // The changes so far were made to a copy, so returning here leaves the snapshot as
                // it was.
                return PeerAnswer::json(400, errorBody("invalid_action"));
            }
            signals[i] = signal;
            m_snapshot.insert("signals", signals);
            Q_EMIT officeEvent(QStringLiteral("signal.updated"), signal);
            return PeerAnswer::json(200, compact(signal));
        }
        return PeerAnswer::json(404, errorBody("not_found"));
    }

    if (endpoint == "members/me/status") {
        if (actingMember.isEmpty())
            return PeerAnswer::json(403, errorBody("signin_required"));
        const QString status = body.value("status").toString();
        if (status != QLatin1String("available") && status != QLatin1String("busy") && status != QLatin1String("dnd"))
            return PeerAnswer::json(400, errorBody("bad_request"));
        QJsonArray members = m_snapshot.value("members").toArray();
        for (qsizetype i = 0; i < members.size(); ++i) {
            QJsonObject member = members[i].toObject();
            if (member.value("id").toString() != actingMember)
                continue;
            member.insert("status", status);
            members[i] = member;
            m_snapshot.insert("members", members);
            Q_EMIT officeEvent(QStringLiteral("member.updated"), member);
            return PeerAnswer::json(200, compact(member));
        }
        // Reached when the acting member's id is not among the snapshot's members.
        return PeerAnswer::json(404, errorBody("not_found"));
    }

    if (endpoint == "devices/me/signout") {
        // The device stays paired and its token valid; if it has a memberId, that member is the
        // acting one again.
        device.remove("signedInMemberId");
        m_snapshot.insert("device", device);
        Q_EMIT officeEvent(QStringLiteral("session.ended"), device);
        return PeerAnswer::empty(204);
    }

    if (endpoint == "devices/me") {
        // The header is there because authorized() has passed. Removing the token makes later
        // requests with it get 401.
        m_tokens.remove(request.authorization()->mid(7));
        return PeerAnswer::empty(204);
    }

    if (endpoint == "devices/me/signin-qr")
        return PeerAnswer::json(200, compact(qrToken(QStringLiteral("signin"), {})));

    // crash-reports
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    if (!doc.isObject() || !doc.object().value("reports").isArray())
        return PeerAnswer::json(400, errorBody("bad_request"));
    // Answers how many reports came in; the entries themselves are not looked at, and an empty
    // list is accepted as 0.
    return PeerAnswer::json(200, compact(QJsonObject{{"accepted", doc.object().value("reports").toArray().size()}}));
}

} // namespace qbk::test
