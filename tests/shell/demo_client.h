#pragma once

// The client as the quillbrook executable builds it (ShellApplication),
// against the loopback service serving the demo office, for the tests that
// run it on a desktop of their own:
//
//   DemoClient client;
//   client.start(scratchDir("my-test"));   // QVERIFY-style: check QTest::currentTestFailed()
//   ...
//   client.stop();
//
// The service pairs the code "ABCD-1234" as Dr. Reyes's member computer and
// relays its office events on the live socket; time is virtual from now (the
// service stamps its signals with the real time).

#include "demo_office.h"
#include "office_peer.h"
#include "peer_socket.h"
#include "support/test_env.h"

#include "platform/testing/manual_clock.h"
#include "server/spki_pin.h"
#include "shell/shell_application.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace qbk::test {

struct DemoClient {
    std::unique_ptr<OfficePeer> peer;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<PeerSocket> socket;
    std::unique_ptr<ShellApplication> shell;

    void start(const QDir &scratch)
    {
        peer = std::make_unique<OfficePeer>();
        QVERIFY(peer->isListening());
        peer->setSnapshot(demoSnapshot());
        peer->setPairingRole(QStringLiteral("member"));
        clock = std::make_unique<ManualClock>(QDateTime::currentDateTimeUtc());
        Clock::setShared(clock.get());
        socket = std::make_unique<PeerSocket>(peer.get(), clock.get());
        socket->setAnswerPings(true);
        socket->relayOfficeEvents();

        // The build settings a demo run hands the executable: the service's
        // address, its key pin and its root.
        const QString root = scratch.filePath(QStringLiteral("root.pem"));
        QVERIFY(writeFile(root, TestCertificates::shared().root().toPem()));
        const QJsonObject info{
            {"CFBundleShortVersionString", "1.0.0"},
            {"CFBundleVersion", "1"},
            {"QBKServerURL", peer->baseUrl().toString()},
            {"QBKPinnedSPKISHA256", TestCertificates::spkiSha256Base64(peer->serverIdentity().leaf())},
            {"QBKServerTrustAnchorFile", root},
            {"QBKWebsiteURL", "https://quillbrook.app"},
        };
        const QString infoFile = scratch.filePath(QStringLiteral("Info.json"));
        QVERIFY(writeFile(infoFile, QJsonDocument(info).toJson()));
        qputenv("QBK_INFO_FILE", infoFile.toLocal8Bit());
        QCOMPARE(SPKIPin::configuredHash(), info.value("QBKPinnedSPKISHA256").toString());

        shell = std::make_unique<ShellApplication>();
        QCOMPARE(shell->start(), ShellApplication::Start::Running);
    }

    void stop()
    {
        shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        socket.reset();
        peer.reset();
        Clock::setShared(nullptr);
        clock.reset();
    }

    // The requests of `method` to the service's `endpointStart` (under
    // "api/v1/").
    QList<PeerHttpRequest> requests(const QByteArray &method, const QByteArray &endpointStart) const
    {
        const QByteArray prefix = peer->baseUrl().path().toUtf8() + "/api/v1/" + endpointStart;
        QList<PeerHttpRequest> out;
        for (const PeerHttpRequest &r : peer->requests())
            if (r.method == method && r.path.startsWith(prefix))
                out.append(r);
        return out;
    }
};

} // namespace qbk::test
