// The office queries on one office: who acts, who receives what, what was
// sent, the badge count, departments, rooms and types.
#include "support/record_lists.h"
#include "support/store_fixture.h"
#include "support/test_main.h"

#include "platform/localization.h"
#include "store/station_sign_in.h"

#include <QJsonArray>

using namespace qbk;
using namespace qbk::test;

// Checks the store's query methods against one fixed office, so the expected queues, badges and
// labels can be traced back to the JSON built in officeSnapshot. QueryStore loads that office into
// a store and sets the device role and shared-room session, and the data-driven slots then compare
// query results row by row. The tables depend on one another through the snapshot: changing a
// member, type or signal there shifts expected values in several tests. The last slot uses a store
// with no snapshot, to pin what the queries answer before any office is loaded.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Builds the whole snapshot as JSON. Only the device and the sender setting vary, so differences
// between rows come from those two, the role and the session. Optional keys are left out on
// purpose in places, because the expected results also pin their defaults.
QJsonObject officeSnapshot(const QJsonObject &device, bool requireSignedInSender = false)
{
    QJsonObject settings{{"allowAnyProvider", true}};
    // The key is absent rather than false when not asked for, so the other tests run on the
    // default.
    if (requireSignedInSender)
        settings.insert("requireSignedInSender", true);
    // The labels are chosen to tell the label sources apart: "Doctor" must lose to the localised
    // text, "billing" has an empty plural, and "lab" has no plural at all.
    const QJsonObject office{
        {"id", "office-q"},
        {"name", "Birch Clinic"},
        {"vertical", "dental"},
        {"settings", settings},
        {"departments",
         QJsonArray{QJsonObject{{"key", "provider"}, {"label", "Doctor"}},
                    QJsonObject{{"key", "assistant"}, {"label", "Assistant"}},
                    QJsonObject{{"key", "billing"}, {"label", "Billing office"}, {"labelPlural", ""}},
                    QJsonObject{{"key", "lab"}, {"label", "Lab"}}}},
    };
    // p1 and a1 carry neither flag and must count as active and on shift. p2 is active but off
    // shift, and p3 is inactive, so the two conditions can be told apart.
    const QJsonArray members{
        QJsonObject{{"id", "p1"}, {"name", "Dr. One"}, {"department", "provider"}},
        QJsonObject{{"id", "p2"}, {"name", "Dr. Two"}, {"department", "provider"}, {"onShift", false}},
        QJsonObject{{"id", "p3"}, {"name", "Dr. Three"}, {"department", "provider"}, {"active", false}},
        QJsonObject{{"id", "a1"}, {"name", "Ann"}, {"department", "assistant"}},
        QJsonObject{{"id", "a2"}, {"name", "Abe"}, {"department", "assistant"}, {"onShift", true}},
    };
    // r1 leaves "active" out and r2 sets it; both must be listed. r3 exists but is inactive, so it
    // tests rejection of a known room rather than an unknown id.
    const QJsonArray rooms{QJsonObject{{"id", "r1"}, {"name", "Room 1"}},
                           QJsonObject{{"id", "r2"}, {"name", "Room 2"}, {"active", true}},
                           QJsonObject{{"id", "r3"}, {"name", "Room 3"}, {"active", false}}};
    // Priority and sortOrder disagree deliberately: t-high has the top active priority but the
    // last sort position, and t-neg sorts first with a middling priority. A mix-up of the two
    // orders would therefore show. t-off has the highest priority of all but is inactive.
    const QJsonArray types{
        QJsonObject{{"id", "t-low"}, {"key", "b"}, {"label", "Low"}, {"color", "#111111"}, {"priority", 1}},
        QJsonObject{{"id", "t-high"},
                    {"key", "a"},
                    {"label", "High"},
                    {"color", "#222222"},
                    {"priority", 10},
                    {"sortOrder", 2}},
        QJsonObject{
            {"id", "t-neg"}, {"key", "z"}, {"label", "Neg"}, {"color", "#333333"}, {"priority", 5}, {"sortOrder", -1}},
        QJsonObject{{"id", "t-c"}, {"key", "c"}, {"label", "C"}, {"color", "#444444"}, {"priority", 0}},
        QJsonObject{{"id", "t-off"},
                    {"key", "off"},
                    {"label", "Off"},
                    {"color", "#555555"},
                    {"priority", 99},
                    {"active", false}},
    };
    // Holds the fields common to the signals; extra is merged afterwards, and since insert
    // replaces an existing key, it would win over a common field of the same name.
    auto sig = [](const char *id, const char *room, const char *type, const char *status, const char *at,
                  QJsonObject extra) {
        QJsonObject o{{"id", id}, {"roomId", room}, {"typeId", type}, {"status", status}, {"createdAt", at}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            o.insert(it.key(), it.value());
        return o;
    };
    // Each signal covers one routing case. s2 names a department but no provider, s3 was taken by
    // p2, s4 has an empty providerIds list, s5 is acknowledged without an acknowledger, s6 is p1's
    // own request, s7 has providerIds and providerId disagreeing, and s8 is finished. Creation
    // times rise from s1 to s7, so signals of equal priority come out in id order.
    const QJsonArray signalList{
        sig("s1", "r1", "t-low", "waiting", "2026-01-05T09:00:00Z", {{"providerId", "p1"}, {"requesterId", "a1"}}),
        sig("s2", "r2", "t-high", "waiting", "2026-01-05T09:01:00Z",
            {{"toDepartment", "assistant"}, {"requesterId", "a1"}}),
        sig("s3", "r1", "t-low", "acknowledged", "2026-01-05T09:02:00Z",
            {{"providerIds", QJsonArray{"p1", "p2"}}, {"acknowledgedBy", "p2"}, {"requesterId", "a2"}}),
        sig("s4", "r1", "t-low", "waiting", "2026-01-05T09:03:00Z", {{"providerIds", QJsonArray{}}}),
        sig("s5", "r2", "t-low", "acknowledged", "2026-01-05T09:04:00Z", {{"providerId", "p1"}}),
        sig("s6", "r2", "t-low", "waiting", "2026-01-05T09:05:00Z", {{"providerId", "p1"}, {"requesterId", "p1"}}),
        sig("s7", "r1", "t-low", "waiting", "2026-01-05T09:06:00Z",
            {{"providerIds", QJsonArray{"a2"}}, {"providerId", "p1"}}),
        sig("s8", "r1", "t-low", "done", "2026-01-05T08:00:00Z", {{"providerId", "p1"}}),
    };
    return QJsonObject{{"office", office},     {"members", members},    {"rooms", rooms},
                       {"signalTypes", types}, {"signals", signalList}, {"device", device}};
}

// A store holding the office, seen from a device of `role`.
struct QueryStore {
    StoreFixture f;
    AppStore *store = nullptr;
    QueryStore(DeviceRole role, const QJsonObject &device, bool requireSignedInSender = false,
               FlexibleRoomSession session = {})
    {
        // The sign-in happened in this boot and login session.
        StationSignInScope::current().save(f.defaults);
        // The sign-in scope is saved to the defaults before the store is made, so it is already
        // there when the store first looks at them.
        store = &f.makeStore();
        AppStoreTestAccess::setRole(*store, role);
        AppStoreTestAccess::applySnapshot(*store,
                                          StoreFixture::snapshot(officeSnapshot(device, requireSignedInSender)));
        // Applied last, once the members and rooms the session refers to are loaded. The default
        // session has nothing confirmed.
        AppStoreTestAccess::setFlexibleRoomSession(*store, session);
    }
};

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row, so the
// names must stay matched.
class TestAppStoreQueries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void receivedQueueForMember_data();
    void receivedQueueForMember();
    void computerQueues_data();
    void computerQueues();
    void stationSignIn_data();
    void stationSignIn();
    void departmentLabel_data();
    void departmentLabel();
    void listsAndLookups();
    void emptyStore();
};

void TestAppStoreQueries::receivedQueueForMember_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QStringList>("queue");
    // Type priority first, then age; combined calls judged by providerIds
    // alone; own requests and signals taken by others left out.
    QTest::newRow("on-shift provider") << "p1" << QStringList{"s2", "s1", "s5"};
    // s2 names no provider and reaches p1 but not p2, who is off shift. s3 names p2, and p2 is
    // also the one who acknowledged it, so it stays.
    QTest::newRow("off-shift provider: only what names it") << "p2" << QStringList{"s3"};
    // The department in s2 does not bring it to assistants: a1 requested it, and a2 in the next
    // row does not get it either.
    QTest::newRow("assistant: no unaddressed signals") << "a1" << QStringList{};
    QTest::newRow("assistant named in providerIds") << "a2" << QStringList{"s7"};
    QTest::newRow("unknown member") << "x9" << QStringList{};
}

void TestAppStoreQueries::receivedQueueForMember()
{
    QFETCH(QString, member);
    QFETCH(QStringList, queue);
    // The device has no signed-in member; the queue depends on the member passed in, not on who
    // acts at the computer.
    QueryStore q(DeviceRole::room, QJsonObject{{"id", "d"}, {"kind", "desktop_mac"}, {"roomId", "r1"}});
    QCOMPARE(ids(q.store->receivedQueueForMember(member)), queue);
}

// Values must be streamed in the order of the columns below. The two strings after the device are
// the session's member and room, where an empty string means that part is left unset.
void TestAppStoreQueries::computerQueues_data()
{
    QTest::addColumn<DeviceRole>("role");
    QTest::addColumn<QJsonObject>("device");
    QTest::addColumn<QString>("sessionMember");
    QTest::addColumn<QString>("sessionRoom");
    QTest::addColumn<QString>("acting");
    QTest::addColumn<QStringList>("received");
    QTest::addColumn<QStringList>("receivedInR1");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("confirmedRoom");
    QTest::addColumn<int>("badge");

    const QJsonObject roomOnly{{"id", "d"}, {"kind", "desktop_mac"}, {"roomId", "r1"}};
    // A room computer's sent queue goes by room, whoever asked: the four active signals of r1.
    // With nobody acting, the badge falls back to all seven active signals.
    QTest::newRow("room computer, nobody acting")
        << DeviceRole::room << roomOnly << ""
        << ""
        << "" << QStringList{} << QStringList{} << QStringList{"s1", "s3", "s4", "s7"} << "" << 7;
    // Signing in a2 narrows the badge from 7 to the one signal a2 receives, s7. The sent queue
    // stays that of the room.
    QJsonObject roomSignedIn = roomOnly;
    roomSignedIn.insert("signedInMemberId", "a2");
    QTest::newRow("room computer, a2 signed in")
        << DeviceRole::room << roomSignedIn << ""
        << ""
        << "a2" << QStringList{"s7"} << QStringList{"s7"} << QStringList{"s1", "s3", "s4", "s7"} << "" << 1;
    // The sent queue now goes by requester, giving only s6, and the badge is the length of p1's
    // received queue, 3.
    const QJsonObject memberComputer{
        {"id", "d"}, {"kind", "desktop_mac"}, {"memberId", "p1"}, {"signedInMemberId", "a2"}};
    QTest::newRow("member computer acts as its member, not the signed-in one")
        << DeviceRole::member << memberComputer << ""
        << ""
        << "p1" << QStringList{"s2", "s1", "s5"} << QStringList{"s1"} << QStringList{"s6"} << "" << 3;
    // An unknown member id does not fall back to the signed-in a2. Nobody acts, the queues are
    // empty and the badge is 7, as on a room computer without a member.
    const QJsonObject unknownMember{
        {"id", "d"}, {"kind", "desktop_mac"}, {"memberId", "zz"}, {"signedInMemberId", "a2"}};
    QTest::newRow("member computer whose member is unknown")
        << DeviceRole::member << unknownMember << ""
        << ""
        << "" << QStringList{} << QStringList{} << QStringList{} << "" << 7;
    const QJsonObject shared{{"id", "d"}, {"kind", "desktop_mac"}, {"signedInMemberId", "p1"}};
    // The received queue still spans the office, but the badge counts only the confirmed room: s1
    // is in r1, while s2 and s5 are in r2.
    QTest::newRow("shared, confirmed room")
        << DeviceRole::shared << shared << "p1"
        << "r1"
        << "p1" << QStringList{"s2", "s1", "s5"} << QStringList{"s1"} << QStringList{"s6"} << "r1" << 1;
    // The same queue as above with the other room confirmed: s2 and s5 make the badge 2.
    QTest::newRow("shared, confirmed room 2")
        << DeviceRole::shared << shared << "p1"
        << "r2"
        << "p1" << QStringList{"s2", "s1", "s5"} << QStringList{"s1"} << QStringList{"s6"} << "r2" << 2;
    // A confirmation counts only for the member who made it. p1 is signed in but the session
    // belongs to a2, so no room is confirmed and the badge is 0, not 1.
    QTest::newRow("shared, session of another member")
        << DeviceRole::shared << shared << "a2"
        << "r1"
        << "p1" << QStringList{"s2", "s1", "s5"} << QStringList{"s1"} << QStringList{"s6"} << "" << 0;
    // r3 is in the snapshot but inactive, so the session's room is not accepted even though its
    // member matches.
    QTest::newRow("shared, inactive room")
        << DeviceRole::shared << shared << "p1"
        << "r3"
        << "p1" << QStringList{"s2", "s1", "s5"} << QStringList{"s1"} << QStringList{"s6"} << "" << 0;
    // Without a confirmed room a shared computer shows 0, although p1 has three signals waiting in
    // the queue.
    QTest::newRow("shared, no room confirmed")
        << DeviceRole::shared << shared << "p1"
        << ""
        << "p1" << QStringList{"s2", "s1", "s5"} << QStringList{"s1"} << QStringList{"s6"} << "" << 0;
    // Unlike the room and member roles, a shared computer with nobody acting shows 0 rather than
    // 7.
    const QJsonObject sharedNobody{{"id", "d"}, {"kind", "desktop_mac"}};
    QTest::newRow("shared, nobody signed in") << DeviceRole::shared << sharedNobody << ""
                                              << ""
                                              << "" << QStringList{} << QStringList{} << QStringList{} << "" << 0;
}

void TestAppStoreQueries::computerQueues()
{
    QFETCH(DeviceRole, role);
    QFETCH(QJsonObject, device);
    QFETCH(QString, sessionMember);
    QFETCH(QString, sessionRoom);
    QFETCH(QString, acting);
    QFETCH(QStringList, received);
    QFETCH(QStringList, receivedInR1);
    QFETCH(QStringList, sent);
    QFETCH(QString, confirmedRoom);
    QFETCH(int, badge);
    FlexibleRoomSession session;
    // Empty columns leave the session field untouched instead of storing an empty id, so "not set"
    // is what gets tested.
    if (!sessionMember.isEmpty())
        session.signedInMemberId = sessionMember;
    if (!sessionRoom.isEmpty())
        session.confirmedRoomId = sessionRoom;
    QueryStore q(role, device, false, session);
    AppStore &store = *q.store;
    QCOMPARE(store.actingMember() ? store.actingMember()->id : QString(), acting);
    QCOMPARE(ids(store.receivedQueueForRoom()), received);
    QCOMPARE(ids(store.receivedQueueForRoom(QStringLiteral("r1"))), receivedInR1);
    QCOMPARE(ids(store.sentQueue()), sent);
    // The expected list is derived from the unfiltered sent queue, so this checks that filtering
    // by room keeps the same signals in the same order. For p1 that is s6; for the r1 computers it
    // is empty.
    QStringList sentInR2;
    for (const Signal &s : store.sentQueue())
        if (s.roomId == QLatin1String("r2"))
            sentInR2.append(s.id);
    QCOMPARE(ids(store.sentQueue(QStringLiteral("r2"))), sentInR2);
    QCOMPARE(store.confirmedFlexibleRoomId().value_or(QString()), confirmedRoom);
    QCOMPARE(store.badgeCount(), badge);
}

// "supports" tells whether signing in applies to this computer at all, "needs" whether it does and
// nobody is signed in yet. Signing in clears the second but not the first.
void TestAppStoreQueries::stationSignIn_data()
{
    QTest::addColumn<DeviceRole>("role");
    QTest::addColumn<QJsonObject>("device");
    QTest::addColumn<bool>("requireSignedInSender");
    QTest::addColumn<bool>("supports");
    QTest::addColumn<bool>("needs");
    const QJsonObject bare{{"id", "d"}, {"kind", "desktop_mac"}};
    QJsonObject signedIn = bare;
    signedIn.insert("signedInMemberId", "a1");
    QJsonObject bound = bare;
    bound.insert("memberId", "p1");
    QTest::newRow("shared") << DeviceRole::shared << bare << false << true << true;
    QTest::newRow("shared, signed in") << DeviceRole::shared << signedIn << false << true << false;
    // A memberId on the device fixes who acts, so sign-in no longer applies even in the shared
    // role.
    QTest::newRow("shared but bound to a member") << DeviceRole::shared << bound << false << false << false;
    // The office setting is on here and still has no effect: it matters for the room role, as the
    // last two rows show, but not for a member computer.
    QTest::newRow("member") << DeviceRole::member << bare << true << false << false;
    QTest::newRow("room") << DeviceRole::room << bare << false << false << false;
    QTest::newRow("room requiring a signed-in sender") << DeviceRole::room << bare << true << true << true;
    QTest::newRow("room requiring it, signed in") << DeviceRole::room << signedIn << true << true << false;
}

void TestAppStoreQueries::stationSignIn()
{
    QFETCH(DeviceRole, role);
    QFETCH(QJsonObject, device);
    QFETCH(bool, requireSignedInSender);
    QFETCH(bool, supports);
    QFETCH(bool, needs);
    QueryStore q(role, device, requireSignedInSender);
    QCOMPARE(q.store->supportsStationSignIn(), supports);
    QCOMPARE(q.store->needsStationSignIn(), needs);
}

void TestAppStoreQueries::departmentLabel_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("plural");
    QTest::addColumn<QString>("label");
    // Expected texts for the localised departments come from the same lookup as the store's, so
    // the rows do not depend on the language in use.
    const Localization &l = Localization::shared();
    // The localised text wins over the office's own "Doctor". Its key includes the vertical, while
    // the assistant row below uses a key without one.
    QTest::newRow("provider, localised for the vertical") << "provider" << false << l.text("dept-provider-dental");
    QTest::newRow("provider, plural") << "provider" << true << l.text("dept-provider-dental-plural");
    QTest::newRow("assistant, localised") << "assistant" << true << l.text("dept-assistant-plural");
    QTest::newRow("office label") << "lab" << false << "Lab";
    QTest::newRow("office label, no plural given") << "lab" << true << "Lab";
    // A plural that is present but empty does not fall back to the singular "Billing office"; the
    // capitalised key is used instead.
    QTest::newRow("empty plural label: capitalised key") << "billing" << true << "Billing";
    QTest::newRow("singular of that department") << "billing" << false << "Billing office";
    QTest::newRow("unknown key, capitalised") << "front office" << true << "Front Office";
    // The same word rule as an unknown signal status: a word starts after
    // any character that is neither a letter nor a number.
    QTest::newRow("unknown key with a hyphen") << "x-ray" << false << "X-Ray";
    QTest::newRow("unknown key with an underscore") << "lab_imaging" << true << "Lab_Imaging";
}

void TestAppStoreQueries::departmentLabel()
{
    QFETCH(QString, key);
    QFETCH(bool, plural);
    QFETCH(QString, label);
    QueryStore q(DeviceRole::room, QJsonObject{{"id", "d"}, {"kind", "desktop_mac"}});
    QCOMPARE(q.store->departmentLabel(key, plural), label);
}

void TestAppStoreQueries::listsAndLookups()
{
    // A shared computer with p1 signed in, so p1 is the acting member and the shared-only room
    // lookup further down can answer.
    QueryStore q(DeviceRole::shared, QJsonObject{{"id", "d"}, {"kind", "desktop_mac"}, {"signedInMemberId", "p1"}});
    AppStore &store = *q.store;
    // The snapshot kept only the active signals, in its order.
    QCOMPARE(ids(store.signalList()), (QStringList{"s1", "s2", "s3", "s4", "s5", "s6", "s7"}));
    // Being off shift does not make a member inactive: p2 is listed here and p3 is not. The
    // recipient list below is narrower and leaves out both p2 and the acting p1.
    QCOMPARE(ids(store.activeMembers()), (QStringList{"p1", "p2", "a1", "a2"}));
    QCOMPARE(ids(store.recipientCandidates()), (QStringList{"a1", "a2"}));
    QCOMPARE(ids(store.activeRooms()), (QStringList{"r1", "r2"}));
    QCOMPARE(store.departments().size(), 4);
    QStringList typeKeys;
    for (const SignalType &t : store.activeSignalTypes())
        typeKeys.append(t.key);
    // Ordered by sortOrder, not priority: z has -1, b and c have none and fall in between, and a
    // has 2. Ordering by priority would put a first.
    QCOMPARE(typeKeys, (QStringList{"z", "b", "c", "a"}));
    // Position in the whole office queue, not in anyone's own queue.
    QCOMPARE(store.queuePosition(QStringLiteral("s2")), std::optional<int>(1));
    // Positions start at 1. s2 comes first on priority, and the other six follow by age, which
    // puts s7 last. The finished s8 has no position.
    QCOMPARE(store.queuePosition(QStringLiteral("s7")), std::optional<int>(7));
    QCOMPARE(store.queuePosition(QStringLiteral("s8")), std::nullopt);

    // The index relies on the list order checked at the top of this test: 2 is s3, and 4, used
    // below, is s5, which has no requester.
    const Signal s3 = store.signalList().at(2);
    QCOMPARE(store.roomFor(s3)->name, QStringLiteral("Room 1"));
    QCOMPARE(store.signalTypeFor(s3)->key, QStringLiteral("b"));
    QVERIFY(!store.providerFor(s3)); // addressed through providerIds only
    QCOMPARE(store.acknowledgerFor(s3)->id, QStringLiteral("p2"));
    QCOMPARE(store.requesterFor(s3)->id, QStringLiteral("a2"));
    QVERIFY(!store.requesterFor(store.signalList().at(4)));

    // The last used room: shared role only, active rooms only.
    QVERIFY(!store.lastUsedFlexibleRoom());
    // Written behind the store's back, yet the next call must see it: the lookup follows the
    // current defaults without a new snapshot.
    q.f.defaults.setValue(QStringLiteral("lastUsedRoomId"), QStringLiteral("r2"));
    QCOMPARE(store.lastUsedFlexibleRoom()->id, QStringLiteral("r2"));
    q.f.defaults.setValue(QStringLiteral("lastUsedRoomId"), QStringLiteral("r3"));
    QVERIFY(!store.lastUsedFlexibleRoom());
    // r1 is active and would be accepted in the shared role, so the empty result below can only
    // come from the change of role.
    q.f.defaults.setValue(QStringLiteral("lastUsedRoomId"), QStringLiteral("r1"));
    AppStoreTestAccess::setRole(store, DeviceRole::room);
    QVERIFY(!store.lastUsedFlexibleRoom());
}

void TestAppStoreQueries::emptyStore()
{
    // Bypasses QueryStore on purpose: no snapshot is applied, so there is no device, member or
    // office to draw on. The queries must still answer with empty values.
    StoreFixture f;
    AppStore &store = f.makeStore();
    QVERIFY(!store.actingMember());
    QVERIFY(!store.deviceRoom());
    QVERIFY(store.receivedQueueForRoom().isEmpty());
    QVERIFY(store.sentQueue().isEmpty());
    QVERIFY(store.departments().isEmpty());
    // Nobody acts here either, but with no signals loaded the count is 0.
    QCOMPARE(store.badgeCount(), 0);
    QVERIFY(!store.needsStationSignIn());
    // The role alone is enough to ask for a sign-in; no office has to be loaded first.
    AppStoreTestAccess::setRole(store, DeviceRole::shared);
    QVERIFY(store.needsStationSignIn());
}

// Runs with a core application only, so no display is needed. The generated moc code is included
// after it because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestAppStoreQueries)
#include "tst_app_store_queries.moc"
