#pragma once

#include "server/http_head.h"
#include "server/websocket_frame.h"

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <optional>

class QSslSocket;

namespace qbk::detail {

// One client connection of the WebSocket protocol over a TCP or TLS socket:
// the opening handshake (so the HTTP status of a refused upgrade is known),
// the framing, answers to the service's pings and the closing handshake.
// Lives on one thread; every callback runs on it.
//
// Of a flood of pings only the latest unanswered one is answered (RFC 6455
// section 5.5.3): a pong is written only once the one before it has left.
// Bytes waiting to be sent are held to kMaxSendBuffer; a service that stops
// reading fails the connection instead of growing it.
//
// It reports each complete text or binary message, and at most one failure:
// the close code the service sent (none when the connection ended without
// a close frame) and the HTTP status of the upgrade answer (none when no
// answer was read). After close() or abort() it reports nothing more.
class WebSocketTransport : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        // A complete message. Return false to stop reading until resumeReading().
        std::function<bool(const QByteArray &payload, bool binary)> message;
        std::function<void(std::optional<int> closeCode, std::optional<int> httpStatus)> failed;
        // After the TLS handshake (its normal verification passed), before
        // the upgrade request is written: false fails the connection.
        std::function<bool(const QSslSocket &socket)> acceptTls;
        // A pong (the protocol's control frame) arrived.
        std::function<void()> pong;
    };

    static constexpr qint64 kMaxSendBuffer = 1024 * 1024;

    // `url` is a ws or wss address; `headers` go into the upgrade request.
    WebSocketTransport(const QUrl &url, QList<std::pair<QByteArray, QByteArray>> headers, const QSslConfiguration &tls,
                       qint64 maxMessageBytes, Callbacks callbacks, QObject *parent = nullptr);
    ~WebSocketTransport() override;

    void open();
    bool isOpen() const { return m_phase == Phase::open; }
    // True once the socket has seen the service's end go, also while
    // reading is paused (the failure is reported when reading resumes).
    bool remoteGone() const { return m_remoteGone; }
    // Sends one text message; false when the connection is not open or the
    // socket refused the bytes.
    bool sendText(const QByteArray &text);
    // Sends a ping control frame (RFC 6455 section 5.5.2), which the service
    // must answer with a pong; false as for sendText().
    bool sendPing(const QByteArray &payload);
    void resumeReading();
    // Leaves quietly: sends a close frame with `code` when open, behind what
    // is queued already, then reads and drops whatever the service still
    // sends until its close frame answers (or it ends the connection), and
    // closes the socket once the bytes are out. When the upgrade request
    // has been sent and its answer not read yet, the answer is read first
    // and an opened connection then closed the same way; one not yet asked
    // for is dropped. Reports nothing from now on; the object deletes
    // itself when the socket has closed (a caller bounds how long that may
    // take, with abort()).
    void close(quint16 code);
    // Drops the connection at once, silently, after handing what was already
    // written (a close frame) to the network without blocking; deletes
    // itself later.
    void abort();
    // For a thread that is about to end: sends the close frame with what
    // the socket can write without blocking, then drops the connection
    // (one still in its opening handshake goes without a close frame).
    void closeNow(quint16 code);

private:
    enum class Phase { idle, connecting, handshake, open, closing, finished };

    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void process();
    void processHandshake();
    void processFrames();
    void startClosing(quint16 code);
    void processClosing();
    void fail(std::optional<int> closeCode, bool sendClose = false, quint16 code = 0);
    bool writeFrame(quint8 opcode, const QByteArray &payload);
    qint64 unsentBytes() const;
    void flushPong();
    void finish();

    QUrl m_url;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    QSslConfiguration m_tls;
    qint64 m_maxMessage;
    Callbacks m_callbacks;
    QSslSocket *m_socket = nullptr;
    Phase m_phase = Phase::idle;
    QByteArray m_key;
    QByteArray m_buffer;
    http::ResponseHeadReader m_headReader;
    std::optional<int> m_status;
    std::optional<QByteArray> m_pendingPong; // payload of the latest ping not answered yet
    bool m_paused = false;
    bool m_inProcess = false;
    bool m_remoteGone = false;
    bool m_opening = false;
    std::optional<quint16> m_closeCode; // close() came during the opening handshake
    // The message being assembled from fragments.
    std::optional<quint8> m_messageOpcode;
    QByteArray m_message;
};

} // namespace qbk::detail
