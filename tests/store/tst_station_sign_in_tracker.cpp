#include "platform/testing/manual_clock.h"
#include "platform/testing/memory_user_defaults.h"
#include "store/device_session.h"
#include "store/office_state.h"
#include "store/station_sign_in.h"
#include "store/station_sign_in_tracker.h"
#include "support/test_main.h"

#include <QSignalSpy>

using namespace qbk;

Q_DECLARE_METATYPE(std::optional<qbk::Device>)

namespace {
Device deviceWith(std::optional<QString> memberId, std::optional<QString> signedInMemberId)
{
    Device device;
    device.id = QStringLiteral("dev-1");
    device.kind = QStringLiteral("desktop_mac");
    device.memberId = std::move(memberId);
    device.signedInMemberId = std::move(signedInMemberId);
    return device;
}

// A tracker over an office state holding `device` and a session that has
// not started (no client).
struct Tracked {
    explicit Tracked(const std::optional<Device> &device) { state.setDevice(device); }
    ManualClock clock;
    MemoryUserDefaults defaults;
    QObject owner;
    OfficeState state;
    DeviceSession session{&clock, std::nullopt, &owner};
    StationSignInTracker tracker{&defaults, &clock, state, session};
};
} // namespace

// The station sign-in tracker on its own: what it reads (the office state's
// device, the session's client) and what it announces, without a store.
class TestStationSignInTracker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reconcileAnnounces_data();
    void reconcileAnnounces();
    void outOfScopeIsAnnouncedWithTheRecordGone();
    void boundedSignOutWithNobodyToSignOut();
};

void TestStationSignInTracker::reconcileAnnounces_data()
{
    QTest::addColumn<std::optional<Device>>("device");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<int>("leftScope");
    QTest::newRow("no device") << std::optional<Device>() << 1 << 0;
    QTest::newRow("nobody signed in") << std::optional<Device>(deviceWith(std::nullopt, std::nullopt)) << 1 << 0;
    QTest::newRow("the device's own member")
        << std::optional<Device>(deviceWith(QStringLiteral("m-1"), QStringLiteral("m-2"))) << 1 << 0;
    QTest::newRow("signed in without a record")
        << std::optional<Device>(deviceWith(std::nullopt, QStringLiteral("m-2"))) << 0 << 1;
}

void TestStationSignInTracker::reconcileAnnounces()
{
    QFETCH(std::optional<Device>, device);
    QFETCH(int, dropped);
    QFETCH(int, leftScope);
    Tracked t(device);
    StationSignInTracker &tracker = t.tracker;
    QSignalSpy droppedSpy(&tracker, &StationSignInTracker::recordDropped);
    QSignalSpy leftSpy(&tracker, &StationSignInTracker::sessionLeftScope);
    QSignalSpy signedOutSpy(&tracker, &StationSignInTracker::signedOut);

    tracker.reconcile();
    QCOMPARE(droppedSpy.size(), dropped);
    QCOMPARE(leftSpy.size(), leftScope);
    QCOMPARE(signedOutSpy.size(), 0);
    QCOMPARE(StationSignInScope::load(t.defaults), StationSignInScope{});
}

void TestStationSignInTracker::outOfScopeIsAnnouncedWithTheRecordGone()
{
    Tracked t(deviceWith(std::nullopt, QStringLiteral("m-2")));
    StationSignInTracker &tracker = t.tracker;
    UserDefaults &defaults = t.defaults;
    // A record of another boot.
    StationSignInScope{StationSignInScope::current().bootTime + 86400, QStringLiteral("elsewhere")}.save(defaults);

    // The owner hears of it once the record is already gone: nothing it
    // does in answer leads back into the tracker's record.
    std::optional<StationSignInScope> seen;
    connect(&tracker, &StationSignInTracker::sessionLeftScope, this,
            [&] { seen = StationSignInScope::load(defaults); });
    tracker.reconcile();
    QCOMPARE(seen, std::optional<StationSignInScope>(StationSignInScope{}));

    // Without a client no sign-out waits: the next reconcile asks again.
    QSignalSpy leftSpy(&tracker, &StationSignInTracker::sessionLeftScope);
    tracker.reconcile();
    QCOMPARE(leftSpy.size(), 1);
}

void TestStationSignInTracker::boundedSignOutWithNobodyToSignOut()
{
    Tracked t(deviceWith(std::nullopt, QStringLiteral("m-2"))); // signed in, but no client
    StationSignInTracker &tracker = t.tracker;
    tracker.recordSignIn();
    QSignalSpy droppedSpy(&tracker, &StationSignInTracker::recordDropped);
    QSignalSpy signedOutSpy(&tracker, &StationSignInTracker::signedOut);
    int done = 0;
    tracker.signOutBounded([&] { ++done; });
    QCOMPARE(done, 1);
    QCOMPARE(droppedSpy.size(), 1);
    QCOMPARE(signedOutSpy.size(), 0);
    QCOMPARE(StationSignInScope::load(t.defaults), StationSignInScope{});
}

QTEST_GUILESS_MAIN(TestStationSignInTracker)
#include "tst_station_sign_in_tracker.moc"
