// The loopback office service's own behaviour, which the store tests rely on.
#include "call_helpers.h"
#include "office_peer.h"

#include "server/api_client.h"
#include "server/app_check.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSslSocket>
#include <QtTest/QtTest>

using namespace qbk;
using namespace qbk::test;

class TstOfficePeer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ServerTrust::setCaCertificates({TestCertificates::shared().root()}); }

    void pairingBySetupCode()
    {
        OfficePeer peer;
        auto qr = finishCall(APIClient::requestPairing(peer.baseUrl(), QStringLiteral("Desk"), QStringLiteral("m"),
                                                       QStringLiteral("1")));
        QVERIFY(qr && qr->ok());
        QCOMPARE(qr->value().claimToken, std::optional<QString>(peer.lastClaimToken()));
        QVERIFY(qr->value().qrPng.contains(QStringLiteral("base64,")));
        APIClient tokenless(peer.baseUrl(), std::nullopt);
        const QUrl poll = tokenless.endpointURL(QStringLiteral("pair/request"), *qr->value().claimToken).value();
        auto pending = finishCall(tokenless.send<PairRequestPoll>("GET", poll, std::nullopt, false));
        QVERIFY(pending && pending->ok());
        QVERIFY(!pending->value().approvedResponse());
        peer.approvePairingRequests(true);
        auto approved = finishCall(tokenless.send<PairRequestPoll>("GET", poll, std::nullopt, false));
        QVERIFY(approved && approved->ok());
        const auto response = approved->value().approvedResponse();
        QVERIFY(response);
        QCOMPARE(response->deviceToken.toUtf8(), OfficePeer::defaultToken());
        QCOMPARE(response->role, DeviceRole::room);
        auto unknown = finishCall(tokenless.send<PairRequestPoll>(
            "GET", tokenless.endpointURL(QStringLiteral("pair/request"), QStringLiteral("nope")).value(), std::nullopt,
            false));
        QVERIFY(unknown && !unknown->ok());
        QCOMPARE(unknown->error().code(), qint64(404));
    }

    void redeemAndTokens()
    {
        OfficePeer peer;
        peer.setPairingCode(QStringLiteral("WXYZ-0001"));
        APIClient tokenless(peer.baseUrl(), std::nullopt);
        const QUrl redeem = tokenless.endpointURL(QStringLiteral("pair/redeem"));
        auto wrong = finishCall(
            tokenless.send<PairRedeemResponse>("POST", redeem, QByteArray(R"({"code":"ABCD-1234"})"), true));
        QVERIFY(wrong && !wrong->ok());
        QCOMPARE(wrong->error().error(), QStringLiteral("invalid_code"));
        auto right = finishCall(
            tokenless.send<PairRedeemResponse>("POST", redeem, QByteArray(R"({"code":"WXYZ-0001"})"), true));
        QVERIFY(right && right->ok());

        APIClient stranger(peer.baseUrl(), QStringLiteral("someone-else"));
        auto refused = finishCall(stranger.fetchState());
        QVERIFY(refused && !refused->ok());
        QCOMPARE(refused->error().error(), QStringLiteral("invalid_token"));

        APIClient session(peer.baseUrl(), right->value().deviceToken);
        QVERIFY(finishCall(session.fetchState())->ok());
        QVERIFY(finishCall(session.deleteThisDevice())->ok());
        // A deleted device's token is revoked.
        QCOMPARE(finishCall(session.fetchState())->error().code(), qint64(401));
    }

    void officeStateFollowsTheCalls()
    {
        OfficePeer peer;
        QJsonObject snapshot = OfficePeer::defaultSnapshot();
        QJsonObject device = snapshot.value("device").toObject();
        device.insert("signedInMemberId", "member-2");
        snapshot.insert("device", device);
        peer.setSnapshot(snapshot);
        QList<QString> events;
        connect(&peer, &OfficePeer::officeEvent, this,
                [&events](const QString &type, const QJsonObject &) { events.append(type); });
        APIClient client(peer.baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
        auto created = finishCall(
            client.send<Signal>("POST", client.endpointURL(QStringLiteral("signals")),
                                QByteArray(R"({"typeId":"type-1","note":"hi","providerId":"member-1"})"), false));
        QVERIFY(created && created->ok());
        QCOMPARE(created->value().requesterId, std::optional<QString>(QStringLiteral("member-2")));
        QCOMPARE(created->value().roomId, QStringLiteral("room-1"));
        QVERIFY(finishCall(client.act(created->value().id, QStringLiteral("done")))->ok());
        auto again = finishCall(client.act(created->value().id, QStringLiteral("done")));
        QCOMPARE(again->error().error(), QStringLiteral("already_cleared"));
        QVERIFY(finishCall(client.setMyStatus(MemberStatus::busy))->ok());
        QVERIFY(finishCall(client.signOutDevice())->ok());
        auto state = finishCall(client.fetchState());
        QVERIFY(state && state->ok());
        QCOMPARE(state->value().signals.size(), 1);
        QCOMPARE(state->value().signals.first().status, QStringLiteral("done"));
        QVERIFY(!state->value().device.signedInMemberId);
        QCOMPARE(events,
                 (QList<QString>{QStringLiteral("signal.created"), QStringLiteral("signal.updated"),
                                 QStringLiteral("member.updated"), QStringLiteral("session.ended")}));
        QCOMPARE(finishCall(client.uploadCrashReports({"{}", "{}", "{}"}))->value(), qint64(3));
        auto qr = finishCall(client.send<QrTokenResponse>(
            "POST", client.endpointURL(QStringLiteral("devices/me/signin-qr")), std::nullopt, false));
        QVERIFY(qr && qr->ok());
    }

    void scriptedAnswersComeInOrder()
    {
        OfficePeer peer;
        APIClient client(peer.baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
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
        options.basePath = QStringLiteral("/svc");
        OfficePeer peer(options);
        QSslSocket client;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(peer.caCertificates());
        client.setSslConfiguration(tls);
        const QByteArray upgrade = "GET /svc/api/v1/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                   "Connection: Upgrade\r\nAuthorization: Bearer t\r\n\r\nEXTRA";
        // Without a handler: 404.
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), peer.port());
        QTRY_VERIFY(client.isEncrypted());
        client.write(upgrade);
        QTRY_VERIFY(client.bytesAvailable() > 0);
        QVERIFY(client.readAll().startsWith("HTTP/1.1 404"));
        client.disconnectFromHost();

        std::unique_ptr<QSslSocket> handedOver;
        QByteArray raw;
        peer.setUpgradeHandler([&](QSslSocket *socket, const PeerHttpRequest &request, const QByteArray &bytes) {
            QCOMPARE(request.authorization(), std::optional<QByteArray>("Bearer t"));
            handedOver.reset(socket);
            raw = bytes;
        });
        QSslSocket second;
        second.setSslConfiguration(tls);
        second.connectToHostEncrypted(QStringLiteral("127.0.0.1"), peer.port());
        QTRY_VERIFY(second.isEncrypted());
        second.write(upgrade);
        QTRY_VERIFY(handedOver != nullptr);
        QVERIFY(raw.startsWith("GET /svc/api/v1/ws HTTP/1.1"));
        QVERIFY(raw.endsWith("EXTRA"));
        QVERIFY(!handedOver->parent());
        // The peer no longer reads it: what follows is the handler's.
        second.write("more");
        QTRY_VERIFY(handedOver->bytesAvailable() >= 4);
        QCOMPARE(handedOver->readAll(), QByteArray("more"));
        QCOMPARE(peer.requestCount(), 2);
    }
};

QTEST_GUILESS_MAIN(TstOfficePeer)
#include "tst_office_peer.moc"
