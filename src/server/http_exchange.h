#pragma once

#include "server/http_head.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QSslSocket;

namespace qbk::detail {

// One HTTP/1.1 request on a connection of its own ("Connection: close"),
// written once: a connection lost before the whole answer arrived is a
// failure, never a reason to send the request again (it may have reached
// the service). No connection is reused, so none can have been closed by
// the server while it sat idle.
//
// The answer's head and body are held to fixed limits; past them the
// exchange fails. Redirects are not followed and no cache or cookie is
// involved. Lives on one thread; the callbacks run on it.
class HttpExchange : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 headBytes = 1024 * 1024; // status line and header lines
        qint64 bodyBytes = 64 * 1024 * 1024;
    };

    struct Result {
        bool ok = false;
        int status = 0; // HTTP status, when ok
        QByteArray body; // decoded (chunked framing removed), when ok
        int errorCode = 0; // a QNetworkReply::NetworkError value or a TransportError code
        QString errorText;
    };

    struct Callbacks {
        // After the TLS handshake (its normal verification passed), before
        // any byte of the request is written: false refuses the connection.
        std::function<bool(const QSslSocket &socket)> acceptTls;
        // Any progress: connected, bytes written or read.
        std::function<void()> activity;
    };

    HttpExchange(QByteArray method, QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                 std::optional<QByteArray> body, QSslConfiguration tls, Limits limits, Callbacks callbacks,
                 QObject *parent = nullptr);
    ~HttpExchange() override;

    // Opens the connection. Every outcome is reported later, by finished().
    void start();
    // Ends the exchange with the given failure (time-outs); nothing when already finished.
    void abort(int errorCode, const QString &errorText);

    bool isFinished() const { return m_finished; }
    const Result &result() const { return m_result; }
    // Body bytes read so far (framing removed).
    qint64 bodyBytesReceived() const { return m_answerBody.size(); }
    // Bytes looked at in looking for the end of the answer's head (and of
    // interim answers before it).
    qint64 headBytesSearched() const { return m_headReader.bytesSearched(); }

    // The room for a body that has to hold `needed` bytes (at most `limit`)
    // in `capacity`: doubling while that stays within half the limit, then
    // the limit itself. A body is never given more room than the limit, and
    // the room it grows from and the room it grows to never hold more than
    // 1.5 times the limit together.
    static qint64 grownBodyCapacity(qint64 capacity, qint64 needed, qint64 limit);

Q_SIGNALS:
    void finished();

private:
    enum class Framing { none, length, chunked, toEnd };

    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void process();
    bool processHead();
    bool processBody();
    bool processChunks();
    void succeed();
    void fail(int errorCode, const QString &errorText);
    void failWithSocketError();
    void failTooLarge();
    void failBadAnswer();
    void touch();
    void reserveBody(qint64 needed);

    QByteArray m_method;
    QUrl m_url;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    std::optional<QByteArray> m_body;
    QSslConfiguration m_tls;
    Limits m_limits;
    Callbacks m_callbacks;
    QSslSocket *m_socket = nullptr;
    bool m_started = false;
    bool m_finished = false;
    bool m_requestWritten = false;
    bool m_remoteGone = false;
    bool m_outdatedProtocol = false; // the handshake found no TLS version both sides speak
    Result m_result;

    QByteArray m_buffer;
    http::ResponseHeadReader m_headReader;
    bool m_headDone = false;
    Framing m_framing = Framing::none;
    qint64 m_remaining = 0; // length framing: body bytes still to come; chunked: of the current chunk
    bool m_inChunkData = false;
    bool m_inTrailers = false;
    QByteArray m_answerBody;
};

} // namespace qbk::detail
