#include "platform/logind_power_off_monitor.h"
#include "server/websocket_frame.h"
#include "store/station_sign_in.h"
#include "support/fake_logind.h"
#include "support/station_json.h"
#include "support/store_fixture.h"
#include "support/test_main.h"

#include <QDBusConnectionInterface>
#include <QSignalSpy>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

// Sign-out at power-off, end to end: a fake logind on the test's private bus
// announces the power-off to the store's monitor, the store signs the
// station member out at the loopback office service, and the delay
// inhibitor is released when the service has answered or after 2 s.
class TestPowerOff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void signOutReachesTheServiceAndReleases();
    void silentServiceReleasesAfterTwoSeconds();
    void nobodySignedInReleasesAtOnce();
    void memberComputerMakesNoRequest();
    void impostorSignalIsIgnored();
    void wakeUpChecksTheSocketAtOnce();

private:
    void start(DeviceRole role, const QJsonObject &device);

    std::unique_ptr<FakeLogind> m_logind;
    std::unique_ptr<LogindPowerOffMonitor> m_monitor;
    std::unique_ptr<StoreFixture> m_f;
};

void TestPowerOff::init()
{
    m_logind = std::make_unique<FakeLogind>();
    QVERIFY(m_logind->start());
    m_monitor = std::make_unique<LogindPowerOffMonitor>(QDBusConnection::sessionBus(), QStringLiteral("Quillbrook"),
                                                        QStringLiteral("Signing the station member out"));
    m_monitor->start();
    // The inhibitor is granted over the bus, so it has to be waited for. The tests later ask for
    // number 0, which is this one.
    QTRY_VERIFY(m_monitor->holdsInhibitor());
    m_f = std::make_unique<StoreFixture>();
    // Set before start makes the store, and as a bare pointer: the monitor must outlive the store.
    m_f->fakes.powerOff = m_monitor.get();
}

void TestPowerOff::cleanup()
{
    // Still null if init stopped at one of its earlier checks.
    if (m_f) {
        // Let requests still in flight run out before the store goes.
        m_f->peer.clearScripts();
        m_f->clock.advance(61s);
        m_f->settle();
    }
    // The store goes before the monitor it points to, and the monitor before the logind it talks
    // to.
    m_f.reset();
    m_monitor.reset();
    m_logind.reset();
}

void TestPowerOff::start(DeviceRole role, const QJsonObject &device)
{
    m_f->peer.setSnapshot(withDevice(OfficePeer::defaultSnapshot(), device));
    m_f->storePairing(role);
    // Written before the store exists, so a test that finds an empty record later knows that it
    // was removed.
    StationSignInScope::current().save(m_f->defaults);
    m_f->makeStore();
    QVERIFY(m_f->waitForSnapshot());
}

void TestPowerOff::signOutReachesTheServiceAndReleases()
{
    start(DeviceRole::room, stationDeviceJson(QStringLiteral("member-2")));
    AppStore &store = *m_f->store;
    QCOMPARE(store.device()->signedInMemberId, std::optional<QString>(QStringLiteral("member-2")));

    m_logind->prepareForShutdown(true);
    QTRY_COMPARE(m_f->requestCount("POST", "devices/me/signout"), 1);
    QCOMPARE(m_f->requestsFor("POST", "devices/me/signout").first().authorization(),
             std::optional<QByteArray>("Bearer " + OfficePeer::defaultToken()));
    // The record goes at once; the member once the service has answered.
    QCOMPARE(StationSignInScope::load(m_f->defaults), StationSignInScope{});
    QTRY_COMPARE(store.device()->signedInMemberId, std::nullopt);
    QTRY_VERIFY(m_logind->isReleased(0));
    QVERIFY(!m_monitor->holdsInhibitor());
    QVERIFY(m_f->clock.monotonic() < 2s); // answered, not timed out
}

void TestPowerOff::silentServiceReleasesAfterTwoSeconds()
{
    start(DeviceRole::shared, stationDeviceJson(QStringLiteral("member-2")));
    AppStore &store = *m_f->store;
    // The session and its room are local and must end at once, while the device keeps its member
    // until the service answers or the time is up.
    AppStoreTestAccess::beginFlexibleRoomSession(store, QStringLiteral("member-2"));
    store.confirmFlexibleRoom(QStringLiteral("room-1"));
    PeerAnswer stall;
    stall.stall = true;
    m_f->peer.setAnswer("POST", "devices/me/signout", stall);

    // Taken before the announcement, so the advance below ends 1999 ms after it whatever the waits
    // used. If 5 ms have gone by, it advances 1994.
    const Millis announcedAt = m_f->clock.monotonic();
    m_logind->prepareForShutdown(true);
    QTRY_COMPARE(m_f->requestCount("POST", "devices/me/signout"), 1);
    QVERIFY(store.flexibleRoomSession().isEmpty());
    QCOMPARE(StationSignInScope::load(m_f->defaults), StationSignInScope{});

    // The main thread goes on meanwhile: the store still answers and the
    // inhibitor is held.
    m_f->clock.advance(announcedAt + 1999ms - m_f->clock.monotonic());
    m_f->settle();
    QCOMPARE(store.device()->signedInMemberId, std::optional<QString>(QStringLiteral("member-2")));
    QVERIFY(!m_logind->isReleased(0));

    // Completes the 2 s. The store and the monitor must have acted by the time advance returns, so
    // they are checked without waiting; only logind's view has to cross the bus.
    m_f->clock.advance(1ms);
    QCOMPARE(store.device()->signedInMemberId, std::nullopt);
    QVERIFY(!m_monitor->holdsInhibitor());
    QTRY_VERIFY(m_logind->isReleased(0));
}

void TestPowerOff::nobodySignedInReleasesAtOnce()
{
    start(DeviceRole::room, stationDeviceJson(QString()));
    m_logind->prepareForShutdown(true);
    QTRY_VERIFY(m_logind->isReleased(0));
    QCOMPARE(StationSignInScope::load(m_f->defaults), StationSignInScope{});
    // Lets a late request come through before the count of zero is taken.
    m_f->settle();
    QCOMPARE(m_f->requestCount("POST", "devices/me/signout"), 0);
}

void TestPowerOff::memberComputerMakesNoRequest()
{
    // Member-1 owns this computer and member-2 is signed in on it; a power-off must leave that
    // sign-in alone.
    start(DeviceRole::member, stationDeviceJson(QStringLiteral("member-2"), QStringLiteral("member-1")));
    m_logind->prepareForShutdown(true);
    QTRY_VERIFY(m_logind->isReleased(0));
    m_f->settle();
    QCOMPARE(m_f->requestCount("POST", "devices/me/signout"), 0);
    QCOMPARE(m_f->store->device()->signedInMemberId, std::optional<QString>(QStringLiteral("member-2")));
}

void TestPowerOff::impostorSignalIsIgnored()
{
    start(DeviceRole::room, stationDeviceJson(QStringLiteral("member-2")));
    const StationSignInScope scope = StationSignInScope::load(m_f->defaults);
    QVERIFY(scope != StationSignInScope{});
    QSignalSpy woke(m_monitor.get(), &PowerOffMonitor::didWake);
    const QString name = QStringLiteral("power-off-impostor");
    {
        QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        QVERIFY(impostor.isConnected());
        FakeLogind::prepareForShutdownFrom(impostor, true);
        // The bus answers a call only after it has passed on what the same
        // connection sent before it ...
        QVERIFY(impostor.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")));
    }
    QDBusConnection::disconnectFromBus(name);
    // ... so logind's own signal, sent now, reaches the monitor after the
    // impostor's: once it is heard, the impostor's has had its chance.
    m_logind->prepareForSleep(false);
    QTRY_COMPARE(woke.count(), 1);
    m_f->settle();
    QVERIFY(!m_monitor->isPowerOffPending());
    // A power-off would have dropped the record at once and asked the
    // service to sign the member out.
    QCOMPARE(StationSignInScope::load(m_f->defaults), scope);
    QCOMPARE(m_f->requestCount("POST", "devices/me/signout"), 0);
    QCOMPARE(m_f->store->device()->signedInMemberId, std::optional<QString>(QStringLiteral("member-2")));
    QVERIFY(!m_logind->isReleased(0));
}

// logind's PrepareForSleep(false) reaches the store's socket, which pings
// the service at once.
void TestPowerOff::wakeUpChecksTheSocketAtOnce()
{
    start(DeviceRole::room, OfficePeer::defaultSnapshot().value("device").toObject());
    QVERIFY(m_f->waitForUpgraded());
    m_f->broadcast(QStringLiteral("pong"));
    QVERIFY(m_f->waitForConnected());
    m_logind->prepareForSleep(true); // going to sleep: nothing to do
    m_logind->prepareForSleep(false);
    QTRY_VERIFY(!m_f->socket.frames().isEmpty());
    // The first frame of all must be the ping, so going to sleep may not have sent one of another
    // kind before it.
    QCOMPARE(m_f->socket.frames().at(0).opcode, quint8(ws::opPing));
}

QTEST_GUILESS_MAIN(TestPowerOff)
#include "tst_power_off.moc"
