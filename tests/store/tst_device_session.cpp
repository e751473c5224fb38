#include "platform/testing/manual_clock.h"
#include "server/api_client.h"
#include "store/device_session.h"
#include "support/test_main.h"

#include <QPointer>

using namespace qbk;

// The generation rule of the device session, without a service: a result
// belongs to the session only while its client and generation are both the
// current ones.
class TestDeviceSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resultsOfAnEarlierClientOrGenerationAreStale();
    void clientsBelongToTheOwner();
};

void TestDeviceSession::resultsOfAnEarlierClientOrGenerationAreStale()
{
    ManualClock clock;
    QObject owner;
    DeviceSession session(&clock, std::nullopt, &owner);
    QVERIFY(!session.client());
    QVERIFY(!session.isCurrent(nullptr, session.generation()));
    QVERIFY(!session.reconnect()); // nothing to reconnect

    const QUrl base(QStringLiteral("https://127.0.0.1:1"));
    const quint64 first = session.start(base, QStringLiteral("token-1"));
    QCOMPARE(first, session.generation());
    const std::shared_ptr<APIClient> firstClient = session.client();
    QVERIFY(firstClient);
    QCOMPARE(session.token(), std::optional<QString>(QStringLiteral("token-1")));
    QVERIFY(session.isCurrent(firstClient, first));

    // An office change: same client, new generation.
    session.advanceGeneration();
    QVERIFY(!session.isCurrent(firstClient, first));
    QVERIFY(session.isCurrent(firstClient, session.generation()));

    // A new session: a new client; the old one is stale in any generation.
    const quint64 second = session.start(base, QStringLiteral("token-2"));
    QVERIFY(second > first);
    QVERIFY(session.client() != firstClient);
    QVERIFY(!session.isCurrent(firstClient, second));
    QVERIFY(session.isCurrent(session.client(), second));

    // The end: no client, and nothing of before is current.
    const std::shared_ptr<APIClient> secondClient = session.client();
    session.end();
    QVERIFY(!session.client());
    QVERIFY(!session.token());
    QVERIFY(session.generation() > second);
    QVERIFY(!session.isCurrent(secondClient, second));
    QVERIFY(!session.isCurrent(secondClient, session.generation()));
    QVERIFY(!session.reconnect());
    QVERIFY(!session.isCurrentSocket(nullptr, session.generation()));
}

void TestDeviceSession::clientsBelongToTheOwner()
{
    ManualClock clock;
    const QUrl base(QStringLiteral("https://127.0.0.1:1"));
    QPointer<APIClient> client;
    std::shared_ptr<APIClient> kept;
    {
        QObject owner;
        DeviceSession session(&clock, std::nullopt, &owner);
        std::shared_ptr<APIClient> made = session.makeClient(base, std::nullopt);
        client = made.get();
        QCOMPARE(client->parent(), &owner);
        // The last reference lets go on a later turn of the event loop.
        made.reset();
        QVERIFY(client);
        QTRY_VERIFY(!client);

        // A client still referenced goes with its owner.
        kept = session.makeClient(base, std::nullopt);
        client = kept.get();
    }
    QVERIFY(!client);
    kept.reset(); // and its last reference then deletes nothing
}

QTEST_GUILESS_MAIN(TestDeviceSession)
#include "tst_device_session.moc"
