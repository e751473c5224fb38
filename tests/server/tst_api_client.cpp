// The REST client against the loopback office service.
#include "call_helpers.h"
#include "office_peer.h"

#include "platform/bundle_info.h"
#include "platform/testing/manual_clock.h"
#include "server/api_client.h"
#include "server/app_check.h"
#include "server/http_exchange.h"
#include "server/http_head.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QtTest>

using namespace qbk;
using namespace qbk::test;

// Drives the REST client over real TLS connections to an in-process peer and checks both ends: the
// result or error the caller gets, and the requests the peer logged. A test usually scripts an
// answer by method and endpoint, runs the call, then reads the peer's log. finishCall spins an
// event loop until the call is done, while startCall returns at once for tests that must act
// during the call, such as moving a manual clock or deleting the client. Peer and client are
// rebuilt around every test function and data row, but the bundle settings and trusted
// certificates are process-wide. Answers whose exact bytes matter go through uploadAnswered, which
// also reports figures from the exchange that carried the call.
Q_DECLARE_METATYPE(qbk::APIError::Kind)

namespace {
// Kept as bytes because the expected header values are built from it as QByteArray; makeClient
// converts it to a QString for the client.
const QByteArray kToken = OfficePeer::defaultToken();
}

// Qt Test runs the private slots as tests, with names ending in _data supplying the rows of the
// slot they are named after. The helpers stand before the slots section, so they are not picked up
// as tests.
class TstApiClient : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficePeer> peer;
    // Declared after the peer, so it is destroyed before it; cleanup() keeps the same order.
    std::unique_ptr<APIClient> client;
    // Counts the calls of the revocation callback that makeClient installs, and starts again from
    // zero with each new client made there.
    int revocations = 0;

    // Replaces the member client, so pointers to the previous one or to its exchanges are dead
    // afterwards. A nullopt token and an empty token are different cases: the first sends no
    // Authorization header, the second sends one with nothing behind the scheme, as tokenHeaders
    // shows.
    void makeClient(std::optional<QString> token = QString::fromUtf8(kToken))
    {
        client = std::make_unique<APIClient>(peer->baseUrl(), token);
        revocations = 0;
        // The callback captures the test object, which outlives the clients it owns. A client
        // built directly, as in basePathKeptForFixedEndpoints, has no such callback and leaves the
        // counter alone.
        client->setOnDeviceTokenRevoked([this] { ++revocations; });
    }

    // Body bytes the client has read of the one call under way (-1: none).
    qint64 bodyBytesRead() const
    {
        // The exchange is found through the QObject tree, as a descendant of the client. With
        // several unfinished calls the first one found would be reported, so the tests that use
        // this keep a single call under way.
        const auto exchanges = client->findChildren<qbk::detail::HttpExchange *>();
        for (const auto *exchange : exchanges)
            if (!exchange->isFinished())
                return exchange->bodyBytesReceived();
        // Differs from 0, which means that a call is running but has read no body yet. A wait for
        // more than 0 bytes therefore holds out through both states.
        return -1;
    }

    // A crash-report upload that the peer answers with `raw` (in writes of
    // `pieceBytes` each when set), under a body limit (0: the default
    // limits): its result, and what its exchange reported as it finished.
    struct RawAnswerCall {
        // Empty when the call was not done within the 30 seconds uploadAnswered waits, so callers
        // check it before they look inside.
        std::optional<ApiResult<qint64>> result;
        // Still -1 when no finished signal was seen, which a test can tell apart from any real
        // count.
        qint64 headBytesSearched = -1;
        qsizetype bodyCapacity = -1; // of the whole body, when the answer was read
    };
    // Scripts the answer, starts the upload, attaches to the exchange it created and then lets the
    // event loop run. An upload with no reports is enough as the carrier, since the tests only
    // care about how the answer is read.
    RawAnswerCall uploadAnswered(const QByteArray &raw, qint64 bodyLimit = 0, int pieceBytes = 0)
    {
        // Only the body limit is changed; the other limits keep the values a fresh AnswerLimits
        // has. The limits stay on this client for later calls until a new client is made.
        if (bodyLimit > 0) {
            APIClient::AnswerLimits limits;
            limits.bodyBytes = bodyLimit;
            client->setAnswerLimits(limits);
        }
        PeerAnswer answer;
        answer.raw = raw;
        answer.rawPieceBytes = pieceBytes;
        peer->setAnswer("POST", "crash-reports", answer);
        QEventLoop loop;
        // The callback refers to a loop on this stack frame. It is cleared before the function
        // returns, because a call that outlives the wait would otherwise quit a loop that is gone;
        // captureInto tests the function before calling it.
        auto onDone = std::make_shared<std::function<void()>>([&loop] { loop.quit(); });
        auto out = startCall(client->uploadCrashReports({}), onDone);
        // Shared with the finished handler, which may still run after this function has returned
        // if the wait ran out. The caller gets a copy.
        auto call = std::make_shared<RawAnswerCall>();
        // The exchange exists only once the call has been started, so this search has to follow
        // startCall. The handlers must also be connected before the loop runs, or the finished
        // signal could pass unheard.
        const auto exchanges = client->findChildren<qbk::detail::HttpExchange *>();
        for (auto *exchange : exchanges) {
            if (!exchange->isFinished())
                connect(exchange, &qbk::detail::HttpExchange::finished, exchange, [exchange, call] {
                    call->headBytesSearched = exchange->headBytesSearched();
                    call->bodyCapacity = exchange->result().body.capacity();
                });
        }
        // A real event loop, which runs the peer's pieces one after another.
        if (!out->has_value()) {
            // Real time, and longer than finishCall's default of 5 s: a 64 KiB head in 8-byte
            // pieces takes more than 8000 writes by the peer. The timer has the loop as its
            // context, so it dies with it.
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        *onDone = nullptr;
        call->result = *out;
        return *call;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The peer here is a temporary that lives for this statement only, to hand over its CA
        // certificates. They are set once for the whole run, so the peers that init() and the
        // tests create later must present certificates that chain to the same CA.
        ServerTrust::setCaCertificates(OfficePeer().caCertificates());
        BundleInfo::setMain(BundleInfo(QHash<QString, QString>{}));
    }

    // Qt Test calls this before every data row as well, so scripts, request counts and limits do
    // not carry over from one row to the next. If the check in here fails, the test function
    // itself is not run.
    void init()
    {
        // The bundle info is global and some tests put a build secret in it. Emptying it here
        // keeps that secret out of the tests that follow.
        BundleInfo::setMain(BundleInfo(QHash<QString, QString>{}));
        peer = std::make_unique<OfficePeer>();
        QVERIFY(peer->isListening());
        makeClient();
    }

    // The client goes first, so calls it still has under way end while the peer is there. A test
    // may already have released or reset either of them; reset() on an empty pointer does nothing.
    void cleanup()
    {
        client.reset();
        peer.reset();
    }

    void fetchesTheState()
    {
        auto result = finishCall(client->fetchState());
        QVERIFY(result);
        // The message is evaluated even when the check passes, so error() is asked for only when
        // there is one.
        QVERIFY2(result->ok(), result->ok() ? "" : qPrintable(result->error().errorDescription()));
        QCOMPARE(result->value().office.name, QStringLiteral("Maple Street Dental"));
        // A successful fetch is one request: nothing is probed beforehand or repeated.
        QCOMPARE(peer->requestCount(), 1);
        const PeerHttpRequest r = peer->lastRequest();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.rawPath, QByteArray("/api/v1/state"));
        QCOMPARE(r.authorization(), std::optional<QByteArray>("Bearer " + kToken));
        QVERIFY(!r.contentType());
        QVERIFY(r.body.isEmpty());
    }

    // (status, body) of an answer to GET state -> the error the caller sees.
    void errorTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<APIError::Kind>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariant>("message"); // invalid: absent
        QTest::addColumn<QVariant>("until");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("revocations");
        const QVariant none;
        using K = APIError::Kind;
        // Serves as the expected message as well as the expected text: for a cooldown without
        // words of its own, the client fills in the message itself instead of leaving it absent.
        const QString cooldown = QStringLiteral("You're on a short cooldown after being moved off shift.");
        QTest::newRow("cooldown without message") << 409 << QByteArray(R"({"error":"in_cooldown"})") << K::inCooldown
                                                  << QString() << QVariant(cooldown) << none << cooldown << 0;
        QTest::newRow("cooldown with until")
            << 409 << QByteArray(R"({"error":"in_cooldown","cooldownUntil":"2026-01-05T09:10:00Z"})") << K::inCooldown
            << QString() << QVariant(cooldown) << QVariant(QStringLiteral("2026-01-05T09:10:00Z")) << cooldown << 0;
        QTest::newRow("cooldown with message")
            << 409 << QByteArray(R"({"error":"in_cooldown","message":"Back at 10."})") << K::inCooldown << QString()
            << QVariant(QStringLiteral("Back at 10.")) << none << QStringLiteral("Back at 10.") << 0;
        // For a cooldown an empty message counts as none and is replaced by the default sentence.
        // The invalid_code row with an empty message differs: there it stays present and empty.
        QTest::newRow("cooldown with empty message")
            << 409 << QByteArray(R"({"error":"in_cooldown","message":""})") << K::inCooldown << QString()
            << QVariant(cooldown) << none << cooldown << 0;
        // The cooldown is recognised by the error code in the body, whatever the status. The 401
        // alone must not count as a revoked token.
        QTest::newRow("cooldown on 401 does not revoke")
            << 401 << QByteArray(R"({"error":"in_cooldown"})") << K::inCooldown << QString() << QVariant(cooldown)
            << none << cooldown << 0;
        // Revocation needs both the status 401 and exactly this code. The two later rows each
        // change one half, the status to 403 or the case of the letters, and expect no callback.
        QTest::newRow("invalid_token revokes")
            << 401 << QByteArray(R"({"error":"invalid_token"})") << K::badStatus << QStringLiteral("invalid_token")
            << none << none << QStringLiteral("Server error (401): invalid_token") << 1;
        QTest::newRow("invalid_token with message")
            << 401 << QByteArray(R"({"error":"invalid_token","message":"Revoked."})") << K::badStatus
            << QStringLiteral("invalid_token") << QVariant(QStringLiteral("Revoked.")) << none
            << QStringLiteral("Revoked.") << 1;
        QTest::newRow("invalid_token on 403")
            << 403 << QByteArray(R"({"error":"invalid_token"})") << K::badStatus << QStringLiteral("invalid_token")
            << none << none << QStringLiteral("Server error (403): invalid_token") << 0;
        QTest::newRow("Invalid_Token other case")
            << 401 << QByteArray(R"({"error":"Invalid_Token"})") << K::badStatus << QStringLiteral("Invalid_Token")
            << none << none << QStringLiteral("Server error (401): Invalid_Token") << 0;
        // When the body gives no usable error code, the client makes one from the status, here
        // http_401. An HTML page from something in between therefore never revokes the token.
        QTest::newRow("401 html") << 401 << QByteArray("<html>nope</html>") << K::badStatus
                                  << QStringLiteral("http_401") << none << none
                                  << QStringLiteral("Server error (401): http_401") << 0;
        QTest::newRow("500 html") << 500 << QByteArray("<html><body>Oops</body></html>") << K::badStatus
                                  << QStringLiteral("http_500") << none << none
                                  << QStringLiteral("Server error (500): http_500") << 0;
        QTest::newRow("502 empty") << 502 << QByteArray() << K::badStatus << QStringLiteral("http_502") << none << none
                                   << QStringLiteral("Server error (502): http_502") << 0;
        QTest::newRow("invalid_code with message")
            << 400 << QByteArray(R"({"error":"invalid_code","message":"Nope."})") << K::badStatus
            << QStringLiteral("invalid_code") << QVariant(QStringLiteral("Nope.")) << none << QStringLiteral("Nope.")
            << 0;
        // QVariant(QString()) is valid although the string is empty, so this row expects a message
        // that is present with no text. The description still falls back to the sentence for the
        // code.
        QTest::newRow("invalid_code empty message")
            << 400 << QByteArray(R"({"error":"invalid_code","message":""})") << K::badStatus
            << QStringLiteral("invalid_code") << QVariant(QString()) << none
            << QStringLiteral("That code isn't valid. Check it and try again.") << 0;
        QTest::newRow("invalid_code") << 400 << QByteArray(R"({"error":"invalid_code"})") << K::badStatus
                                      << QStringLiteral("invalid_code") << none << none
                                      << QStringLiteral("That code isn't valid. Check it and try again.") << 0;
        QTest::newRow("duplicate_active_signal")
            << 409 << QByteArray(R"({"error":"duplicate_active_signal","extra":[1]})") << K::badStatus
            << QStringLiteral("duplicate_active_signal") << none << none
            << QStringLiteral("This room already has an active signal.") << 0;
        QTest::newRow("signin_required") << 403 << QByteArray(R"({"error":"signin_required"})") << K::badStatus
                                         << QStringLiteral("signin_required") << none << none
                                         << QStringLiteral("Sign in to use this computer first.") << 0;
        // A message counts only next to an error code. Without one the whole body is ignored, so
        // the text is absent from the error too.
        QTest::newRow("404 message without error")
            << 404 << QByteArray(R"({"message":"Gone away"})") << K::badStatus << QStringLiteral("http_404") << none
            << none << QStringLiteral("Server error (404): http_404") << 0;
        // An error field that is no string spoils the whole body: the code comes from the status
        // and the well-formed message is dropped with it.
        QTest::newRow("error of wrong type")
            << 400 << QByteArray(R"({"error":5,"message":"x"})") << K::badStatus << QStringLiteral("http_400") << none
            << none << QStringLiteral("Server error (400): http_400") << 0;
        QTest::newRow("unknown code") << 418 << QByteArray(R"({"error":"teapot"})") << K::badStatus
                                      << QStringLiteral("teapot") << none << none
                                      << QStringLiteral("Server error (418): teapot") << 0;
        // Any 2xx status counts as success, so the body goes on to be decoded. An empty object is
        // no state record, which makes this a decoding error and not a bad status.
        QTest::newRow("299 is 2xx") << 299 << QByteArray("{}") << K::decoding << QString() << none << none
                                    << QStringLiteral("Unexpected response from the server.") << 0;
        QTest::newRow("2xx not json") << 200 << QByteArray("<html></html>") << K::decoding << QString() << none << none
                                      << QStringLiteral("Unexpected response from the server.") << 0;
        QTest::newRow("2xx empty for a record") << 200 << QByteArray() << K::decoding << QString() << none << none
                                                << QStringLiteral("Unexpected response from the server.") << 0;
    }

    void errorTable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(APIError::Kind, kind);
        QFETCH(QString, code);
        QFETCH(QVariant, message);
        QFETCH(QVariant, until);
        QFETCH(QString, text);
        QFETCH(int, revocations);

        PeerAnswer answer = PeerAnswer::json(status, body);
        // An empty body goes out without a content type, so those rows do not announce JSON that
        // is not there.
        if (body.isEmpty())
            answer.contentType.clear();
        peer->setAnswer("GET", "state", answer);
        auto result = finishCall(client->fetchState());
        QVERIFY(result);
        QVERIFY(!result->ok());
        const APIError &e = result->error();
        QCOMPARE(e.kind(), kind);
        // Only a bad status carries a numeric code and an error string. In the other rows the code
        // column is just a blank that must not be compared.
        if (kind == APIError::Kind::badStatus) {
            QCOMPARE(e.code(), qint64(status));
            QCOMPARE(e.error(), code);
        }
        QCOMPARE(e.message().has_value(), message.isValid());
        if (message.isValid())
            QCOMPARE(*e.message(), message.toString());
        QCOMPARE(e.until().has_value(), until.isValid());
        if (until.isValid())
            QCOMPARE(*e.until(), until.toString());
        QCOMPARE(e.errorDescription(), text);
        // The fetched column hides the member of the same name, so the counter has to be reached
        // through this.
        QCOMPARE(this->revocations, revocations);
        // A failed call leaves the client usable.
        peer->clearScripts();
        // With the scripts gone the peer gives its ordinary answer. The same client is used, so
        // this also covers the rows where the token was reported as revoked: the callback does not
        // block further calls.
        auto again = finishCall(client->fetchState());
        QVERIFY(again && again->ok());
    }

    // A 401 that asks for credentials is still classified by its status and body.
    void unauthorizedWithChallenge()
    {
        PeerAnswer answer = PeerAnswer::json(401, R"({"error":"invalid_token"})");
        answer.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer realm=\"office\"")));
        peer->setAnswer("GET", "state", answer);
        auto result = finishCall(client->fetchState());
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().kind(), APIError::Kind::badStatus);
        QCOMPARE(result->error().code(), qint64(401));
        QCOMPARE(result->error().error(), QStringLiteral("invalid_token"));
        QCOMPARE(revocations, 1);
        // One request only: the challenge must not set off a second attempt with credentials.
        QCOMPARE(peer->requestCount(), 1);
    }

    // Calls that return no record accept an empty body or any one complete JSON value, whatever
    // its type. What they refuse is a body that is there but does not parse as a whole.
    void emptyResponses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::newRow("204 empty") << 204 << QByteArray() << true;
        QTest::newRow("200 empty array") << 200 << QByteArray("[]") << true;
        QTest::newRow("200 any object") << 200 << QByteArray(R"({"whatever":[1,{"a":null}]})") << true;
        QTest::newRow("200 number") << 200 << QByteArray("42") << true;
        QTest::newRow("200 null") << 200 << QByteArray("null") << true;
        QTest::newRow("200 string") << 200 << QByteArray(R"("ok")") << true;
        QTest::newRow("200 html") << 200 << QByteArray("<html></html>") << false;
        // Only a body of zero length skips parsing. Two blanks are a body, and no JSON value is
        // found in them.
        QTest::newRow("200 white space only") << 200 << QByteArray("  ") << false;
        QTest::newRow("200 trailing data") << 200 << QByteArray("[] x") << false;
        QTest::newRow("200 unclosed") << 200 << QByteArray(R"({"a":[1})") << false;
    }

    void emptyResponses()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        PeerAnswer answer = PeerAnswer::json(status, body);
        if (body.isEmpty())
            answer.contentType.clear();
        // Both calls get the same answer, so each row shows that sign-out and deletion judge it
        // alike.
        peer->setAnswer("POST", "devices/me/signout", answer);
        peer->setAnswer("DELETE", "devices/me", answer);
        auto out = finishCall(client->signOutDevice());
        QVERIFY(out);
        QCOMPARE(out->ok(), ok);
        auto del = finishCall(client->deleteThisDevice());
        QVERIFY(del);
        QCOMPARE(del->ok(), ok);
        if (!ok)
            QCOMPARE(del->error().kind(), APIError::Kind::decoding);
        const auto log = peer->requests();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].method, QByteArray("POST"));
        QCOMPARE(log[0].rawPath, QByteArray("/api/v1/devices/me/signout"));
        QCOMPARE(log[1].method, QByteArray("DELETE"));
        QCOMPARE(log[1].rawPath, QByteArray("/api/v1/devices/me"));
        // These calls have no payload, so a content type would describe nothing, and the build
        // secret has no place on a call made with a device token.
        for (const auto &r : log) {
            QVERIFY2(!r.contentType(), r.contentType().value_or("").constData());
            QVERIFY(r.body.isEmpty());
            QVERIFY(!r.appCheckToken());
        }
    }

    // The same 204 that signOutDevice accepts is an error here, because act has to return a signal
    // and there is none to decode.
    void emptyAnswerToActIsDecodingError()
    {
        peer->setAnswer("PATCH", "signals/s1", PeerAnswer::empty(204));
        auto result = finishCall(client->act(QStringLiteral("s1"), QStringLiteral("done")));
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().kind(), APIError::Kind::decoding);
    }

    void signalActionsAgainstTheOffice()
    {
        // The signal is created through the generic send and its id feeds the calls below. Nothing
        // is scripted in this test, so the peer's own handling of signals and members answers.
        auto created = finishCall(client->send<Signal>("POST", client->endpointURL(QStringLiteral("signals")),
                                                       QByteArray(R"({"typeId":"type-1","note":""})"), false));
        QVERIFY(created && created->ok());
        QCOMPARE(peer->lastRequest().contentType(), std::optional<QByteArray>("application/json"));
        auto acked = finishCall(client->act(created->value().id, QStringLiteral("acknowledge")));
        QVERIFY(acked && acked->ok());
        QCOMPARE(acked->value().status, QStringLiteral("acknowledged"));
        const PeerHttpRequest r = peer->lastRequest();
        QCOMPARE(r.method, QByteArray("PATCH"));
        QCOMPARE(r.rawPath, "/api/v1/signals/" + created->value().id.toUtf8());
        QCOMPARE(r.body, QByteArray(R"({"action":"acknowledge"})"));
        QCOMPARE(r.contentType(), std::optional<QByteArray>("application/json"));

        QJsonObject snapshot = peer->snapshot();
        // toObject() returns a copy. The changed device has to be put back into the snapshot, and
        // the snapshot back into the peer, before the status call can find the member.
        QJsonObject device = snapshot.value("device").toObject();
        device.insert("memberId", "member-1");
        snapshot.insert("device", device);
        peer->setSnapshot(snapshot);
        auto member = finishCall(client->setMyStatus(MemberStatus::dnd));
        QVERIFY(member && member->ok());
        QCOMPARE(member->value().status, std::optional<QString>(QStringLiteral("dnd")));
        QCOMPARE(peer->lastRequest().body, QByteArray(R"({"status":"dnd"})"));
    }

    void tokenHeaders_data()
    {
        QTest::addColumn<QVariant>("token");
        QTest::addColumn<QVariant>("authorization");
        QTest::newRow("token-less") << QVariant() << QVariant();
        // An empty token is still a token: the header is sent with the scheme and a trailing
        // space.
        QTest::newRow("empty token") << QVariant(QString("")) << QVariant(QByteArray("Bearer "));
        QTest::newRow("token") << QVariant(QStringLiteral("abc")) << QVariant(QByteArray("Bearer abc"));
    }

    void tokenHeaders()
    {
        QFETCH(QVariant, token);
        QFETCH(QVariant, authorization);
        // An invalid variant turns into nullopt, while a valid one holding an empty string stays
        // an empty token.
        makeClient(token.isValid() ? std::optional<QString>(token.toString()) : std::nullopt);
        auto result = finishCall(client->fetchState());
        QVERIFY(result);
        QCOMPARE(peer->requestCount(), 1);
        const auto auth = peer->lastRequest().authorization();
        QCOMPARE(auth.has_value(), authorization.isValid());
        if (auth)
            QCOMPARE(*auth, authorization.toByteArray());
        // The service takes no session call without a bearer token.
        const QStringList expected{QStringLiteral("GET /api/v1/state: no bearer token")};
        // The peer notes a violation only when the header is missing altogether. The row with the
        // empty token expects none, as its header is there.
        QCOMPARE(peer->takeViolations(), token.isValid() ? QStringList() : expected);
    }

    // A token or secret with a line break would write header lines of its
    // own: the call fails unsent.
    void controlCharactersInHeadersAreRefused_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("secret");
        QTest::newRow("CRLF in token") << QStringLiteral("abc\r\nX-Injected: 1") << QString();
        QTest::newRow("LF in token") << QStringLiteral("abc\n") << QString();
        QTest::newRow("NUL in token") << QStringLiteral("ab") + QChar(0) + QStringLiteral("c") << QString();
        QTest::newRow("DEL in token") << QStringLiteral("ab\x7f") << QString();
        // The token of this row is harmless, so the refusal can only come from the secret.
        QTest::newRow("CRLF in secret") << QStringLiteral("abc") << QStringLiteral("s\r\nX-Injected: 1");
    }

    void controlCharactersInHeadersAreRefused()
    {
        QFETCH(QString, token);
        QFETCH(QString, secret);
        BundleInfo::setMain(BundleInfo({{QStringLiteral("QBKDesktopBuildSecret"), secret}}));
        makeClient(token);
        // The build secret is asked for only where a row sets one. In the token rows the
        // Authorization header is then the only one that can be refused.
        const bool appCheck = !secret.isEmpty();
        auto result = finishCall(client->send<QrTokenResponse>(
            "POST", client->endpointURL(QStringLiteral("pair/request")),
            QByteArray(R"({"device":{"kind":"desktop_mac","name":"x","model":"m","appVersion":"1"}})"), appCheck));
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().kind(), APIError::Kind::transport);
        QCOMPARE(result->error().transportError().code, TransportError::kInvalidHeader);
        QCOMPARE(result->error().errorDescription(), QStringLiteral("The request could not be sent."));
        // The values are checked before anything is sent, so the peer has seen no request at all.
        QCOMPARE(peer->requestCount(), 0);
        // A tab is allowed in a header value; so is any text without control characters.
        makeClient(QStringLiteral("a\tb \u00e9"));
        // Only completion is checked, since the peer may think what it likes of this token. What
        // counts is that the request went out, with the token as UTF-8: U+00E9 arrives as the
        // bytes C3 A9.
        auto fine = finishCall(client->fetchState());
        QVERIFY(fine);
        QCOMPARE(peer->requestCount(), 1);
        QCOMPARE(peer->lastRequest().authorization(), std::optional<QByteArray>("Bearer a\tb \xc3\xa9"));
    }

    void appCheckHeader_data()
    {
        QTest::addColumn<QVariant>("secret");
        QTest::newRow("set") << QVariant(QStringLiteral("build-secret-42"));
        QTest::newRow("empty") << QVariant(QString(""));
        QTest::newRow("missing") << QVariant();
    }

    void appCheckHeader()
    {
        QFETCH(QVariant, secret);
        QHash<QString, QString> info;
        if (secret.isValid())
            info.insert(QStringLiteral("QBKDesktopBuildSecret"), secret.toString());
        BundleInfo::setMain(BundleInfo(info));
        // An empty secret is treated like a missing one: no header is sent, not even an empty one.
        const bool expected = secret.isValid() && !secret.toString().isEmpty();

        // Pairing happens before there is a device token, so this static call needs no client and
        // its request must carry no Authorization header.
        auto qr = finishCall(APIClient::requestPairing(peer->baseUrl(), QStringLiteral("Front desk"),
                                                       QStringLiteral("Mac14,2"), QStringLiteral("2.3.1")));
        QVERIFY(qr && qr->ok());
        QVERIFY(qr->value().claimToken);
        PeerHttpRequest r = peer->lastRequest();
        QCOMPARE(r.rawPath, QByteArray("/api/v1/pair/request"));
        QVERIFY(!r.authorization());
        QCOMPARE(r.appCheckToken().has_value(), expected);
        if (expected)
            QCOMPARE(*r.appCheckToken(), secret.toString().toUtf8());

        // Redeeming and polling also come before a token exists. The redeem call passes true for
        // the app check and the poll passes false; that argument, together with a secret being
        // set, decides on the header.
        APIClient tokenless(peer->baseUrl(), std::nullopt);
        auto redeemed = finishCall(tokenless.send<PairRedeemResponse>(
            "POST", tokenless.endpointURL(QStringLiteral("pair/redeem")),
            QByteArray(
                R"({"code":"ABCD-1234","device":{"kind":"desktop_mac","name":"x","model":"m","appVersion":"1"}})"),
            true));
        QVERIFY(redeemed && redeemed->ok());
        QCOMPARE(peer->lastRequest().appCheckToken().has_value(), expected);

        // Never on the session calls, whatever the setting.
        auto poll = finishCall(tokenless.send<PairRequestPoll>(
            "GET", tokenless.endpointURL(QStringLiteral("pair/request"), *qr->value().claimToken).value(), std::nullopt,
            false));
        QVERIFY(poll && poll->ok());
        QCOMPARE(poll->value().status, QStringLiteral("pending"));
        // The results of these calls are ignored on purpose of the check below: only the headers
        // the peer logged matter, so the unknown signal id does no harm.
        finishCall(client->fetchState());
        finishCall(client->act(QStringLiteral("nope"), QStringLiteral("done")));
        finishCall(client->setMyStatus(MemberStatus::busy));
        finishCall(client->signOutDevice());
        finishCall(client->uploadCrashReports({}));
        finishCall(client->deleteThisDevice());
        const auto log = peer->requests();
        // Request, redeem and poll for the pairing, then six calls of the paired client make nine.
        // Entries 0 and 1 are the two that may carry the header, so the loop starts at 2.
        QCOMPARE(log.size(), 9);
        for (qsizetype i = 2; i < log.size(); ++i)
            QVERIFY2(!log[i].appCheckToken(), log[i].rawPath.constData());
    }

    void pairingBody()
    {
        // 40 characters, of which 32 are expected to arrive: the client shortens a device name
        // before sending it.
        const QString name = QString(40, QLatin1Char('n'));
        auto qr = finishCall(
            APIClient::requestPairing(peer->baseUrl(), name, QStringLiteral("Mac14,2"), QStringLiteral("2.3.1")));
        QVERIFY(qr && qr->ok());
        const PeerHttpRequest r = peer->lastRequest();
        QCOMPARE(r.contentType(), std::optional<QByteArray>("application/json"));
        const QJsonObject device = QJsonDocument::fromJson(r.body).object().value("device").toObject();
        QCOMPARE(device.value("kind").toString(), QStringLiteral("desktop_mac"));
        QCOMPARE(device.value("name").toString(), QString(32, QLatin1Char('n')));
        QCOMPARE(device.value("model").toString(), QStringLiteral("Mac14,2"));
        QCOMPARE(device.value("appVersion").toString(), QStringLiteral("2.3.1"));
        QCOMPARE(device.value("locale").toString(), APIClient::currentLocaleIdentifier());
        // The comparison above would also hold if both sides were empty, so the value is checked
        // on its own.
        QVERIFY(!device.value("locale").toString().isEmpty());
    }

    void crashReports_data()
    {
        QTest::addColumn<QList<QByteArray>>("reports");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("accepted");
        QTest::newRow("two") << QList<QByteArray>{"{}", "[]"} << QByteArray(R"({"reports":[{},[]]})") << qint64(2);
        // The blank after the comma must survive. Reports are put into the body byte for byte and
        // are not parsed and written again.
        QTest::newRow("one") << QList<QByteArray>{R"({"id":"c1", "text":"a b"})"}
                             << QByteArray(R"({"reports":[{"id":"c1", "text":"a b"}]})") << qint64(1);
        // No reports still make a complete document with an empty array, and the upload is sent
        // all the same.
        QTest::newRow("none") << QList<QByteArray>{} << QByteArray(R"({"reports":[]})") << qint64(0);
    }

    void crashReports()
    {
        QFETCH(QList<QByteArray>, reports);
        QFETCH(QByteArray, body);
        QFETCH(qint64, accepted);
        QCOMPARE(APIClient::crashReportBody(reports), body);
        auto result = finishCall(client->uploadCrashReports(reports));
        QVERIFY(result && result->ok());
        QCOMPARE(result->value(), accepted);
        QCOMPARE(peer->lastRequest().body, body);
        QCOMPARE(peer->lastRequest().rawPath, QByteArray("/api/v1/crash-reports"));

        // The count must be a whole number that fits a qint64. 1e30 lies far above its maximum of
        // about 9.2e18, -1e30 far below its minimum, and 1.5 is not cut down to 1. A count given
        // as a string, as null, not at all, or in a bare array is refused too.
        for (const QByteArray &bad : {QByteArray(R"({"accepted":"2"})"), QByteArray(R"({"accepted":1e30})"),
                                      QByteArray(R"({"accepted":-1e30})"), QByteArray(R"({"accepted":1.5})"),
                                      QByteArray(R"({"accepted":null})"), QByteArray("{}"), QByteArray("[2]")}) {
            peer->setAnswer("POST", "crash-reports", PeerAnswer::json(200, bad));
            result = finishCall(client->uploadCrashReports(reports));
            QVERIFY2(result && !result->ok(), bad.constData());
            QCOMPARE(result->error().kind(), APIError::Kind::decoding);
        }
    }

    // Ids travel as one path segment, or not at all.
    void idsAsOneSegment_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("rawPath"); // empty: refused
        QTest::newRow("plain") << QString() << QStringLiteral("sig-1") << QByteArray("/api/v1/signals/sig-1");
        // The slashes are encoded, so the dots between them stay part of one segment and cannot
        // lead out of signals.
        QTest::newRow("slash") << QString() << QStringLiteral("a/../b") << QByteArray("/api/v1/signals/a%2F..%2Fb");
        QTest::newRow("query") << QString() << QStringLiteral("a?x=1") << QByteArray("/api/v1/signals/a%3Fx%3D1");
        QTest::newRow("fragment") << QString() << QStringLiteral("a#b") << QByteArray("/api/v1/signals/a%23b");
        // The percent sign itself is encoded, giving 50%252F. Passing the id through as already
        // encoded would turn it into a slash on the other side.
        QTest::newRow("percent") << QString() << QStringLiteral("50%2F") << QByteArray("/api/v1/signals/50%252F");
        QTest::newRow("space and unicode")
            << QString() << QStringLiteral("a b\u00e9") << QByteArray("/api/v1/signals/a%20b%C3%A9");
        QTest::newRow("dots inside") << QString() << QStringLiteral("..a") << QByteArray("/api/v1/signals/..a");
        // Percent-encoding leaves dots as they are, so a segment of just one or two dots would
        // still be read as a step within the path. Such an id is refused, while dots with other
        // text behind them pass.
        QTest::newRow("dot-dot") << QString() << QStringLiteral("..") << QByteArray();
        QTest::newRow("dot") << QString() << QStringLiteral(".") << QByteArray();
        // An empty id would leave the path of the whole collection, so the call is refused rather
        // than sent there.
        QTest::newRow("empty") << QString() << QString() << QByteArray();
        QTest::newRow("base path kept") << QStringLiteral("/svc") << QStringLiteral("x/y")
                                        << QByteArray("/svc/api/v1/signals/x%2Fy");
    }

    void idsAsOneSegment()
    {
        QFETCH(QString, basePath);
        QFETCH(QString, id);
        QFETCH(QByteArray, rawPath);
        OfficePeer::Options options;
        options.basePath = basePath;
        // The base path is fixed when the peer is built, so the one from init() is replaced. The
        // client must be made anew after it, because the old one still points at the former
        // address.
        peer = std::make_unique<OfficePeer>(options);
        makeClient();
        // Answers a PATCH to any endpoint, so that even a wrongly built path gets an answer and
        // shows up in the comparison of paths below.
        peer->setAnswer("PATCH", "*", PeerAnswer::json(404, R"({"error":"not_found"})"));
        auto result = finishCall(client->act(id, QStringLiteral("done")));
        QVERIFY(result && !result->ok());
        if (rawPath.isEmpty()) {
            QCOMPARE(result->error().kind(), APIError::Kind::invalidURL);
            QCOMPARE(result->error().errorDescription(), QStringLiteral("Invalid server URL."));
            QCOMPARE(peer->requestCount(), 0);
            return;
        }
        QCOMPARE(result->error().code(), qint64(404));
        QCOMPARE(peer->requestCount(), 1);
        QCOMPARE(peer->lastRequest().rawPath, rawPath);
        // The question mark in an id must not have started a query.
        QVERIFY(!peer->lastRequest().query.size());
    }

    void basePathKeptForFixedEndpoints_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::newRow("none") << QString();
        QTest::newRow("svc") << QStringLiteral("/svc");
    }

    void basePathKeptForFixedEndpoints()
    {
        QFETCH(QString, basePath);
        OfficePeer::Options options;
        options.basePath = basePath;
        peer = std::make_unique<OfficePeer>(options);
        // A base address with and without a closing slash must give the same path: /svc and /svc/
        // both lead to /svc/api/v1/state, without a double slash.
        for (const QString &suffix : {QString(), QStringLiteral("/")}) {
            QUrl base = peer->baseUrl();
            base.setPath(base.path() + suffix);
            client = std::make_unique<APIClient>(base, QString::fromUtf8(kToken));
            auto result = finishCall(client->fetchState());
            QVERIFY(result && result->ok());
            QCOMPARE(peer->lastRequest().rawPath, basePath.toUtf8() + "/api/v1/state");
        }
        // The query and fragment of the base address are dropped; only its path is carried over.
        QCOMPARE(APIClient::endpointURL(QUrl(QStringLiteral("https://h.example/svc?x=1#f")),
                                        QStringLiteral("members/me/status")),
                 QUrl(QStringLiteral("https://h.example/svc/api/v1/members/me/status")));
        // A claim token is one segment of the poll path.
        auto poll = APIClient::endpointURL(QUrl(QStringLiteral("https://h.example/svc")),
                                           QStringLiteral("pair/request"), QStringLiteral("c/1?"));
        // The form with an id can fail, as a bad id is refused, so it returns a result to check.
        // The form without one can be compared as a URL directly.
        QVERIFY(poll.ok());
        QCOMPARE(poll->toEncoded(), QByteArray("https://h.example/svc/api/v1/pair/request/c%2F1%3F"));
    }

    void redirectsAreNotFollowed_data()
    {
        QTest::addColumn<bool>("crossOrigin");
        QTest::addColumn<int>("status");
        QTest::newRow("other port 302") << true << 302;
        QTest::newRow("other port 307") << true << 307;
        QTest::newRow("other port 308") << true << 308;
        QTest::newRow("same origin 301") << false << 301;
    }

    void redirectsAreNotFollowed()
    {
        QFETCH(bool, crossOrigin);
        QFETCH(int, status);
        OfficePeer second;
        QVERIFY(second.isListening());
        QVERIFY(second.port() != peer->port());
        // The target on the same origin differs from the original only by its query, so following
        // it would show as an extra request to the first peer.
        const QUrl target = crossOrigin ? QUrl(second.baseUrl().toString() + QStringLiteral("/api/v1/state"))
                                        : QUrl(peer->baseUrl().toString() + QStringLiteral("/api/v1/state?again"));
        peer->setAnswer("GET", "state", PeerAnswer::redirect(target, status));
        peer->setAnswer("PATCH", "signals/s1", PeerAnswer::redirect(target, status));
        auto result = finishCall(client->fetchState());
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().kind(), APIError::Kind::badStatus);
        QCOMPARE(result->error().code(), qint64(status));
        // The redirect reaches the caller as an ordinary bad status, with a code made from its
        // number, such as http_302.
        QCOMPARE(result->error().error(), QStringLiteral("http_%1").arg(status));
        auto patched = finishCall(client->act(QStringLiteral("s1"), QStringLiteral("done")));
        QVERIFY(patched && !patched->ok());
        QCOMPARE(patched->error().code(), qint64(status));
        QCOMPARE(second.requestCount(), 0);
        // Stronger than the request count: not even a TLS connection to the target was completed.
        QCOMPARE(second.handshakesCompleted(), 0);
        // One for each call. For the row on the same origin this is the check that matters, since
        // the second peer is not involved there.
        QCOMPARE(peer->requestCount(), 2);
    }

    void resetMidBodyIsTransport()
    {
        PeerAnswer answer = PeerAnswer::json(200, QJsonDocument(OfficePeer::defaultSnapshot()).toJson());
        // The status 200 and part of the body arrive before the connection breaks. The error must
        // name the transport: what was read must not be taken for a whole answer and reported as
        // undecodable.
        answer.resetMidBody = true;
        peer->setAnswer("GET", "state", answer);
        auto result = finishCall(client->fetchState());
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().kind(), APIError::Kind::transport);
        QVERIFY(!result->error().errorDescription().isEmpty());
    }

    // A connection lost before any answer fails the call, and the request
    // is never sent again: it may have reached the service.
    void lostConnectionIsNotResent_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QByteArray>("body"); // empty: none
        QTest::newRow("GET state") << QByteArray("GET") << QStringLiteral("state") << QByteArray();
        QTest::newRow("POST signals") << QByteArray("POST") << QStringLiteral("signals")
                                      << QByteArray(R"({"typeId":"type-1","note":""})");
        QTest::newRow("PATCH signals/s1")
            << QByteArray("PATCH") << QStringLiteral("signals/s1") << QByteArray(R"({"action":"done"})");
        QTest::newRow("POST devices/me/signout")
            << QByteArray("POST") << QStringLiteral("devices/me/signout") << QByteArray();
        QTest::newRow("DELETE devices/me") << QByteArray("DELETE") << QStringLiteral("devices/me") << QByteArray();
    }

    void lostConnectionIsNotResent()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, endpoint);
        QFETCH(QByteArray, body);
        PeerAnswer drop;
        drop.dropUnanswered = true;
        peer->setAnswer(method, endpoint.toUtf8(), drop);
        // One type of result serves all rows, because no answer ever gets as far as decoding. An
        // empty body column is passed as nullopt, which means no body at all.
        auto result = finishCall(client->send<EmptyResponse>(
            method, client->endpointURL(endpoint), body.isEmpty() ? std::nullopt : std::optional(body), false));
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().kind(), APIError::Kind::transport);
        QVERIFY(!result->error().errorDescription().isEmpty());
        // The next call is the second request the service sees.
        peer->clearScripts();
        auto next = finishCall(client->fetchState());
        QVERIFY(next && next->ok());
        const auto log = peer->requests();
        // The dropped request and the one after it. A silent second attempt at the dropped one
        // would make three.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].method, method);
        QCOMPARE(log[1].rawPath, QByteArray("/api/v1/state"));
    }

    // The service gives up on a kept-alive connection just as a request is
    // sent on it, or while it sits idle: the next call still succeeds, sent once.
    void keptAliveConnectionClosedByTheService()
    {
        // From here on a request sent over a connection that was used before is dropped. The
        // sign-out can succeed only if it does not depend on the connection the state call left
        // behind.
        peer->setDropRequestsOnReusedConnections(true);
        auto first = finishCall(client->fetchState());
        QVERIFY(first && first->ok());
        auto second = finishCall(client->signOutDevice());
        QVERIFY2(second && second->ok(), second && !second->ok() ? qPrintable(second->error().errorDescription()) : "");
        peer->closeIdleConnections();
        // The 404 is the service's own answer to an unknown signal, which proves that the request
        // got through after the idle connections were closed.
        auto third = finishCall(client->act(QStringLiteral("missing"), QStringLiteral("done")));
        QVERIFY(third && !third->ok());
        QCOMPARE(third->error().code(), qint64(404));
        const auto log = peer->requests();
        // Three calls, three requests: none of them was sent twice to get around a closed
        // connection.
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[1].rawPath, QByteArray("/api/v1/devices/me/signout"));
        QCOMPARE(log[2].method, QByteArray("PATCH"));
    }

    // How an answer is framed, and the limits on its size. bodyLimit 0:
    // the default limits; code 0: the call succeeds with accepted = 7.
    void answerFraming_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<qint64>("bodyLimit");
        QTest::addColumn<int>("code");
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        // 14 bytes long, the length the headers below announce. The limits of 14 and 13 used with
        // it sit exactly at and one byte under its size.
        const QByteArray doc = R"({"accepted":7})";
        const int tooLarge = TransportError::kAnswerTooLarge;
        const int bad = TransportError::kBadServerResponse;
        QTest::newRow("content length") << ok + "Content-Length: 14\r\n\r\n" + doc << qint64(0) << 0;
        QTest::newRow("repeated equal lengths")
            << ok + "Content-Length: 14\r\nContent-Length: 14\r\n\r\n" + doc << qint64(0) << 0;
        // Chunks of 5 and 9 bytes add up to the 14 of the document. The extension after the first
        // size and the header line after the last chunk must be read past without ending up in the
        // body.
        QTest::newRow("chunked with extension and trailer")
            << ok + "Transfer-Encoding: chunked\r\n\r\n5;x=y\r\n{\"acc\r\n9\r\nepted\":7}\r\n0\r\nX-T: 1\r\n\r\n"
            << qint64(0) << 0;
        // With neither a length nor chunks, the body runs until the peer closes the connection, so
        // here the close means success.
        QTest::newRow("to the end of the connection") << ok + "\r\n" + doc << qint64(0) << 0;
        // A 100 is followed by the real answer on the same connection, so it is skipped. The 101
        // further down is final for this client and is refused.
        QTest::newRow("interim answer first")
            << "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 14\r\n\r\n" + doc << qint64(0) << 0;
        QTest::newRow("body at its limit") << ok + "\r\n" + doc << qint64(14) << 0;

        // 1100 KiB in a single header line, just over the limit of 1024 KiB for the whole head.
        QTest::newRow("head over 1 MiB") << ok + "X-Big: " + QByteArray(1100 * 1024, 'a') + "\r\n\r\n" + doc
                                         << qint64(0) << tooLarge;
        QByteArray manyLines = ok;
        // 120000 lines of 10 bytes make 1200000, above the 1048576 bytes of 1 MiB, although no
        // single line is long.
        for (int i = 0; i < 120000; ++i)
            manyLines += "X-A: bcd\r\n";
        QTest::newRow("many header lines") << manyLines + "\r\n" + doc << qint64(0) << tooLarge;
        // One byte more than 64 MiB, with only a single byte of body sent. The refusal has to come
        // from the announced length, before the body is read.
        QTest::newRow("announced body over 64 MiB")
            << ok + "Content-Length: 67108865\r\n\r\n{" << qint64(0) << tooLarge;
        // Fourteen hex digits still fit into 64 bits, so the size can be read as a number and is
        // refused for being too large, not as malformed.
        QTest::newRow("huge chunk") << ok + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFF\r\n"
                                    << qint64(0) << tooLarge;
        // Neither chunk breaks the limit alone: 10 bytes fit under 13, and the 4 that follow bring
        // the total to 14. The sum has to be checked, not each chunk.
        QTest::newRow("chunks past the limit")
            << ok + "Transfer-Encoding: chunked\r\n\r\nA\r\n{\"accepted\r\n4\r\n\":7}\r\n0\r\n\r\n"
            << qint64(13) << tooLarge;
        QTest::newRow("body to the end past the limit") << ok + "\r\n" + doc << qint64(13) << tooLarge;

        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << qint64(0) << bad;
        QTest::newRow("two-digit status") << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << qint64(0) << bad;
        QTest::newRow("HTTP/2 status line") << QByteArray("HTTP/2 200 OK\r\n\r\n") << qint64(0) << bad;
        // The length line ends in a lone line feed. It must not be accepted as the end of a line,
        // or two readers could see different headers in the same bytes.
        QTest::newRow("bare LF in head") << ok + "Content-Length: 14\n\r\n\r\n" + doc << qint64(0) << bad;
        QTest::newRow("header without name") << ok + ": x\r\n\r\n" + doc << qint64(0) << bad;
        QTest::newRow("folded header") << ok + "X-A: b\r\n c\r\n\r\n" + doc << qint64(0) << bad;
        // A repeated length is accepted while the values agree, as in the row above with equal
        // ones. When they differ, neither is picked.
        QTest::newRow("conflicting lengths")
            << ok + "Content-Length: 14\r\nContent-Length: 15\r\n\r\n" + doc << qint64(0) << bad;
        QTest::newRow("negative length") << ok + "Content-Length: -1\r\n\r\n" + doc << qint64(0) << bad;
        QTest::newRow("gzip coding") << ok + "Transfer-Encoding: gzip\r\n\r\n" + doc << qint64(0) << bad;
        QTest::newRow("bad chunk size") << ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + doc << qint64(0) << bad;
        // After the two bytes of the chunk a CRLF has to follow; the XX in its place makes the
        // framing invalid.
        QTest::newRow("chunk without CRLF") << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}XX0\r\n\r\n"
                                            << qint64(0) << bad;
        QTest::newRow("switching protocols")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\n\r\n") << qint64(0) << bad;
        // 20 bytes are announced and 14 come. The document is complete JSON by itself, but the
        // call must still fail, because the framing says that bytes are missing.
        QTest::newRow("cut short") << ok + "Content-Length: 20\r\n\r\n" + doc << qint64(0)
                                   << int(2) /* remote host closed */;
    }

    void answerFraming()
    {
        QFETCH(QByteArray, raw);
        QFETCH(qint64, bodyLimit);
        QFETCH(int, code);
        const std::optional<ApiResult<qint64>> result = uploadAnswered(raw, bodyLimit).result;
        QVERIFY(result);
        if (code == 0) {
            QVERIFY2(result->ok(), result->ok() ? "" : qPrintable(result->error().errorDescription()));
            QCOMPARE(result->value(), qint64(7));
            return;
        }
        QVERIFY(!result->ok());
        QCOMPARE(result->error().kind(), APIError::Kind::transport);
        QCOMPARE(result->error().transportError().code, code);
        // A refused answer must not lead to another attempt.
        QCOMPARE(peer->requestCount(), 1);
    }

    // Wherever the pieces of a head split it, also inside its closing
    // CRLF CRLF, its end is found once the last piece is there.
    void headEndIsFoundAcrossPieces()
    {
        const QByteArray head = "HTTP/1.1 204 No Content\r\nX-A: b\r\n\r\n";
        const QByteArray stream = head + "{}"; // bytes behind the head
        // The head is 35 bytes and the stream 37, so the pieces run from 1 to 36 bytes. Pieces of
        // 7 end exactly with the head, and one of 36 brings a byte of the following data along.
        for (qsizetype piece = 1; piece < stream.size(); ++piece) {
            // A new reader for each size, because it remembers between reads how far it has
            // looked.
            http::ResponseHeadReader reader;
            QByteArray bytes;
            std::optional<http::ResponseHead> read;
            qsizetype consumed = 0;
            bool malformed = false;
            while (!read && bytes.size() < stream.size()) {
                // The reader is given everything received so far, not just the new piece. mid()
                // gives a shorter last piece when fewer bytes are left.
                bytes += stream.mid(bytes.size(), piece);
                read = reader.read(bytes, &consumed, &malformed);
                QVERIFY(!malformed);
                QCOMPARE(read.has_value(), bytes.size() >= head.size());
            }
            QVERIFY(read);
            // The header is sent as X-A and asked for as x-a, so the lookup has to work across
            // letter case.
            QCOMPARE(read->status, 204);
            QCOMPARE(read->value("x-a"), QByteArray("b"));
            // Counts the closing blank line but nothing after it; whoever reads the body starts at
            // this offset.
            QCOMPARE(consumed, head.size());
        }
    }

    // The end of a head is looked for only in what arrived since the last
    // look: a head in 8-byte pieces costs about what it costs in one.
    void headInSmallPiecesCostsWhatItCostsInOne()
    {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 14\r\n";
        // The growing size goes into each name, so no two padding headers are alike. At a little
        // over 64 KiB the head stays well under the 1 MiB limit.
        while (head.size() < 64 * 1024)
            head += "X-Pad-" + QByteArray::number(head.size()) + ": abcdefghijklmnop\r\n";
        const QByteArray raw = head + "\r\n" + R"({"accepted":7})";
        QList<qint64> searched;
        // 0 leaves the answer in one piece as the yardstick; 8 cuts it into thousands. The order
        // matters, since the results are compared by index.
        for (const int pieceBytes : {0, 8}) {
            const RawAnswerCall call = uploadAnswered(raw, 0, pieceBytes);
            QVERIFY(call.result);
            QVERIFY2(call.result->ok(), call.result->ok() ? "" : qPrintable(call.result->error().errorDescription()));
            QCOMPARE(call.result->value(), qint64(7));
            searched.append(call.headBytesSearched);
        }
        // The whole head must have been looked through at least once. This also rules out the -1
        // of a call whose exchange was never seen finishing, which would make the yardstick
        // worthless.
        QVERIFY(searched[0] >= head.size());
        // Leaves room for some overlap between pieces. Searching from the start for each of some
        // 8192 pieces would touch about 32 KiB on average, roughly 268 million bytes, against a
        // bound of about 135000.
        QVERIFY2(
            searched[1] <= 2 * searched[0] + 4096,
            qPrintable(QStringLiteral("%1 bytes searched in pieces, %2 at once").arg(searched[1]).arg(searched[0])));
    }

    // A body gets the room its announced length needs at once; one whose
    // length is not announced grows no further than the limit.
    void bodyRoomStaysWithinTheLimit_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<qint64>("bodyLimit"); // 0: the default limits
        QTest::addColumn<qint64>("room"); // the body's capacity must be exactly this; -1: at most the limit
        // Builds a JSON document of exactly the given size: the padding is what remains after the
        // opening part and the two closing characters.
        auto document = [](qsizetype size) {
            const QByteArray start = "{\"accepted\":7,\"pad\":\"";
            return start + QByteArray(size - start.size() - 2, 'x') + "\"}";
        };
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        const QByteArray announced = document(700000);
        QTest::newRow("announced length")
            << ok + "Content-Length: 700000\r\n\r\n" + announced << qint64(0) << qint64(700000);
        const QByteArray near = document(990000);
        QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
        // 99 chunks of 10000 bytes, each written with its size in hex, 2710. The min() would
        // shorten the last one if the size did not divide evenly.
        for (qsizetype at = 0; at < near.size(); at += 10000)
            chunked += QByteArray::number(std::min<qsizetype>(10000, near.size() - at), 16) + "\r\n"
                + near.mid(at, 10000) + "\r\n";
        // 990000 bytes under a limit of 1000000. A buffer that simply doubled, say from 524288 to
        // 1048576, would hold the body but exceed the limit.
        QTest::newRow("chunked, near the limit") << chunked + "0\r\n\r\n" << qint64(1000000) << qint64(-1);
        QTest::newRow("to the end, near the limit") << ok + "\r\n" + near << qint64(1000000) << qint64(-1);
    }

    void bodyRoomStaysWithinTheLimit()
    {
        QFETCH(QByteArray, raw);
        QFETCH(qint64, bodyLimit);
        QFETCH(qint64, room);
        const RawAnswerCall call = uploadAnswered(raw, bodyLimit);
        QVERIFY(call.result);
        QVERIFY2(call.result->ok(), call.result->ok() ? "" : qPrintable(call.result->error().errorDescription()));
        QCOMPARE(call.result->value(), qint64(7));
        // An announced length is reserved exactly, with no spare room. Otherwise the final
        // capacity depends on how the pieces arrived, so only the upper bound is checked.
        if (room >= 0)
            QCOMPARE(call.bodyCapacity, room);
        else
            QVERIFY2(call.bodyCapacity <= bodyLimit, qPrintable(QString::number(call.bodyCapacity)));
    }

    // Read in pieces up to the limit, a body's room grows step by step (a
    // few dozen reallocations) and never beyond the limit; the room it grows
    // from and to never hold over 1.5 times the limit together.
    void bodyGrowthStaysWithinOneAndAHalfLimits_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("piece");
        QTest::newRow("64 MiB in 16 KiB reads") << qint64(64) * 1024 * 1024 << qint64(16 * 1024);
        QTest::newRow("64 MiB in 256 KiB reads") << qint64(64) * 1024 * 1024 << qint64(256 * 1024);
        QTest::newRow("1000000 in 7-byte reads") << qint64(1000000) << qint64(7);
        // The smallest case, where rounding shows. Growing from 2 to 3 would hold 5 bytes at once,
        // over 1.5 times the limit, while going from 1 to 3 holds 4 and passes.
        QTest::newRow("limit of 3 in 1-byte reads") << qint64(3) << qint64(1);
    }

    void bodyGrowthStaysWithinOneAndAHalfLimits()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, piece);
        qint64 capacity = 0;
        int steps = 0;
        for (qint64 size = 0; size < limit;) {
            // Mirrors a body read piece by piece, with the last piece cut at the limit. Only the
            // arithmetic is run; no buffer of this size is allocated.
            const qint64 needed = std::min(size + piece, limit);
            const qint64 grown = qbk::detail::HttpExchange::grownBodyCapacity(capacity, needed, limit);
            QVERIFY(grown >= needed);
            QVERIFY(grown <= limit);
            if (grown != capacity) {
                ++steps;
                // While a buffer is moved, the old and the new one exist together. Both sides are
                // doubled to keep 1.5 times the limit in whole numbers.
                QVERIFY2(2 * (capacity + grown) <= 3 * limit,
                         qPrintable(QStringLiteral("%1 to %2").arg(capacity).arg(grown)));
            }
            capacity = grown;
            size = needed;
        }
        // A body that fills the limit ends with exactly that much room.
        QCOMPARE(capacity, limit);
        // 64 MiB in 16 KiB reads are 4096 reads, so growing by just what each read needs would
        // fail here by far.
        QVERIFY2(steps <= 40, qPrintable(QString::number(steps)));
    }

    void refusedConnectionIsTransport()
    {
        // The address is taken while the peer still listens; after the reset nothing answers on
        // that port.
        const QUrl base = peer->baseUrl();
        peer.reset();
        APIClient lost(base, QStringLiteral("t"));
        auto result = finishCall(lost.fetchState());
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().kind(), APIError::Kind::transport);
        QVERIFY(!result->error().errorDescription().isEmpty());
    }

    void stalledRequestTimesOutOnTheClock_data()
    {
        QTest::addColumn<bool>("midBody");
        QTest::newRow("no answer") << false;
        QTest::newRow("half a body") << true;
    }

    void stalledRequestTimesOutOnTheClock()
    {
        QFETCH(bool, midBody);
        ManualClock clock;
        client->setClock(&clock);
        PeerAnswer answer = PeerAnswer::json(200, QJsonDocument(OfficePeer::defaultSnapshot()).toJson());
        (midBody ? answer.stallMidBody : answer.stall) = true;
        peer->setAnswer("GET", "state", answer);
        // Started without waiting, because the test itself has to move the clock while the call is
        // pending. The clock stands still until then, so the call starts at its zero.
        auto out = startCall(client->fetchState());
        QTRY_COMPARE(peer->requestCount(), 1);
        if (midBody) // the half body has been read: activity at the start, not later
            QTRY_COMPARE(bodyBytesRead(), qint64(answer.body.size() / 2));
        // One millisecond short of the limit. The single millisecond added further down must then
        // end the call, which pins the limit from both sides.
        clock.advance(Millis(APIClient::kIdleTimeoutMs - 1));
        // The time limit sleeps until 15 s after the start: nothing ended the call.
        QCOMPARE(clock.nextDue(), Millis(APIClient::kIdleTimeoutMs));
        QCoreApplication::processEvents();
        QVERIFY(!out->has_value());
        clock.advance(Millis(1));
        QTRY_VERIFY(out->has_value());
        QVERIFY(!(*out)->ok());
        QCOMPARE((*out)->error().kind(), APIError::Kind::transport);
        QCOMPARE((*out)->error().transportError().code, TransportError::kTimedOut);
        QCOMPARE((*out)->error().errorDescription(), QStringLiteral("The request timed out."));
    }

    // Time asleep counts towards the limits: a call begun before a suspend
    // is over them within a second of the wake-up, although the monotonic
    // clock stood still meanwhile.
    void suspendCountsTowardsTheLimits_data()
    {
        QTest::addColumn<int>("asleepMs");
        QTest::addColumn<bool>("timedOut");
        // Each row is followed by one second awake. With the idle limit of 15 s the rows come to
        // 16, 15 and 14 s in total: over the limit, exactly on it, and under it.
        QTest::newRow("asleep for the idle limit") << APIClient::kIdleTimeoutMs << true;
        QTest::newRow("asleep, then awake, for the idle limit") << APIClient::kIdleTimeoutMs - 1000 << true;
        QTest::newRow("asleep for less") << APIClient::kIdleTimeoutMs - 2000 << false;
        QTest::newRow("asleep past the whole limit") << APIClient::kRequestTimeoutMs * 10 << true;
    }

    void suspendCountsTowardsTheLimits()
    {
        QFETCH(int, asleepMs);
        QFETCH(bool, timedOut);
        ManualClock clock;
        client->setClock(&clock);
        PeerAnswer answer;
        answer.stall = true;
        peer->setAnswer("GET", "state", answer);
        auto out = startCall(client->fetchState());
        QTRY_COMPARE(peer->requestCount(), 1);
        // Both clocks are noted before the suspend, so the checks after it show that the sleep
        // moves the boot time only. Otherwise the test could pass without having imitated a
        // suspend.
        const Millis monotonic = clock.monotonic();
        const Millis boottime = clock.boottime();
        clock.suspend(Millis(asleepMs));
        QCOMPARE(clock.monotonic(), monotonic);
        QCOMPARE(clock.boottime(), boottime + Millis(asleepMs));
        // The second awake gives the client its chance to notice. During the suspend the monotonic
        // clock did not move, so a wait measured on it alone would still have almost its full time
        // to go.
        clock.advance(Millis(1000));
        QCoreApplication::processEvents(); // a time limit reached has ended the call now
        QCOMPARE(out->has_value(), timedOut);
        if (!timedOut)
            return;
        QCOMPARE((*out)->error().transportError().code, TransportError::kTimedOut);
        QCOMPARE((*out)->error().errorDescription(), QStringLiteral("The request timed out."));
    }

    // An answer that keeps trickling in is never idle, but the whole call
    // still ends after 60 s.
    void slowAnswerEndsAtTheRequestLimit()
    {
        ManualClock clock;
        client->setClock(&clock);
        // Leading blanks are allowed before a JSON value, so the body is valid and the call could
        // succeed if it were given the time. Its length keeps it arriving through all the steps
        // below.
        PeerAnswer answer = PeerAnswer::json(200, QByteArray(4000, ' ') + "{}");
        answer.trickleMs = 5;
        peer->setAnswer("POST", "devices/me/signout", answer);
        auto out = startCall(client->signOutDevice());
        QTRY_COMPARE(peer->requestCount(), 1);
        qint64 read = 0;
        // Five steps of 10 s, each shorter than the idle limit of 15 s. New bytes are awaited
        // before each step, so the idle time begins again at the current clock value.
        for (int i = 0; i < 5; ++i) {
            // More of the body has been read since the last step: activity now.
            QTRY_VERIFY(bodyBytesRead() > read);
            // Noted before the clock moves on, so the next round has to see bytes beyond these.
            read = bodyBytesRead();
            clock.advance(Millis(10000));
        }
        QCoreApplication::processEvents(); // a time limit reached would have ended the call now
        QVERIFY(!out->has_value()); // 50 s in, never idle for 15 s
        clock.advance(Millis(10000));
        QTRY_VERIFY(out->has_value());
        QCOMPARE((*out)->error().transportError().code, TransportError::kTimedOut);
    }

    void finishedCallsLeaveNoSleeper()
    {
        ManualClock clock;
        client->setClock(&clock);
        auto result = finishCall(client->fetchState());
        QVERIFY(result && result->ok());
        clock.advance(Millis(APIClient::kRequestTimeoutMs * 2)); // nothing left to wake
        QCOMPARE(clock.sleeperCount(), 0);
    }

    void clientDeletedDuringCall()
    {
        PeerAnswer answer;
        answer.stall = true;
        peer->setAnswer("GET", "state", answer);
        auto out = startCall(client->fetchState());
        QTRY_COMPARE(peer->requestCount(), 1);
        // The waiting coroutine has to be resumed from within the destructor, as no event loop
        // runs between this line and the check. The result slot is shared, so it outlives the
        // client.
        client.reset();
        QVERIFY(out->has_value()); // at once: the event loop may never turn again
        QCOMPARE((*out)->error().kind(), APIError::Kind::transport);
        QCOMPARE((*out)->error().transportError().code, TransportError::kCancelled);
    }

    void revocationCallbackMayDropTheClient()
    {
        peer->setAnswer("GET", "state", PeerAnswer::json(401, R"({"error":"invalid_token"})"));
        // Ownership leaves the unique_ptr, because the callback below disposes of the client.
        // Leaving it there as well would delete the client twice.
        APIClient *raw = client.release();
        int calls = 0;
        raw->setOnDeviceTokenRevoked([&calls, raw] {
            ++calls;
            // Deferred, since the callback is invoked while the client is still working on the
            // call. The deletion happens once an event loop gets to it.
            raw->deleteLater();
        });
        QPointer<APIClient> guard(raw);
        auto result = finishCall(raw->fetchState());
        // The caller still gets the service's own error and not a cancellation, although the
        // client was marked for deletion before the call returned.
        QVERIFY(result && !result->ok());
        QCOMPARE(result->error().error(), QStringLiteral("invalid_token"));
        QCOMPARE(calls, 1);
        QTRY_VERIFY(!guard);
    }

    void parallelCalls()
    {
        // startCall does not run the event loop, so all three calls are under way before the first
        // answer can be handled. Each slot must then hold the answer to its own request: the
        // state, the 404 for the unknown signal, and the sign-out.
        auto a = startCall(client->fetchState());
        auto b = startCall(client->act(QStringLiteral("missing"), QStringLiteral("done")));
        auto c = startCall(client->signOutDevice());
        QTRY_VERIFY(a->has_value() && b->has_value() && c->has_value());
        QVERIFY((*a)->ok());
        QCOMPARE((*b)->error().code(), qint64(404));
        QVERIFY((*c)->ok());
    }
};

// Runs the tests under a QCoreApplication, which supplies the event handling the sockets and
// timers need without a display. The moc output is included below because the class with Q_OBJECT
// is defined in a source file.
QTEST_GUILESS_MAIN(TstApiClient)
#include "tst_api_client.moc"
