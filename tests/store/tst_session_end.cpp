// Asked to end: a logout of the desktop (the login session closing) signs a
// station member out as power-off does, then lets the client quit; a plain
// termination quits and signs nobody out. The last case runs against a fake
// logind on the test's private bus, the others with a login session in
// memory.
#include "platform/login_session.h"
#include "platform/testing/memory_login_session.h"
#include "store/session_end.h"
#include "store/station_sign_in.h"
#include "support/fake_logind.h"
#include "support/station_json.h"
#include "support/store_fixture.h"
#include "support/test_main.h"

#include <unistd.h>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

using Request = SessionEndHandler::Request;
// Lets the enum travel in a QVariant, which the data table's addColumn() and QFETCH need.
Q_DECLARE_METATYPE(SessionEndHandler::Request)

class TestSessionEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void endRequest_data();
    void endRequest();
    void silentServiceQuitsAfterTwoSeconds();
    void repeatedTerminationJoins();
    void logoutDuringPowerOffJoinsItsSignOut();
    void closingSessionFromLogind();

private:
    void start(DeviceRole role, const QJsonObject &device);
    void stallSignOut();
    std::unique_ptr<StoreFixture> m_f;
};

void TestSessionEnd::init() { m_f = std::make_unique<StoreFixture>(); }

// The handlers are local to their cases and hold a pointer to the store, so they are already gone
// when the fixture is destroyed here.
void TestSessionEnd::cleanup()
{
    // Let requests still in flight run out before the store goes.
    m_f->peer.clearScripts();
    m_f->clock.advance(61s);
    m_f->settle();
    m_f.reset();
}

// Snapshot, pairing and sign-in record are put in place before the store is made, so that it
// starts up with all three.
void TestSessionEnd::start(DeviceRole role, const QJsonObject &device)
{
    m_f->peer.setSnapshot(withDevice(OfficePeer::defaultSnapshot(), device));
    m_f->storePairing(role);
    // Leaves a record to be removed; without it the check for an empty record in endRequest()
    // would pass even if nothing had been cleared.
    StationSignInScope::current().save(m_f->defaults);
    m_f->makeStore();
    QVERIFY(m_f->waitForSnapshot());
}

// The request still reaches the peer and is counted there, but gets no answer, so only the time
// limit can end the sign-out. Call it before the request is handled.
void TestSessionEnd::stallSignOut()
{
    PeerAnswer stall;
    stall.stall = true;
    m_f->peer.setAnswer("POST", "devices/me/signout", stall);
}

void TestSessionEnd::endRequest_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<bool>("closing");
    QTest::addColumn<QString>("memberComputer"); // the device's own member, if any
    QTest::addColumn<bool>("signsOut");
    QTest::addColumn<bool>("quits");
    // Two separate rules make up the table. A sign-out needs a closing session and a device
    // without a member of its own; permission to quit depends on the kind of request alone, given
    // for Terminate and not for SessionCommit.
    QTest::newRow("SIGTERM at logout") << Request::Terminate << true << QString() << true << true;
    QTest::newRow("SIGTERM otherwise") << Request::Terminate << false << QString() << false << true;
    QTest::newRow("member computer at logout") << Request::Terminate << true << "member-1" << false << true;
    QTest::newRow("commit request at logout") << Request::SessionCommit << true << QString() << true << false;
    QTest::newRow("commit request otherwise") << Request::SessionCommit << false << QString() << false << false;
}

void TestSessionEnd::endRequest()
{
    QFETCH(Request, request);
    QFETCH(bool, closing);
    QFETCH(QString, memberComputer);
    QFETCH(bool, signsOut);
    QFETCH(bool, quits);
    // The role follows the column, while member-2 is signed in for every row, so a sign-out that
    // should not happen would be noticed.
    start(memberComputer.isEmpty() ? DeviceRole::room : DeviceRole::member,
          stationDeviceJson(QStringLiteral("member-2"), memberComputer));
    AppStore &store = *m_f->store;
    MemoryLoginSession session;
    session.setClosing(closing);
    SessionEndHandler handler(&store, &session);
    QSignalSpy mayQuit(&handler, &SessionEndHandler::mayQuit);

    handler.handle(request);
    // Waits for the handler and not for mayQuit, which the commit rows never emit; settling
    // afterwards gives an unwanted second request time to show up.
    QTRY_VERIFY(!handler.isBusy());
    m_f->settle();
    QCOMPARE(session.questions(), 1);
    QCOMPARE(mayQuit.size(), quits ? 1 : 0);
    QCOMPARE(m_f->requestCount("POST", "devices/me/signout"), signsOut ? 1 : 0);
    if (signsOut) {
        QCOMPARE(m_f->requestsFor("POST", "devices/me/signout").first().authorization(),
                 std::optional<QByteArray>("Bearer " + OfficePeer::defaultToken()));
        QCOMPARE(store.device()->signedInMemberId, std::nullopt);
        QVERIFY(m_f->clock.monotonic() < 2s); // answered, not timed out
    } else {
        QCOMPARE(store.device()->signedInMemberId, std::optional<QString>(QStringLiteral("member-2")));
    }
    // The sign-in record goes with a closing session, as at power-off.
    QCOMPARE(StationSignInScope::load(m_f->defaults) == StationSignInScope{}, closing);
}

void TestSessionEnd::silentServiceQuitsAfterTwoSeconds()
{
    start(DeviceRole::room, stationDeviceJson(QStringLiteral("member-2")));
    stallSignOut();
    MemoryLoginSession session;
    session.setClosing(true);
    SessionEndHandler handler(m_f->store.get(), &session);
    QSignalSpy mayQuit(&handler, &SessionEndHandler::mayQuit);

    // Starting up may already have moved the clock, so the limit is counted from here and not from
    // zero.
    const Millis askedAt = m_f->clock.monotonic();
    handler.handle(Request::Terminate);
    QTRY_COMPARE(m_f->requestCount("POST", "devices/me/signout"), 1);
    // Advances by what is left, whatever passed while waiting for the request: asked at 300 ms
    // with the clock now at 350 ms, it moves 1949 ms to reach 2299 ms.
    m_f->clock.advance(askedAt + 1999ms - m_f->clock.monotonic());
    m_f->settle();
    QCOMPARE(mayQuit.size(), 0);
    m_f->clock.advance(1ms);
    QCOMPARE(mayQuit.size(), 1);
    // The member is signed out locally even though the service never answered.
    QCOMPARE(m_f->store->device()->signedInMemberId, std::nullopt);
}

void TestSessionEnd::repeatedTerminationJoins()
{
    // A commit request, then two SIGTERMs while the sign-out runs: one
    // request to the service, one permission to quit.
    start(DeviceRole::room, stationDeviceJson(QStringLiteral("member-2")));
    stallSignOut();
    MemoryLoginSession session;
    session.setClosing(true);
    SessionEndHandler handler(m_f->store.get(), &session);
    QSignalSpy mayQuit(&handler, &SessionEndHandler::mayQuit);
    // A commit request alone gives no permission to quit, so the one counted below comes from the
    // terminations that join it.
    handler.handle(Request::SessionCommit);
    QTRY_COMPARE(m_f->requestCount("POST", "devices/me/signout"), 1);
    handler.handle(Request::Terminate);
    handler.handle(Request::Terminate);
    QCOMPARE(mayQuit.size(), 0);
    m_f->clock.advance(2s);
    QCOMPARE(mayQuit.size(), 1);
    m_f->settle();
    QCOMPARE(m_f->requestCount("POST", "devices/me/signout"), 1);
    // Requests that join reuse the first answer about the session and do not ask again.
    QCOMPARE(session.questions(), 1);
}

void TestSessionEnd::logoutDuringPowerOffJoinsItsSignOut()
{
    start(DeviceRole::room, stationDeviceJson(QStringLiteral("member-2")));
    stallSignOut();
    AppStore &store = *m_f->store;
    // Power-off starts the sign-out first; prepareToQuit() must then hold its callback until that
    // one ends instead of sending a second request.
    AppStoreTestAccess::handleWillPowerOff(store);
    QTRY_COMPARE(m_f->requestCount("POST", "devices/me/signout"), 1);
    int quits = 0;
    store.prepareToQuit(true, [&quits] { ++quits; });
    QCOMPARE(quits, 0);
    m_f->clock.advance(2s);
    QCOMPARE(quits, 1);
    QCOMPARE(store.device()->signedInMemberId, std::nullopt);
    m_f->settle();
    QCOMPARE(m_f->requestCount("POST", "devices/me/signout"), 1);
}

void TestSessionEnd::closingSessionFromLogind()
{
    FakeLogind logind;
    QVERIFY(logind.start());
    // The session is listed under this process's id, the same id LogindLoginSession is given
    // below, so the lookup finds it in the closing state.
    logind.setSession(QStringLiteral("c7"), {uint(::getpid())}, QStringLiteral("closing"));
    start(DeviceRole::room, stationDeviceJson(QStringLiteral("member-2")));
    LogindLoginSession session(QDBusConnection::sessionBus(), uint(::getpid()), QString());
    SessionEndHandler handler(m_f->store.get(), &session);
    QSignalSpy mayQuit(&handler, &SessionEndHandler::mayQuit);
    handler.handle(Request::Terminate);
    // The peer answers here, so permission comes without the clock being moved.
    QTRY_COMPARE(mayQuit.size(), 1);
    QCOMPARE(m_f->requestCount("POST", "devices/me/signout"), 1);
    QCOMPARE(m_f->store->device()->signedInMemberId, std::nullopt);
}

QTEST_GUILESS_MAIN(TestSessionEnd)
#include "tst_session_end.moc"
