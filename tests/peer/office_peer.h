#pragma once

#include "peer_http_request.h"
#include "test_certificates.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QSslServer;
class QSslSocket;

namespace qbk::test {

// A scripted answer of the loopback office service.
struct PeerAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json"; // left out when empty
    QList<QPair<QByteArray, QByteArray>> headers; // extra response headers
    int delayMs = 0; // real milliseconds before the answer is written
    bool stall = false; // never answer (the connection stays open)
    bool hold = false; // answer only when releaseHeldAnswers() is called
    bool stallMidBody = false; // send the head and half the body, then nothing
    bool resetMidBody = false; // send the head and half the body, then drop the connection
    int trickleMs = 0; // send the body one byte every trickleMs real milliseconds
    bool dropUnanswered = false; // read the request, then drop the connection without a byte of answer
    QByteArray raw; // when set: these bytes instead of an answer, then the connection ends
    int rawPieceBytes = 0; // when set: `raw` goes in writes of this many bytes, each sent on its own
    QUrl redirectTo; // when set: Location header (status 302 unless a 3xx is given)

    static PeerAnswer json(int status, const QByteArray &body)
    {
        PeerAnswer a;
        a.status = status;
        a.body = body;
        return a;
    }
    static PeerAnswer empty(int status)
    {
        PeerAnswer a;
        a.status = status;
        a.contentType.clear();
        return a;
    }
    static PeerAnswer redirect(const QUrl &to, int status = 302)
    {
        PeerAnswer a;
        a.status = status;
        a.redirectTo = to;
        a.contentType.clear();
        return a;
    }
};

// The loopback office service: HTTPS on 127.0.0.1 at an ephemeral port,
// with the REST endpoints under <base>/api/v1/ and a hook for the
// live-state socket at <base>/api/v1/ws.
//
// Answers come, in this order, from a one-shot queue (queueAnswer), a
// standing script (setAnswer), or the built-in in-memory office. Every
// request is logged, the socket upgrade included.
//
// Every REST request is also checked against what the real service
// requires (requestViolations()), whatever answers it. A broken rule is
// logged, and a test during which the peer goes away with violations it
// was not asked about (takeViolations()) fails.
class OfficePeer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString basePath; // "" or e.g. "/svc"
        PeerIdentity identity = PeerIdentity::Default;
        quint16 port = 0; // 0: ephemeral
        // Offers only TLS 1.0 and 1.1 (at OpenSSL's lowest security level,
        // where they are still allowed): a service the client must refuse.
        bool outdatedTls = false;
    };

    explicit OfficePeer(QObject *parent = nullptr);
    explicit OfficePeer(const Options &options, QObject *parent = nullptr);
    ~OfficePeer() override;

    // Listening succeeded (false when the port could not be bound).
    bool isListening() const;
    quint16 port() const;
    // "https://127.0.0.1:<port>" plus the base path (no trailing slash).
    QUrl baseUrl() const;
    // The same with host "localhost".
    QUrl localhostBaseUrl() const;

    // The certificates a client must trust: the test root.
    QList<QSslCertificate> caCertificates() const;
    // The identity presented to new connections (existing ones keep theirs).
    void setIdentity(PeerIdentity identity);
    PeerIdentity identity() const { return m_identity; }
    ServerIdentity serverIdentity() const;

    // Scripting. `endpoint` is the raw path under <base>/api/v1/ without its
    // query ("state", "signals/abc", "pair/request/x%2Fy"); "*" matches any.
    void setAnswer(const QByteArray &method, const QByteArray &endpoint, const PeerAnswer &answer);
    void clearAnswer(const QByteArray &method, const QByteArray &endpoint);
    void queueAnswer(const QByteArray &method, const QByteArray &endpoint, const PeerAnswer &answer);
    void clearScripts();

    // Answers scripted with `hold` that wait for their release, and their
    // release: each is then written as scripted, in the order of arrival.
    int heldAnswerCount() const;
    void releaseHeldAnswers();

    // The request log, oldest first.
    QList<PeerHttpRequest> requests() const { return m_log; }
    int requestCount() const { return m_log.size(); }
    PeerHttpRequest lastRequest() const { return m_log.value(m_log.size() - 1); }
    void clearLog() { m_log.clear(); }
    // Rules the requests broke so far, one line each; taking them is how a
    // test that sends a broken request on purpose says it expected them.
    QStringList violations() const { return m_violations; }
    QStringList takeViolations() { return std::exchange(m_violations, {}); }
    // TLS connections handed over after their handshake.
    int handshakesCompleted() const { return m_handshakes; }
    // Closes every connection that is waiting for its next request (a
    // kept-alive connection the service gives up on); answers the number.
    int closeIdleConnections();
    // Drops, unanswered, every request that arrives on a connection that has
    // already served one: the service closing a kept-alive connection just
    // as the client sends on it.
    void setDropRequestsOnReusedConnections(bool drop) { m_dropOnReused = drop; }
    // Application bytes read from all connections (after TLS), complete
    // requests or not.
    qint64 bytesReceived() const { return m_bytesReceived; }

    // The socket upgrade. When a request for <base>/api/v1/ws carries
    // "Upgrade: websocket", the handler receives the socket (no longer read
    // by the peer, without parent: the handler owns it), the parsed request
    // and every byte read from the connection so far for this request (its
    // head plus anything that followed it). Without a handler: 404.
    using UpgradeHandler
        = std::function<void(QSslSocket *socket, const PeerHttpRequest &request, const QByteArray &rawRequestBytes)>;
    void setUpgradeHandler(UpgradeHandler handler) { m_upgradeHandler = std::move(handler); }

    // ---- The in-memory office ----
    // The snapshot GET state serves (a StateSnapshot JSON object). The
    // built-in endpoints change it: new and updated signals, member status,
    // sign-out.
    QJsonObject snapshot() const { return m_snapshot; }
    void setSnapshot(const QJsonObject &snapshot);
    static QJsonObject defaultSnapshot();
    // Bearer tokens the session endpoints accept; others get 401 invalid_token.
    void setAcceptedTokens(const QSet<QByteArray> &tokens) { m_tokens = tokens; }
    QSet<QByteArray> acceptedTokens() const { return m_tokens; }
    static QByteArray defaultToken() { return "device-token-1"; }
    // The pairing code pair/redeem accepts ("ABCD-1234" by default) and the
    // token it hands out (the first accepted token).
    void setPairingCode(const QString &code) { m_pairingCode = code; }
    // The role a pairing hands out: "room" (the default; the device of the
    // snapshot in the first room) or "member" (the member the snapshot's
    // device names by "memberId").
    void setPairingRole(const QString &role) { m_pairingRole = role; }
    // Setup-QR requests: polls answer "pending" until approved.
    void approvePairingRequests(bool approved) { m_approvePairing = approved; }
    QString lastClaimToken() const { return m_lastClaimToken; }

    // A new waiting signal of the office, as POST signals makes one: `fields`
    // ("roomId", "typeId", "providerId", "toDepartment", "note", ...) plus a
    // new id, the status and the time; announced by officeEvent.
    QJsonObject createSignal(const QJsonObject &fields);

Q_SIGNALS:
    // Emitted after each logged request.
    void requestReceived(const qbk::test::PeerHttpRequest &request);
    // The in-memory office changed: "signal.created", "signal.updated" or
    // "member.updated" with the record, "session.ended" with the device.
    void officeEvent(const QString &type, const QJsonObject &data);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QSslSocket *socket);
    void processBuffer(QSslSocket *socket);
    void dispatch(QSslSocket *socket, const PeerHttpRequest &request, const QByteArray &raw);
    void logRequest(const PeerHttpRequest &request);
    void writeAnswer(QSslSocket *socket, const PeerAnswer &answer);
    void finishAnswer(QSslSocket *socket);
    void trickle(QSslSocket *socket, QByteArray rest, int intervalMs);
    void writeInPieces(QSslSocket *socket, QByteArray bytes, qsizetype from, int pieceBytes);
    PeerAnswer officeAnswer(const PeerHttpRequest &request, const QByteArray &endpoint);
    bool authorized(const PeerHttpRequest &request) const;
    void applyIdentity();

    Options m_options;
    PeerIdentity m_identity;
    QSslServer *m_server = nullptr;
    QHash<QSslSocket *, std::shared_ptr<Connection>> m_connections;
    QHash<QByteArray, PeerAnswer> m_answers;
    QHash<QByteArray, QList<PeerAnswer>> m_queued;
    QList<QPair<QPointer<QSslSocket>, PeerAnswer>> m_held;
    QList<PeerHttpRequest> m_log;
    QStringList m_violations;
    int m_handshakes = 0;
    qint64 m_bytesReceived = 0;
    UpgradeHandler m_upgradeHandler;
    QJsonObject m_snapshot;
    QSet<QByteArray> m_tokens;
    QString m_pairingCode = QStringLiteral("ABCD-1234");
    QString m_pairingRole = QStringLiteral("room");
    bool m_approvePairing = false;
    QString m_lastClaimToken;
    int m_nextId = 1;
    bool m_dropOnReused = false;
};

} // namespace qbk::test
