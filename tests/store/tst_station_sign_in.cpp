/*
 * Runs a whole store against a local office peer and watches three places: the store's device and
 * room session, the record in user defaults, and the requests the peer received. Most tests call
 * paired(), which puts the peer's snapshot, the pairing and the record in place before it creates
 * the store, and then wait for the first snapshot. Later snapshots and internal steps are fed in
 * directly through AppStoreTestAccess. Where no request is expected, settle() comes before the
 * count, so that a late one would still be seen.
 */
#include "store/station_sign_in.h"
#include "support/station_json.h"
#include "support/store_fixture.h"
#include "support/test_main.h"

#include <QJsonArray>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

namespace {
// Says which record paired() leaves in user defaults, relative to the boot and login session the
// test runs in.
enum class Record { Same, OtherBoot, OtherSession, None };
} // namespace
// Stands outside the unnamed namespace because the macro specialises a Qt template, which must
// happen at global scope. The Record column depends on it.
Q_DECLARE_METATYPE(Record)

// The store's station sign-in against the loopback office service: the
// scope check after snapshots, the one scope sign-out, the flexible room
// session of a shared workstation, and power-off without a bus.
class TestStationSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scopeAfterSnapshot_data();
    void scopeAfterSnapshot();
    void twoSnapshotsOutOfScopeSignOutOnce();
    void memberComputerClearsTheRecordWithoutSignOut();
    void roomComputerHasNoFlexibleSession();
    void confirmRoomOnSharedWorkstation();
    void confirmInactiveRoomChangesNothing();
    void deactivatedRoomIsClearedAtNextSnapshot();
    void powerOffWithNobodySignedIn();

private:
    // A fixture paired as `role` whose device is signed in by `signedIn`
    // (empty: nobody), with a live session.
    std::unique_ptr<StoreFixture> paired(DeviceRole role, const QString &signedIn, const QString &memberId = QString(),
                                         Record record = Record::Same);
};

// The peer's snapshot, the pairing and the record must all be in place before makeStore(), because
// the first snapshot is checked against the record found then. The caller still has to wait for
// that snapshot.
std::unique_ptr<StoreFixture> TestStationSignIn::paired(DeviceRole role, const QString &signedIn,
                                                        const QString &memberId, Record record)
{
    auto f = std::make_unique<StoreFixture>();
    f->peer.setSnapshot(withDevice(OfficePeer::defaultSnapshot(), stationDeviceJson(signedIn, memberId)));
    f->storePairing(role);
    const StationSignInScope now = StationSignInScope::current();
    switch (record) {
    case Record::Same: now.save(f->defaults); break;
    // An hour is far beyond the 5 seconds of tolerance, and the session is unchanged, so only the
    // boot time puts this record out of scope.
    case Record::OtherBoot: StationSignInScope{now.bootTime - 3600, now.loginSession}.save(f->defaults); break;
    case Record::OtherSession:
        // Adding to the real session makes it differ whatever its value, while the boot time still
        // matches.
        StationSignInScope{now.bootTime, now.loginSession + QStringLiteral("-other")}.save(f->defaults);
        break;
    case Record::None: break;
    }
    f->makeStore();
    return f;
}

void TestStationSignIn::scopeAfterSnapshot_data()
{
    QTest::addColumn<Record>("record");
    QTest::addColumn<bool>("kept");
    QTest::newRow("same boot and session") << Record::Same << true;
    QTest::newRow("other boot") << Record::OtherBoot << false;
    QTest::newRow("other session") << Record::OtherSession << false;
    QTest::newRow("no record") << Record::None << false;
}

void TestStationSignIn::scopeAfterSnapshot()
{
    QFETCH(Record, record);
    QFETCH(bool, kept);
    // No member id is passed, so the device has no member of its own and the scope check applies.
    auto f = paired(DeviceRole::room, QStringLiteral("member-2"), QString(), record);
    QVERIFY(f->waitForSnapshot());
    AppStore &store = *f->store;
    if (kept) {
        QCOMPARE(store.device()->signedInMemberId, std::optional<QString>(QStringLiteral("member-2")));
        QCOMPARE(StationSignInScope::load(f->defaults), StationSignInScope::current());
        // Gives a wrongly sent sign-out time to arrive before the count of zero is taken.
        f->settle();
        QCOMPARE(f->requestCount("POST", "devices/me/signout"), 0);
        return;
    }
    // Dropped locally at once, the record cleared, and the service asked once.
    QVERIFY(store.device());
    // Checked without waiting: the local drop and the cleared record must not depend on the
    // service's answer. Only the request below is waited for.
    QCOMPARE(store.device()->signedInMemberId, std::nullopt);
    QCOMPARE(StationSignInScope::load(f->defaults), StationSignInScope{});
    QTRY_COMPARE(f->requestCount("POST", "devices/me/signout"), 1);
    // There is a first request to take, because the line above has just waited for the count to
    // reach 1.
    const auto request = f->requestsFor("POST", "devices/me/signout").first();
    QCOMPARE(request.authorization(), std::optional<QByteArray>("Bearer " + OfficePeer::defaultToken()));
}

void TestStationSignIn::twoSnapshotsOutOfScopeSignOutOnce()
{
    auto f = paired(DeviceRole::room, QStringLiteral("member-2"));
    QVERIFY(f->waitForSnapshot());
    AppStore &store = *f->store;
    PeerAnswer stall;
    // Leaves the first sign-out unanswered, so that it is still under way when the second snapshot
    // arrives.
    stall.stall = true;
    f->peer.setAnswer("POST", "devices/me/signout", stall);

    // The sign-in began in another boot, as far as the record says.
    const StationSignInScope now = StationSignInScope::current();
    const QJsonObject signedIn
        = withDevice(OfficePeer::defaultSnapshot(), stationDeviceJson(QStringLiteral("member-2")));
    StationSignInScope{now.bootTime - 3600, now.loginSession}.save(f->defaults);
    AppStoreTestAccess::applySnapshot(store, StoreFixture::snapshot(signedIn));
    QCOMPARE(store.device()->signedInMemberId, std::nullopt);
    // The first snapshot cleared the record. Writing it again makes the second snapshot the same
    // case, another boot, and not one of a missing record.
    StationSignInScope{now.bootTime - 3600, now.loginSession}.save(f->defaults);
    AppStoreTestAccess::applySnapshot(store, StoreFixture::snapshot(signedIn));
    // The member is dropped locally again, even though no second request goes out.
    QCOMPARE(store.device()->signedInMemberId, std::nullopt);
    QTRY_COMPARE(f->requestCount("POST", "devices/me/signout"), 1);
    // The wait above ends as soon as one request is there. Settling and counting again is what
    // would reveal a second one.
    f->settle();
    QCOMPARE(f->requestCount("POST", "devices/me/signout"), 1);

    // Once the first has ended (here: timed out), the next one may go.
    f->peer.clearAnswer("POST", "devices/me/signout");
    f->clock.advance(61s); // the REST client's time limit ends the stalled request
    f->settle();
    StationSignInScope{now.bootTime - 3600, now.loginSession}.save(f->defaults);
    AppStoreTestAccess::applySnapshot(store, StoreFixture::snapshot(signedIn));
    // The count runs over the whole test, so 2 means the stalled request and one new one.
    QTRY_COMPARE(f->requestCount("POST", "devices/me/signout"), 2);
}

void TestStationSignIn::memberComputerClearsTheRecordWithoutSignOut()
{
    // The record is from another boot, which on a room computer would end the sign-in. Here the
    // device has its own member, member-1, and that is decided first.
    auto f = paired(DeviceRole::member, QStringLiteral("member-2"), QStringLiteral("member-1"), Record::OtherBoot);
    QVERIFY(f->waitForSnapshot());
    QCOMPARE(StationSignInScope::load(f->defaults), StationSignInScope{});
    // Only the record goes; the signed-in member is left as the service reported it.
    QCOMPARE(f->store->device()->signedInMemberId, std::optional<QString>(QStringLiteral("member-2")));
    f->settle();
    QCOMPARE(f->requestCount("POST", "devices/me/signout"), 0);
}

void TestStationSignIn::roomComputerHasNoFlexibleSession()
{
    auto f = paired(DeviceRole::room, QStringLiteral("member-2"));
    QVERIFY(f->waitForSnapshot());
    // The role decides: on a room computer beginning a session has no effect, and confirming a
    // room afterwards does not create one either.
    AppStoreTestAccess::beginFlexibleRoomSession(*f->store, QStringLiteral("member-2"));
    QVERIFY(f->store->flexibleRoomSession().isEmpty());
    f->store->confirmFlexibleRoom(QStringLiteral("room-1"));
    QVERIFY(f->store->flexibleRoomSession().isEmpty());
}

void TestStationSignIn::confirmRoomOnSharedWorkstation()
{
    auto f = paired(DeviceRole::shared, QStringLiteral("member-2"));
    QVERIFY(f->waitForSnapshot());
    AppStore &store = *f->store;
    AppStoreTestAccess::beginFlexibleRoomSession(store, QStringLiteral("member-2"));
    // A session begins with the member alone; the room stays empty until it is confirmed.
    QCOMPARE(store.flexibleRoomSession(), (FlexibleRoomSession{QStringLiteral("member-2"), std::nullopt}));
    // Set beforehand so that the check below can show a successful confirmation removing the
    // error.
    store.setLastError(QStringLiteral("Choose a room for this sign-in before sending."));
    store.confirmFlexibleRoom(QStringLiteral("room-2"));
    QCOMPARE(store.flexibleRoomSession(), (FlexibleRoomSession{QStringLiteral("member-2"), QStringLiteral("room-2")}));
    QCOMPARE(store.confirmedFlexibleRoomId(), std::optional<QString>(QStringLiteral("room-2")));
    QCOMPARE(f->defaults.string(QStringLiteral("lastUsedRoomId")), QStringLiteral("room-2"));
    QCOMPARE(store.lastError(), std::nullopt);

    // An unknown room is refused; the confirmed one stays.
    store.confirmFlexibleRoom(QStringLiteral("room-9"));
    QCOMPARE(store.flexibleRoomSession().confirmedRoomId, std::optional<QString>(QStringLiteral("room-2")));
}

void TestStationSignIn::confirmInactiveRoomChangesNothing()
{
    // Built by hand and not through paired(), which has no way to change the rooms in the
    // snapshot.
    auto f = std::make_unique<StoreFixture>();
    QJsonObject snapshot = withDevice(OfficePeer::defaultSnapshot(), stationDeviceJson(QStringLiteral("member-2")));
    snapshot.insert("rooms",
                    QJsonArray{QJsonObject{{"id", "room-1"}, {"name", "Room 1"}},
                               QJsonObject{{"id", "room-2"}, {"name", "Room 2"}, {"active", false}}});
    f->peer.setSnapshot(snapshot);
    f->storePairing(DeviceRole::shared);
    StationSignInScope::current().save(f->defaults);
    AppStore &store = f->makeStore();
    QVERIFY(f->waitForSnapshot());
    AppStoreTestAccess::beginFlexibleRoomSession(store, QStringLiteral("member-2"));
    store.setLastError(QStringLiteral("earlier"));
    // A copy taken before the attempt, to show that the refusal leaves both member and room as
    // they were.
    const FlexibleRoomSession before = store.flexibleRoomSession();
    store.confirmFlexibleRoom(QStringLiteral("room-2"));
    QCOMPARE(store.flexibleRoomSession(), before);
    // A refused room leaves the earlier error standing, unlike a successful confirmation, which
    // clears it.
    QCOMPARE(store.lastError(), std::optional<QString>(QStringLiteral("earlier")));
    QVERIFY(!f->defaults.contains(QStringLiteral("lastUsedRoomId")));
}

void TestStationSignIn::deactivatedRoomIsClearedAtNextSnapshot()
{
    auto f = paired(DeviceRole::shared, QStringLiteral("member-2"));
    QVERIFY(f->waitForSnapshot());
    AppStore &store = *f->store;
    AppStoreTestAccess::beginFlexibleRoomSession(store, QStringLiteral("member-2"));
    store.confirmFlexibleRoom(QStringLiteral("room-1"));
    QCOMPARE(store.confirmedFlexibleRoomId(), std::optional<QString>(QStringLiteral("room-1")));

    QJsonObject snapshot = withDevice(OfficePeer::defaultSnapshot(), stationDeviceJson(QStringLiteral("member-2")));
    // Room-1 is still in the list and only marked inactive, so being listed is not enough to keep
    // it confirmed.
    snapshot.insert("rooms",
                    QJsonArray{QJsonObject{{"id", "room-1"}, {"name", "Room 1"}, {"active", false}},
                               QJsonObject{{"id", "room-2"}, {"name", "Room 2"}}});
    AppStoreTestAccess::applySnapshot(store, StoreFixture::snapshot(snapshot));
    // Losing the room does not end the session: the member stays and can confirm another room.
    QCOMPARE(store.flexibleRoomSession(), (FlexibleRoomSession{QStringLiteral("member-2"), std::nullopt}));
    QCOMPARE(store.device()->signedInMemberId, std::optional<QString>(QStringLiteral("member-2")));
    // The last choice outlives the session, for the screens to offer again.
    QCOMPARE(f->defaults.string(QStringLiteral("lastUsedRoomId")), QStringLiteral("room-1"));
}

void TestStationSignIn::powerOffWithNobodySignedIn()
{
    auto f = paired(DeviceRole::shared, QString());
    QVERIFY(f->waitForSnapshot());
    AppStore &store = *f->store;
    // Written directly, past the steps that normally begin a session, so the ids need not exist in
    // the office.
    AppStoreTestAccess::setFlexibleRoomSession(store, FlexibleRoomSession{QStringLiteral("m"), QStringLiteral("r")});
    // Saved after the snapshot on purpose. With nobody signed in, the snapshot itself clears the
    // record, and the check below would then prove nothing about power-off.
    StationSignInScope::current().save(f->defaults);
    AppStoreTestAccess::handleWillPowerOff(store);
    // Read straight after the call: the session and the record must be gone by the time the
    // handler returns.
    QVERIFY(store.flexibleRoomSession().isEmpty());
    QCOMPARE(StationSignInScope::load(f->defaults), StationSignInScope{});
    f->settle();
    QCOMPARE(f->requestCount("POST", "devices/me/signout"), 0);
}

QTEST_GUILESS_MAIN(TestStationSignIn)
#include "tst_station_sign_in.moc"
