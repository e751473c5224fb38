// The loopback office service's own behaviour, which the store tests rely on.
#include "call_helpers.h"
#include "demo_office.h"
#include "office_peer.h"
#include "request_rules.h"

#include "server/api_client.h"
#include "server/app_check.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSslSocket>
#include <QtTest/QtTest>

using namespace qbk;
using namespace qbk::test;

namespace {

// A device description that passes every rule. requestRules_data() makes its broken variants by
// replacing exact pieces of this text, such as "\"model\":\"m\"," with its comma. If a value
// changes here and not there, the replacement finds nothing and the row silently tests a valid
// body.
const QByteArray kDevice
    = "{\"kind\":\"desktop_mac\",\"name\":\"Front desk\",\"model\":\"m\",\"appVersion\":\"1\",\"locale\":\"en-US\"}";

// The code is pasted in without JSON escaping, so it must not contain quotes or backslashes.
QByteArray redeemBody(const QByteArray &code) { return "{\"code\":\"" + code + "\",\"device\":" + kDevice + "}"; }

} // namespace

// Most tests start their own peer on the loopback interface, call it through a real APIClient over
// TLS, and then look at both ends: what the client decoded and what the peer recorded or
// announced. State such as pairing approval, the snapshot and scripted answers lives in the peer,
// so it has to be set before the call that depends on it. requestRules() needs no peer, since it
// hands requests built by hand straight to the rule checker. The peers share only the trusted root
// certificate, which is installed once before the first test.
class TstOfficePeer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The peers present certificates from the shared test authority, which the system does not
    // know. The client has to trust its root before the first connection.
    void initTestCase() { ServerTrust::setCaCertificates({TestCertificates::shared().root()}); }

    void pairingBySetupCode()
    {
        OfficePeer peer;
        // Called on the class, not on an object: at this stage there is no token and no client
        // yet.
        auto qr = finishCall(APIClient::requestPairing(peer.baseUrl(), QStringLiteral("Desk"), QStringLiteral("m"),
                                                       QStringLiteral("1")));
        QVERIFY(qr && qr->ok());
        // Comparing with an engaged optional also proves that a claim token came back, which the
        // dereference below relies on.
        QCOMPARE(qr->value().claimToken, std::optional<QString>(peer.lastClaimToken()));
        QVERIFY(qr->value().qrPng.contains(QStringLiteral("base64,")));
        APIClient tokenless(peer.baseUrl(), std::nullopt);
        const QUrl poll = tokenless.endpointURL(QStringLiteral("pair/request"), *qr->value().claimToken).value();
        auto pending = finishCall(tokenless.send<PairRequestPoll>("GET", poll, std::nullopt, false));
        QVERIFY(pending && pending->ok());
        // Waiting for approval is a successful answer without a response in it, not an error. An
        // unknown claim token, tried at the end, gives a 404 instead.
        QVERIFY(!pending->value().approvedResponse());
        peer.approvePairingRequests(true);
        // The same URL is polled again. Only the peer's state changed in between, so the approval
        // must be what fills in the response.
        auto approved = finishCall(tokenless.send<PairRequestPoll>("GET", poll, std::nullopt, false));
        QVERIFY(approved && approved->ok());
        const auto response = approved->value().approvedResponse();
        QVERIFY(response);
        QCOMPARE(response->deviceToken.toUtf8(), OfficePeer::defaultToken());
        // The role a peer hands out when setPairingRole() was not called. The demo test below asks
        // for "member" instead.
        QCOMPARE(response->role, DeviceRole::room);
        auto unknown = finishCall(tokenless.send<PairRequestPoll>(
            "GET", tokenless.endpointURL(QStringLiteral("pair/request"), QStringLiteral("nope")).value(), std::nullopt,
            false));
        QVERIFY(unknown && !unknown->ok());
        QCOMPARE(unknown->error().code(), qint64(404));
    }

    // The demo pairs as Dr. Ada Reyes's computer, and the client reads the
    // answer as a member computer of that member.
    void demoOfficePairsAsItsMember()
    {
        OfficePeer peer;
        peer.setSnapshot(demoSnapshot());
        peer.setPairingRole(QStringLiteral("member"));
        APIClient tokenless(peer.baseUrl(), std::nullopt);
        // A new peer accepts ABCD-1234 without setPairingCode(). redeemAndTokens() shows the same
        // code being refused once another one is set.
        auto redeemed = finishCall(tokenless.send<PairRedeemResponse>(
            "POST", tokenless.endpointURL(QStringLiteral("pair/redeem")), redeemBody("ABCD-1234"), true));
        QVERIFY(redeemed && redeemed->ok());
        QCOMPARE(redeemed->value().role, DeviceRole::member);
        // The member is optional in the answer, so its presence is checked before it is
        // dereferenced.
        QVERIFY(redeemed->value().member);
        QCOMPARE(redeemed->value().member->name, QStringLiteral("Dr. Ada Reyes"));
        QCOMPARE(redeemed->value().device.memberId, std::optional<QString>(QStringLiteral("member-1")));
        QCOMPARE(redeemed->value().office.name, QStringLiteral("Maple Street Dental"));
    }

    void demoConsole_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reply"); // its start
        QTest::addColumn<QJsonObject>("signal"); // the fields of the new signal; empty: none made
        // Every expected signal has a room and a type. Only the recipient field varies, so its
        // name is passed in as well as its value.
        auto fields = [](const char *room, const char *type, const char *key, const char *value) {
            return QJsonObject{{"roomId", room}, {"typeId", type}, {key, value}};
        };
        // Each word maps to an identifier: 2 to "room-2", "seated" to "type-1" and "ada" to
        // "member-1".
        QTest::newRow("to a member") << "signal 2 seated ada" << "sent signal-"
                                     << fields("room-2", "type-1", "providerId", "member-1");
        // Extra spaces before, between and after the words do not matter, and a signal without a
        // recipient goes to "member-1".
        QTest::newRow("default recipient") << "  signal   3 ready " << "sent signal-"
                                           << fields("room-3", "type-2", "providerId", "member-1");
        // "assistant" names a department, so the signal carries toDepartment and the row expects
        // that field in place of providerId.
        QTest::newRow("to a department") << "signal 4 urgent assistant" << "sent signal-"
                                         << fields("room-4", "type-4", "toDepartment", "assistant");
        QTest::newRow("room out of range") << "signal 6 seated ada" << "no room 6" << QJsonObject();
        // A word that is not a number is read as room 0, which fails the range check. That is why
        // the reply speaks of "room 0" and not of "two".
        QTest::newRow("room not a number") << "signal two seated" << "no room 0" << QJsonObject();
        QTest::newRow("unknown type") << "signal 2 nap" << "no signal type \"nap\"" << QJsonObject();
        QTest::newRow("unknown person") << "signal 2 seated bob" << "nobody called \"bob\"" << QJsonObject();
        QTest::newRow("too many words") << "signal 2 seated ada now" << "unknown command" << QJsonObject();
        QTest::newRow("unknown verb") << "rm -rf /" << "unknown command" << QJsonObject();
        QTest::newRow("help") << "help" << "Commands:" << QJsonObject();
        // A command that succeeds without making a signal, so the empty object does not only mark
        // failures.
        QTest::newRow("approve") << "approve" << "Setup QR codes are approved" << QJsonObject();
    }

    void demoConsole()
    {
        QFETCH(QString, line);
        QFETCH(QString, reply);
        QFETCH(QJsonObject, signal);
        OfficePeer peer;
        peer.setSnapshot(demoSnapshot());
        QList<QJsonObject> announced;
        // Connected before the command runs, so that the event it causes is not missed. Other
        // event types are ignored.
        connect(&peer, &OfficePeer::officeEvent, &peer, [&announced](const QString &type, const QJsonObject &data) {
            if (type == QLatin1String("signal.created"))
                announced.append(data);
        });
        DemoConsole console(&peer);
        bool quit = false;
        const QString answer = console.run(line, &quit);
        // Only the start is compared because the reply goes on with details such as the new
        // signal's id, which the row cannot know. The id is checked further down.
        QVERIFY2(answer.startsWith(reply), qPrintable(answer));
        QVERIFY(answer.endsWith(QLatin1Char('\n')));
        QVERIFY(!quit);
        const QJsonArray signals = peer.snapshot().value("signals").toArray();
        // An empty object in the row means that nothing may be made. This relies on the demo
        // snapshot starting without signals, as does the expected size of 1 below.
        if (signal.isEmpty()) {
            QVERIFY(signals.isEmpty());
            QVERIFY(announced.isEmpty());
            return;
        }
        QCOMPARE(signals.size(), 1);
        QCOMPARE(announced.size(), 1);
        const QJsonObject made = signals.first().toObject();
        // The event has to carry the whole signal exactly as it was stored, not a shortened form.
        QCOMPARE(made, announced.first());
        QVERIFY(answer.contains(made.value("id").toString()));
        QCOMPARE(made.value("status").toString(), QStringLiteral("waiting"));
        // Only the fields named in the row are compared. The others, such as the id, are free to
        // differ.
        for (auto it = signal.constBegin(); it != signal.constEnd(); ++it)
            QCOMPARE(made.value(it.key()), it.value());
        QVERIFY(console.run(QStringLiteral("list")).contains(made.value("id").toString()));
        // The console does not end anything itself: it sets the flag and still returns some text,
        // and acting on the flag is up to the caller.
        QVERIFY(console.run(QStringLiteral("quit"), &quit).size() > 0);
        QVERIFY(quit);
    }

    void redeemAndTokens()
    {
        OfficePeer peer;
        peer.setPairingCode(QStringLiteral("WXYZ-0001"));
        APIClient tokenless(peer.baseUrl(), std::nullopt);
        const QUrl redeem = tokenless.endpointURL(QStringLiteral("pair/redeem"));
        // The wrong code goes first, which also shows that a refused attempt does not use up the
        // right code.
        auto wrong = finishCall(tokenless.send<PairRedeemResponse>("POST", redeem, redeemBody("ABCD-1234"), true));
        QVERIFY(wrong && !wrong->ok());
        QCOMPARE(wrong->error().error(), QStringLiteral("invalid_code"));
        auto right = finishCall(tokenless.send<PairRedeemResponse>("POST", redeem, redeemBody("WXYZ-0001"), true));
        QVERIFY(right && right->ok());

        // This client does send a token, but one the peer never issued. The refusal is therefore
        // "invalid_token", which is a different error from a bad pairing code.
        APIClient stranger(peer.baseUrl(), QStringLiteral("someone-else"));
        auto refused = finishCall(stranger.fetchState());
        QVERIFY(refused && !refused->ok());
        QCOMPARE(refused->error().error(), QStringLiteral("invalid_token"));

        // From here on the token from the redeem answer is used, so the test covers the whole life
        // of a token: issued, accepted and revoked.
        APIClient session(peer.baseUrl(), right->value().deviceToken);
        QVERIFY(finishCall(session.fetchState())->ok());
        QVERIFY(finishCall(session.deleteThisDevice())->ok());
        // A deleted device's token is revoked.
        QCOMPARE(finishCall(session.fetchState())->error().code(), qint64(401));
    }

    void officeStateFollowsTheCalls()
    {
        OfficePeer peer;
        // QJsonObject hands out copies, so the changed device has to be put back into the
        // snapshot, and the snapshot into the peer, for the sign-in to have an effect.
        QJsonObject snapshot = OfficePeer::defaultSnapshot();
        QJsonObject device = snapshot.value("device").toObject();
        device.insert("signedInMemberId", "member-2");
        snapshot.insert("device", device);
        peer.setSnapshot(snapshot);
        QList<QString> events;
        // Records the event names in order. The comparison below is exact, so an additional event
        // anywhere in this test would fail it.
        connect(&peer, &OfficePeer::officeEvent, this,
                [&events](const QString &type, const QJsonObject &) { events.append(type); });
        APIClient client(peer.baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
        // The body names neither a room nor a requester. The peer fills in "room-1", and takes
        // "member-2" from the sign-in set up above.
        auto created = finishCall(
            client.send<Signal>("POST", client.endpointURL(QStringLiteral("signals")),
                                QByteArray(R"({"typeId":"type-1","note":"hi","providerId":"member-1"})"), false));
        QVERIFY(created && created->ok());
        QCOMPARE(created->value().requesterId, std::optional<QString>(QStringLiteral("member-2")));
        QCOMPARE(created->value().roomId, QStringLiteral("room-1"));
        QVERIFY(finishCall(client.act(created->value().id, QStringLiteral("done")))->ok());
        // Clearing a signal twice is refused, and the refusal announces nothing: the list of
        // events below holds a single "signal.updated".
        auto again = finishCall(client.act(created->value().id, QStringLiteral("done")));
        QCOMPARE(again->error().error(), QStringLiteral("already_cleared"));
        QVERIFY(finishCall(client.setMyStatus(MemberStatus::busy))->ok());
        QVERIFY(finishCall(client.signOutDevice())->ok());
        auto state = finishCall(client.fetchState());
        QVERIFY(state && state->ok());
        // A cleared signal stays in the state with the status "done"; it is not removed.
        QCOMPARE(state->value().signals.size(), 1);
        QCOMPARE(state->value().signals.first().status, QStringLiteral("done"));
        QVERIFY(!state->value().device.signedInMemberId);
        // One event for each change that succeeded: create, done, status and sign-out. Fetching
        // the state in between adds none.
        QCOMPARE(events,
                 (QList<QString>{QStringLiteral("signal.created"), QStringLiteral("signal.updated"),
                                 QStringLiteral("member.updated"), QStringLiteral("session.ended")}));
        // The call's result is the number of reports, here three for the three sent.
        QCOMPARE(finishCall(client.uploadCrashReports({"{}", "{}", "{}"}))->value(), qint64(3));
        auto qr = finishCall(client.send<QrTokenResponse>(
            "POST", client.endpointURL(QStringLiteral("devices/me/signin-qr")), std::nullopt, false));
        QVERIFY(qr && qr->ok());
    }

    void scriptedAnswersComeInOrder()
    {
        OfficePeer peer;
        APIClient client(peer.baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
        // A set answer stays in force until it is cleared, while a queued one is used once and
        // goes first, although it was added later. So the calls see 500, then 503 with
        // "maintenance", and after clearAnswer() the ordinary state again.
        peer.setAnswer("GET", "state", PeerAnswer::json(503, R"({"error":"maintenance"})"));
        peer.queueAnswer("GET", "state", PeerAnswer::json(500, {}));
        QCOMPARE(finishCall(client.fetchState())->error().code(), qint64(500));
        QCOMPARE(finishCall(client.fetchState())->error().error(), QStringLiteral("maintenance"));
        peer.clearAnswer("GET", "state");
        QVERIFY(finishCall(client.fetchState())->ok());
    }

    void socketUpgradeHook()
    {
        OfficePeer::Options options;
        // A base path goes in front of the API path, so the request line further down has to start
        // with /svc.
        options.basePath = QStringLiteral("/svc");
        OfficePeer peer(options);
        // A bare TLS socket, because the test has to decide exactly which bytes go out, including
        // some after the end of the headers.
        QSslSocket client;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // This socket does not go through APIClient, so it needs the peer's certificates in its
        // own configuration.
        tls.setCaCertificates(peer.caCertificates());
        client.setSslConfiguration(tls);
        // "EXTRA" follows the blank line that ends the headers, like a client that starts talking
        // before the upgrade is answered. Those bytes must not get lost in the handover.
        const QByteArray upgrade = "GET /svc/api/v1/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                   "Connection: Upgrade\r\nAuthorization: Bearer t\r\n\r\nEXTRA";
        // Without a handler: 404.
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), peer.port());
        QTRY_VERIFY(client.isEncrypted());
        client.write(upgrade);
        QTRY_VERIFY(client.bytesAvailable() > 0);
        QVERIFY(client.readAll().startsWith("HTTP/1.1 404"));
        client.disconnectFromHost();

        // The handler becomes the owner of the socket it is given. Here that is this pointer,
        // which deletes the socket when the test ends.
        std::unique_ptr<QSslSocket> handedOver;
        QByteArray raw;
        // A failing QCOMPARE in here returns from the lambda only. The pointer then stays null, so
        // the wait for it below fails too.
        peer.setUpgradeHandler([&](QSslSocket *socket, const PeerHttpRequest &request, const QByteArray &bytes) {
            QCOMPARE(request.authorization(), std::optional<QByteArray>("Bearer t"));
            handedOver.reset(socket);
            raw = bytes;
        });
        // The first connection was answered with 404 and closed, so the handler is tried on a
        // fresh one.
        QSslSocket second;
        second.setSslConfiguration(tls);
        second.connectToHostEncrypted(QStringLiteral("127.0.0.1"), peer.port());
        QTRY_VERIFY(second.isEncrypted());
        second.write(upgrade);
        QTRY_VERIFY(handedOver != nullptr);
        // The handler gets every byte read so far, from the request line to the early "EXTRA", and
        // not just what came after the headers.
        QVERIFY(raw.startsWith("GET /svc/api/v1/ws HTTP/1.1"));
        QVERIFY(raw.endsWith("EXTRA"));
        // With a parent left in place the socket would have two owners, and either could delete it
        // behind the other's back.
        QVERIFY(!handedOver->parent());
        // The peer no longer reads it: what follows is the handler's.
        second.write("more");
        QTRY_VERIFY(handedOver->bytesAvailable() >= 4);
        QCOMPARE(handedOver->readAll(), QByteArray("more"));
        // Both upgrade requests count, the one answered with 404 as well. The "more" sent after
        // the handover does not.
        QCOMPARE(peer.requestCount(), 2);
    }

    // What the service would refuse, rule by rule. `headers` is a list of
    // "Name: value" lines; `violation` the expected first line after the
    // request's name, empty when the request is fine.
    void requestRules_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("endpoint");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("violation");
        const QByteArray bearer = "Authorization: Bearer t";
        const QByteArray json = "Content-Type: application/json";
        const QByteArray appCheck = "X-QBK-AppCheck-Token: s";
        using L = QList<QByteArray>;
        const QByteArray pair = R"({"device":)" + kDevice + "}";
        QTest::newRow("state") << QByteArray("GET") << QByteArray("state") << L{bearer} << QByteArray() << QString();
        QTest::newRow("state without token")
            << QByteArray("GET") << QByteArray("state") << L{} << QByteArray() << QStringLiteral("no bearer token");
        // A header with another scheme is treated like a missing one, hence the same text as in
        // the row above.
        QTest::newRow("state, Basic credentials")
            << QByteArray("GET") << QByteArray("state") << L{"Authorization: Basic dDp0"} << QByteArray()
            << QStringLiteral("no bearer token");
        QTest::newRow("state with Content-Type") << QByteArray("GET") << QByteArray("state") << L{bearer, json}
                                                 << QByteArray() << QStringLiteral("Content-Type without a body");
        QTest::newRow("state with App Check")
            << QByteArray("GET") << QByteArray("state") << L{bearer, appCheck} << QByteArray()
            << QStringLiteral("App Check header outside pair/request and pair/redeem");
        QTest::newRow("signout with a body")
            << QByteArray("POST") << QByteArray("devices/me/signout") << L{bearer, json} << QByteArray("{}")
            << QStringLiteral("a body on a call that sends none");
        QTest::newRow("pair request") << QByteArray("POST") << QByteArray("pair/request") << L{json, appCheck} << pair
                                      << QString();
        // The App Check header is allowed on this call but not required: this row and the one
        // before it are both fine.
        QTest::newRow("pair request without App Check")
            << QByteArray("POST") << QByteArray("pair/request") << L{json} << pair << QString();
        QTest::newRow("pair request with a token")
            << QByteArray("POST") << QByteArray("pair/request") << L{bearer, json} << pair
            << QStringLiteral("Authorization on a token-less pairing call");
        QTest::newRow("poll with a token")
            << QByteArray("GET") << QByteArray("pair/request/c1") << L{bearer} << QByteArray()
            << QStringLiteral("Authorization on a token-less pairing call");
        // The poll's path also begins with pair/request, but it is a call of its own and may not
        // carry the App Check header.
        QTest::newRow("poll with App Check")
            << QByteArray("GET") << QByteArray("pair/request/c1") << L{appCheck} << QByteArray()
            << QStringLiteral("App Check header outside pair/request and pair/redeem");
        QTest::newRow("body without Content-Type") << QByteArray("POST") << QByteArray("pair/request") << L{} << pair
                                                   << QStringLiteral("a body without Content-Type application/json");
        QTest::newRow("body with another Content-Type")
            << QByteArray("POST") << QByteArray("pair/request") << L{"Content-Type: text/plain"} << pair
            << QStringLiteral("a body without Content-Type application/json");
        // QByteArray::replace() edits in place, so each row works on a temporary copy and leaves
        // the shared body as it is.
        QTest::newRow("device kind") << QByteArray("POST") << QByteArray("pair/request") << L{json}
                                     << QByteArray(pair).replace("desktop_mac", "desktop_win")
                                     << QStringLiteral("device: kind is not \"desktop_mac\"");
        // One more than the limit of 32.
        QTest::newRow("device name of 33 scalars") << QByteArray("POST") << QByteArray("pair/request") << L{json}
                                                   << QByteArray(pair).replace("Front desk", QByteArray(33, 'n'))
                                                   << QStringLiteral("device: name is longer than 32 scalars");
        // 32 scalars of four UTF-8 bytes each (64 UTF-16 units) are within the clamp.
        QByteArray emoji;
        for (int i = 0; i < 32; ++i)
            emoji += "\xf0\x9f\x98\x80";
        QTest::newRow("device name of 32 emoji") << QByteArray("POST") << QByteArray("pair/request") << L{json}
                                                 << QByteArray(pair).replace("Front desk", emoji) << QString();
        // A null is reported as a value of the wrong kind, and the next row shows that leaving a
        // member out gives a different message. The prefix "device:" or "body:" tells which object
        // is at fault.
        QTest::newRow("locale null") << QByteArray("POST") << QByteArray("pair/request") << L{json}
                                     << QByteArray(pair).replace("\"en-US\"", "null")
                                     << QStringLiteral("device: \"locale\" is null, a value of the wrong kind");
        QTest::newRow("model missing") << QByteArray("POST") << QByteArray("pair/request") << L{json}
                                       << QByteArray(pair).replace("\"model\":\"m\",", "")
                                       << QStringLiteral("device: \"model\" is missing");
        QTest::newRow("unknown member") << QByteArray("POST") << QByteArray("pair/request") << L{json}
                                        << QByteArray(R"({"extra":1,"device":)" + kDevice + "}")
                                        << QStringLiteral("body: unknown member \"extra\"");
        QTest::newRow("not JSON") << QByteArray("POST") << QByteArray("pair/request") << L{json} << QByteArray("{")
                                  << QStringLiteral("the body is not a JSON object");
        QTest::newRow("redeem") << QByteArray("POST") << QByteArray("pair/redeem") << L{json, appCheck}
                                << redeemBody("AB12-CD34") << QString();
        QTest::newRow("redeem, short code")
            << QByteArray("POST") << QByteArray("pair/redeem") << L{json} << redeemBody("ABC-1234")
            << QStringLiteral("code is not of the form XXXX-XXXX");
        // Nine characters, the same length as XXXX-XXXX, so a check of the length alone would let
        // it through.
        QTest::newRow("redeem, code without hyphen")
            << QByteArray("POST") << QByteArray("pair/redeem") << L{json} << redeemBody("ABCD12345")
            << QStringLiteral("code is not of the form XXXX-XXXX");
        // The right length with the hyphen in place: only the space at the end is wrong.
        QTest::newRow("redeem, code with a space")
            << QByteArray("POST") << QByteArray("pair/redeem") << L{json} << redeemBody("ABCD-123 ")
            << QStringLiteral("code is not of the form XXXX-XXXX");
        // The shortest valid signal. Room and recipient may be left out and the note may be empty,
        // but it has to be there, as the row without one shows.
        QTest::newRow("signal") << QByteArray("POST") << QByteArray("signals") << L{bearer, json}
                                << QByteArray(R"({"typeId":"t","note":""})") << QString();
        // Several ids in providerIds are still one kind of recipient. What is refused further down
        // is mixing two kinds.
        QTest::newRow("signal to two") << QByteArray("POST") << QByteArray("signals") << L{bearer, json}
                                       << QByteArray(
                                              R"({"roomId":"r","providerIds":["a","b"],"typeId":"t","note":"n"})")
                                       << QString();
        QTest::newRow("signal without note")
            << QByteArray("POST") << QByteArray("signals") << L{bearer, json} << QByteArray(R"({"typeId":"t"})")
            << QStringLiteral("body: \"note\" is missing");
        QTest::newRow("signal, two recipient kinds")
            << QByteArray("POST") << QByteArray("signals") << L{bearer, json}
            << QByteArray(R"({"providerId":"a","toDepartment":"d","typeId":"t","note":""})")
            << QStringLiteral("more than one kind of recipient");
        // The elements are checked too: an array is not enough if it holds a number.
        QTest::newRow("signal, provider ids not strings")
            << QByteArray("POST") << QByteArray("signals") << L{bearer, json}
            << QByteArray(R"({"providerIds":[1],"typeId":"t","note":""})")
            << QStringLiteral("body: \"providerIds\" is a value of the wrong kind");
        // An optional member has to be left out when there is no value. Sending it as null is a
        // violation.
        QTest::newRow("signal, room null") << QByteArray("POST") << QByteArray("signals") << L{bearer, json}
                                           << QByteArray(R"({"roomId":null,"typeId":"t","note":""})")
                                           << QStringLiteral("body: \"roomId\" is null, a value of the wrong kind");
        // One more than the limit of 200.
        QTest::newRow("signal, note of 201 scalars")
            << QByteArray("POST") << QByteArray("signals") << L{bearer, json}
            << QByteArray("{\"typeId\":\"t\",\"note\":\"" + QByteArray(201, 'x') + "\"}")
            << QStringLiteral("note is longer than 200 scalars");
        QTest::newRow("action") << QByteArray("PATCH") << QByteArray("signals/s1") << L{bearer, json}
                                << QByteArray(R"({"action":"done"})") << QString();
        // The comparison is case-sensitive: "Done" is refused although "done" is accepted.
        QTest::newRow("unknown action") << QByteArray("PATCH") << QByteArray("signals/s1") << L{bearer, json}
                                        << QByteArray(R"({"action":"Done"})")
                                        << QStringLiteral("action \"Done\" is not acknowledge, done or cancel");
        QTest::newRow("status") << QByteArray("POST") << QByteArray("members/me/status") << L{bearer, json}
                                << QByteArray(R"({"status":"dnd"})") << QString();
        QTest::newRow("status with more")
            << QByteArray("POST") << QByteArray("members/me/status") << L{bearer, json}
            << QByteArray(R"({"status":"dnd","until":"x"})") << QStringLiteral("body: unknown member \"until\"");
        // Only the outer form is checked. The reports themselves can be any JSON, here an object
        // and an array.
        QTest::newRow("crash reports") << QByteArray("POST") << QByteArray("crash-reports") << L{bearer, json}
                                       << QByteArray(R"({"reports":[{},[]]})") << QString();
        QTest::newRow("crash reports, no array")
            << QByteArray("POST") << QByteArray("crash-reports") << L{bearer, json} << QByteArray(R"({"reports":{}})")
            << QStringLiteral("the body is not {\"reports\":[...]}");
        // An endpoint without rules gives no violation, not even for the missing token.
        QTest::newRow("unknown endpoint")
            << QByteArray("GET") << QByteArray("nothing") << L{} << QByteArray() << QString();
    }

    void requestRules()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, endpoint);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QByteArray, body);
        QFETCH(QString, violation);
        PeerHttpRequest request;
        request.method = method;
        // Both paths get the same text, as the endpoints in the rows contain nothing that needs
        // decoding.
        request.rawPath = "/api/v1/" + endpoint;
        request.path = request.rawPath;
        request.body = body;
        for (const QByteArray &line : headers) {
            const qsizetype colon = line.indexOf(':');
            // Skips the colon and exactly one space, so each header in the rows has to be written
            // that way. In "Authorization: Bearer t" the colon is at 13 and the value starts at
            // 15.
            request.headers.append({line.left(colon), line.mid(colon + 2)});
        }
        const QStringList found = requestViolations(request, endpoint);
        if (violation.isEmpty()) {
            // Compared with an empty list, not tested with isEmpty(), so that a failure shows what
            // was found.
            QCOMPARE(found, QStringList());
            return;
        }
        QVERIFY(!found.isEmpty());
        // Only the first violation is compared, and a request may have more. A full text reads
        // "GET /api/v1/state: no bearer token".
        QCOMPARE(found.first(), QString::fromLatin1(method + " /api/v1/" + endpoint + ": ") + violation);
    }

    // A broken request is logged, answered as usual, and taken by the test
    // that expects it.
    void violationsAreLogged()
    {
        OfficePeer peer;
        APIClient client(peer.baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
        auto bad = finishCall(client.send<Signal>("POST", client.endpointURL(QStringLiteral("signals")),
                                                  QByteArray(R"({"typeId":"type-1"})"), false));
        // Only that the call finished matters here; whether the peer accepted it is left open.
        QVERIFY(bad);
        QCOMPARE(peer.violations(), QStringList{QStringLiteral("POST /api/v1/signals: body: \"note\" is missing")});
        // violations() only looks, while takeViolations() hands the list over and empties it, as
        // the next check shows.
        QCOMPARE(peer.takeViolations().size(), 1);
        QVERIFY(peer.violations().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstOfficePeer)
#include "tst_office_peer.moc"
