/*
 * Tests the rules behind a station's sign-in as plain functions and small objects, with no store
 * or service involved. A stored boot time and login session are compared with the current ones,
 * and that result, together with the device, decides whether a sign-in is cleared, kept or signed
 * out. Further tests cover the record's trip through user defaults, the room a member confirmed,
 * and the beacon advertiser driven through a fake manager. Each slot ending in _data fills a
 * table, and the slot of the same name then runs once per row, so its QFETCH names and types must
 * match the columns.
 */
#include "platform/testing/memory_user_defaults.h"
#include "platform/user_defaults.h"
#include "store/beacon_advertiser.h"
#include "store/flexible_room_session.h"
#include "store/station_sign_in.h"
#include "support/test_main.h"

using namespace qbk;

using OptString = std::optional<QString>;
// Lets the enum travel through the Qt Test table as a column type; decision_data() and the QFETCH
// in decision() both need it.
Q_DECLARE_METATYPE(qbk::StationSignInDecision)

class TestStationScope : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scope_data();
    void scope();
    void decision_data();
    void decision();
    void recordInUserDefaults();
    void currentScopeIsKnown();
    void reconcile_data();
    void reconcile();
    void beaconStopOnFreshAdvertiser();
    void beaconStartPath();
};

// Boot times count as equal within 5 seconds, limit included, while the sessions must be equal and
// not empty. Both conditions must hold for a record to be in scope.
void TestStationScope::scope_data()
{
    QTest::addColumn<double>("storedBoot");
    QTest::addColumn<QString>("storedSession");
    QTest::addColumn<double>("boot");
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("inScope");
    const double b = 1700000000.0;
    QTest::newRow("same boot and session") << b << "42" << b << "42" << true;
    QTest::newRow("boot 4.9 s away") << b << "42" << b + 4.9 << "42" << true;
    // Whole numbers of this size are exact in a double, so the difference is exactly 5.0 and the
    // row fixes the limit as inclusive.
    QTest::newRow("boot 5.0 s away") << b << "42" << b - 5.0 << "42" << true;
    QTest::newRow("boot 5.1 s away") << b << "42" << b + 5.1 << "42" << false;
    QTest::newRow("other boot") << b << "42" << b + 86400 << "42" << false;
    QTest::newRow("other session") << b << "42" << b << "43" << false;
    QTest::newRow("no record") << 0.0 << "" << b << "42" << false;
    QTest::newRow("stored boot 0, sessions match") << 0.0 << "42" << b << "42" << false;
    QTest::newRow("stored session empty") << b << "" << b << "42" << false;
    QTest::newRow("current session unknown") << b << "42" << b << "" << false;
    // Two empty sessions are equal, so a bare comparison would accept this row. An unknown session
    // must not match another unknown one.
    QTest::newRow("both sessions empty") << b << "" << b << "" << false;
    QTest::newRow("current boot unknown, stored far") << b << "42" << 0.0 << "42" << false;
    // A current boot time of 0 gets no special treatment: 3.0 lies within 5 seconds of 0.0 and the
    // sessions match, so the record is in scope.
    QTest::newRow("current boot unknown, stored near 0") << 3.0 << "42" << 0.0 << "42" << true;
    // Comparisons with NaN are false. A check for "difference at most 5" therefore rejects the
    // record, while one for "not more than 5" would let it through.
    QTest::newRow("damaged stored boot") << std::nan("") << "42" << b << "42" << false;
}

void TestStationScope::scope()
{
    QFETCH(double, storedBoot);
    QFETCH(QString, storedSession);
    QFETCH(double, boot);
    QFETCH(QString, session);
    QFETCH(bool, inScope);
    // The stored record goes first and the current scope second.
    QCOMPARE(isStationSignInInScope({storedBoot, storedSession}, {boot, session}), inScope);
}

void TestStationScope::decision_data()
{
    QTest::addColumn<bool>("hasDevice");
    QTest::addColumn<OptString>("memberId");
    QTest::addColumn<OptString>("signedIn");
    QTest::addColumn<bool>("sameScope");
    QTest::addColumn<StationSignInDecision>("decision");
    const OptString none;
    const OptString m = QStringLiteral("m1");
    QTest::newRow("no device") << false << none << none << true << StationSignInDecision::Clear;
    QTest::newRow("nobody signed in") << true << none << none << true << StationSignInDecision::Clear;
    // The device's own member id outweighs the scope: although the scopes differ, the answer is
    // Clear and not SignOut.
    QTest::newRow("member computer, signed in")
        << true << OptString(QStringLiteral("m9")) << m << false << StationSignInDecision::Clear;
    QTest::newRow("signed in, same scope") << true << none << m << true << StationSignInDecision::Keep;
    QTest::newRow("signed in, other scope") << true << none << m << false << StationSignInDecision::SignOut;
}

void TestStationScope::decision()
{
    QFETCH(bool, hasDevice);
    QFETCH(OptString, memberId);
    QFETCH(OptString, signedIn);
    QFETCH(bool, sameScope);
    QFETCH(StationSignInDecision, decision);
    // Stays empty for the "no device" row, whose member columns are then not used.
    std::optional<Device> device;
    if (hasDevice) {
        device = Device{};
        device->id = QStringLiteral("d1");
        device->kind = QStringLiteral("desktop_mac");
        device->memberId = memberId;
        device->signedInMemberId = signedIn;
    }
    const StationSignInScope now{1700000000.0, QStringLiteral("42")};
    // Only the login session differs ("7" against "42"). The boot time stays equal, so the session
    // alone puts the record out of scope.
    const StationSignInScope stored = sameScope ? now : StationSignInScope{1700000000.0, QStringLiteral("7")};
    QCOMPARE(decideStationSignIn(device, stored, now), decision);
}

void TestStationScope::recordInUserDefaults()
{
    MemoryUserDefaults defaults;
    QCOMPARE(StationSignInScope::load(defaults), StationSignInScope{});
    // The quarter second shows that fractions survive. QCOMPARE on doubles allows about one part
    // in 10^12, here some 0.0017, so a record cut to whole seconds would fail.
    StationSignInScope{1700000000.25, QStringLiteral("42")}.save(defaults);
    QCOMPARE(defaults.number(QStringLiteral("stationSignInBootTime")), 1700000000.25);
    QCOMPARE(defaults.string(QStringLiteral("stationSignInAuditSessionId")), QStringLiteral("42"));
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    QCOMPARE(StationSignInScope::load(defaults), (StationSignInScope{1700000000.25, QStringLiteral("42")}));
    StationSignInScope::clear(defaults);
    // Reads through value(), so the check asks only that the key converts to zero afterwards, not
    // that it is absent.
    QCOMPARE(defaults.value(QStringLiteral("stationSignInBootTime")).toDouble(), 0.0);
    QCOMPARE(defaults.value(QStringLiteral("stationSignInAuditSessionId")).toString(), QString());
}

void TestStationScope::currentScopeIsKnown()
{
    // Where this test runs: a sign-in begun now is in scope now.
    const StationSignInScope now = StationSignInScope::current();
    QVERIFY(now.bootTime > 0);
    QVERIFY(!now.loginSession.isEmpty());
    // The scope is read a second time, so the two boot times may differ by up to 5 seconds without
    // failing this.
    QVERIFY(isStationSignInInScope(now, StationSignInScope::current()));
}

void TestStationScope::reconcile_data()
{
    QTest::addColumn<OptString>("member");
    QTest::addColumn<OptString>("room");
    QTest::addColumn<OptString>("signedIn");
    QTest::addColumn<QStringList>("valid");
    QTest::addColumn<OptString>("expectedMember");
    QTest::addColumn<OptString>("expectedRoom");
    const OptString none;
    const OptString a = QStringLiteral("a"), b = QStringLiteral("b"), r1 = QStringLiteral("r1");
    QTest::newRow("same member, room valid") << a << r1 << a << QStringList{"r1"} << a << r1;
    QTest::newRow("same member, room gone") << a << r1 << a << QStringList{"r2"} << a << none;
    // Room r1 is still valid here, but it was confirmed for member a. A change of member drops the
    // room regardless.
    QTest::newRow("other member") << a << r1 << b << QStringList{"r1"} << b << none;
    QTest::newRow("member left") << a << r1 << none << QStringList{"r1"} << none << none;
    QTest::newRow("first member") << none << none << a << QStringList{"r1"} << a << none;
    // A room without a member does not survive, even if the room itself is valid.
    QTest::newRow("nobody, stray room") << none << r1 << none << QStringList{"r1"} << none << none;
}

void TestStationScope::reconcile()
{
    QFETCH(OptString, member);
    QFETCH(OptString, room);
    QFETCH(OptString, signedIn);
    QFETCH(QStringList, valid);
    QFETCH(OptString, expectedMember);
    QFETCH(OptString, expectedRoom);
    FlexibleRoomSession session{member, room};
    session.reconcile(signedIn, QSet<QString>(valid.begin(), valid.end()));
    QCOMPARE(session, (FlexibleRoomSession{expectedMember, expectedRoom}));
    QCOMPARE(FlexibleRoomSession{}, (FlexibleRoomSession{std::nullopt, std::nullopt}));
    QVERIFY(FlexibleRoomSession{}.isEmpty());
}

namespace {
// Stands in for the platform's manager and counts calls through pointers into the test. The counts
// stay readable after the advertiser has let go of the manager, when the fake itself may no longer
// be touched.
class FakePeripheral final : public BeaconPeripheralManager {
public:
    explicit FakePeripheral(int *starts, int *stops) : m_starts(starts), m_stops(stops) { }
    State state() const override { return m_state; }
    bool isAdvertising() const override { return m_advertising; }
    void startAdvertising(const BeaconAdvertisement &ad) override
    {
        ++*m_starts;
        last = ad;
        m_advertising = true;
    }
    void stopAdvertising() override
    {
        ++*m_stops;
        m_advertising = false;
    }
    // Public, so that a test can change it directly. Nothing is notified by that: the test must
    // call peripheralManagerDidUpdateState() itself.
    State m_state = State::PoweredOff;
    bool m_advertising = false;
    BeaconAdvertisement last;

private:
    int *m_starts;
    int *m_stops;
};
} // namespace

// Without a manager these calls must do nothing, in whatever order they come, and stop() may be
// repeated.
void TestStationScope::beaconStopOnFreshAdvertiser()
{
    BeaconAdvertiser beacon;
    beacon.stop();
    beacon.stop();
    beacon.startIfReady();
    beacon.peripheralManagerDidUpdateState();
    QVERIFY(!beacon.isAdvertising());
    QVERIFY(!beacon.hasManager());
    QVERIFY(!beacon.serviceUuid());
}

void TestStationScope::beaconStartPath()
{
    // Declared before the advertiser, so they are destroyed after it and the fake's pointers stay
    // valid throughout.
    int starts = 0, stops = 0;
    const QUuid uuid = QUuid::fromString(QStringLiteral("{6e400001-b5a3-f393-e0a9-e50e24dcca9e}"));
    BeaconAdvertiser beacon;
    auto manager = std::make_unique<FakePeripheral>(&starts, &stops);
    // Taken before the move, since the unique_ptr is empty afterwards. It is good only until
    // beacon.stop().
    FakePeripheral *peripheral = manager.get();
    beacon.attach(std::move(manager), uuid);

    beacon.startIfReady(); // powered off: nothing
    QCOMPARE(starts, 0);
    peripheral->m_state = BeaconPeripheralManager::State::PoweredOn;
    beacon.peripheralManagerDidUpdateState();
    QCOMPARE(starts, 1);
    QVERIFY(beacon.isAdvertising());
    QCOMPARE(peripheral->last, (BeaconAdvertisement{{uuid}, QStringLiteral("Quillbrook")}));

    beacon.startIfReady(); // already advertising: not restarted
    QCOMPARE(starts, 1);

    peripheral->m_state = BeaconPeripheralManager::State::Resetting;
    beacon.peripheralManagerDidUpdateState();
    QVERIFY(!beacon.isAdvertising());

    beacon.stop();
    // Covers the reset and this stop() together: stopAdvertising() ran once in total.
    QCOMPARE(stops, 1);
    QVERIFY(!beacon.hasManager());
    QVERIFY(!beacon.serviceUuid());
    beacon.stop();
    QCOMPARE(stops, 1);
}

QTEST_GUILESS_MAIN(TestStationScope)
#include "tst_station_scope.moc"
