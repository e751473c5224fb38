// The store's desktop notifications, end to end: the store against the
// loopback office service, its notifications going to a fake notification
// service on a private session bus.
#include "support/test_main.h"

#include "model/labels.h"
#include "platform/freedesktop_notifications.h"
#include "store/station_sign_in.h"
#include "support/fake_notification_server.h"
#include "support/store_fixture.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>

using namespace qbk;
using namespace qbk::test;
using namespace std::chrono_literals;

// Runs a helper that may fail the test, and stops the test when it did.
#define REQUIRE(call)                                                                                                  \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

namespace {

// The separator the store puts between the parts of a title or body: a middle dot with a space on
// each side.
const QString kDot = QStringLiteral(" \u00B7 ");
// On the bus the actions are one flat list in which each key is followed by its label, so two
// buttons take four entries.
const QStringList kButtons{QStringLiteral("ONMYWAY"), QStringLiteral("On my way"), QStringLiteral("DONE"),
                           QStringLiteral("Done")};

// The app's own identifier travels as a hint, since the bus numbers notifications by itself.
// Without the hint this is an empty text and a comparison simply fails.
QString identifierOf(const FakeNotificationServer::NotifyCall &call)
{
    return call.hints.value(QStringLiteral("x-quillbrook-identifier")).toString();
}

// The expected label comes from the same function the app uses, so a change of wording there does
// not break the comparisons here.
QString typeName()
{
    return signalTypeDisplayName(QStringLiteral("ready"), QStringLiteral("Ready"), QStringLiteral("dental"));
}

// One running store whose notifications go over the session bus.
struct BusStore {
    // Members are destroyed in reverse order, so the fake server outlives the fixture and the
    // store and centre that talk to it.
    FakeNotificationServer server;
    StoreFixture f;
    // Not owned: the centre belongs to the notification service built in the constructor, and this
    // pointer is good only while that service lives.
    FreedesktopNotificationCenter *center = nullptr;

    BusStore()
    {
        f.peer.setAcceptedTokens({OfficePeer::defaultToken()});
        auto busCenter = std::make_unique<FreedesktopNotificationCenter>(QDBusConnection::sessionBus());
        // The address has to be taken before the move below, which leaves busCenter empty.
        center = busCenter.get();
        // Tests on this struct go through the bus centre. With the fixture's pointer cleared,
        // nothing can reach for the in-memory centre once its service is replaced on the next
        // line.
        f.center = nullptr;
        f.notifications = std::make_unique<NotificationService>(std::move(busCenter));
    }

    // Call this before run(), and check the result: the store's centre needs a notification server
    // on the bus to post to.
    bool start() { return server.start(); }

    // The office as the peer serves it, changed by `edit`.
    void editSnapshot(const std::function<void(QJsonObject &)> &edit)
    {
        // A copy is changed and put back. Nothing is sent here, so a running store does not hear
        // of the edit until a message, a fetch or a new connection brings it.
        QJsonObject snapshot = f.peer.snapshot();
        edit(snapshot);
        f.peer.setSnapshot(snapshot);
    }
    void setDevice(const QJsonObject &fields)
    {
        editSnapshot([&](QJsonObject &s) {
            // toObject() gives a copy, so the changed device has to be inserted again. Fields not
            // named in `fields` keep their value; QJsonValue::Null sets a field to null and does
            // not remove it.
            QJsonObject device = s.value("device").toObject();
            for (auto it = fields.begin(); it != fields.end(); ++it)
                device.insert(it.key(), it.value());
            s.insert("device", device);
        });
    }
    void editMember(const QString &id, const QJsonObject &fields)
    {
        editSnapshot([&](QJsonObject &s) {
            QJsonArray members = s.value("members").toArray();
            for (qsizetype i = 0; i < members.size(); ++i) {
                QJsonObject m = members[i].toObject();
                if (m.value("id").toString() != id)
                    continue;
                for (auto it = fields.begin(); it != fields.end(); ++it)
                    m.insert(it.key(), it.value());
                // Both the member and the array are copies, so each has to be written back. An id
                // that no member has leaves the office as it was.
                members[i] = m;
            }
            s.insert("members", members);
        });
    }

    // A new signal at the office: kept by the peer and announced on the socket.
    void createSignal(const QJsonObject &signal)
    {
        // Kept first and announced second, so that a state fetched or sent after the announcement
        // already holds the signal.
        editSnapshot([&](QJsonObject &s) {
            QJsonArray signals = s.value("signals").toArray();
            signals.append(signal);
            s.insert("signals", signals);
        });
        send(QStringLiteral("signal.created"), signal);
    }

    // One live message on the store's socket.
    void send(const QString &type, const QJsonValue &data = QJsonValue::Undefined) { f.broadcast(type, data); }

    AppStore &run(DeviceRole role)
    {
        // The pairing and the sign-in scope have to be stored before makeStore(), because the
        // store picks them up when it starts. Edits of the device or a member that should be in
        // the first snapshot belong before run() too.
        f.storePairing(role);
        // A station sign-in, if any, was made in this boot and login session.
        StationSignInScope::current().save(f.defaults);
        f.relayOfficeEvents();
        AppStore &store = f.makeStore();
        return store;
    }

    // The number the bus server gave to the signal's notification. Real numbers are above zero, so
    // the tests wait for a value other than 0 to know that the notification is shown.
    quint32 busId(const QString &signalId) const
    {
        return center->busIdForIdentifier(signalNotificationIdentifier(signalId));
    }
};

// The action of a PATCH of a signal.
QString patchAction(const PeerHttpRequest &request)
{
    // A body that is not JSON gives an empty text, so the comparison in the test fails with the
    // text it expected.
    return QJsonDocument::fromJson(request.body).object().value("action").toString();
}

// A waiting signal from member-2 to member-1. `extra` is inserted last and wins: {"providerId",
// "member-2"} makes it a signal for someone else.
QJsonObject forMember1(const QString &id, const QJsonObject &extra = {})
{
    QJsonObject fields{{"providerId", "member-1"}, {"requesterId", "member-2"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        fields.insert(it.key(), it.value());
    return signalJson(id, QStringLiteral("waiting"), fields);
}

} // namespace

// The helpers are private but not slots, so Qt Test does not run them as tests. Their checks only
// leave the helper itself, which is why callers wrap them in REQUIRE.
class TestNotificationStore : public QObject {
    Q_OBJECT

private:
    // A member computer of member-1 with its first snapshot.
    void startMemberComputer(BusStore &b)
    {
        QVERIFY(b.start());
        // The device belongs to member-1 and has no room. It is set before run(), so the very
        // first snapshot already says who is acting.
        b.setDevice({{"memberId", "member-1"}, {"roomId", QJsonValue::Null}});
        b.run(DeviceRole::member);
        QVERIFY(b.f.waitForSnapshot());
        QVERIFY(b.f.waitForUpgraded());
        // The centre learns asynchronously who owns the notification service. Tests go on only
        // when it knows the fake server, since presses from any other sender are ignored.
        QTRY_COMPARE(b.center->currentOwner(), b.server.uniqueName());
    }

    // A member computer showing member-1 the notification of signal "sig-1".
    void showingSignal(BusStore &b)
    {
        // REQUIRE leaves only this helper when the start failed, so the caller needs its own
        // REQUIRE to stop as well.
        REQUIRE(startMemberComputer(b));
        b.createSignal(forMember1(QStringLiteral("sig-1")));
        QTRY_VERIFY(b.busId(QStringLiteral("sig-1")) != 0);
    }

    // The socket drops and, once its back-off is over in virtual time,
    // connects again (the peer sends its office on the new connection).
    void dropAndReconnect(BusStore &b)
    {
        // The count only goes up, so a value above the one noted before the drop means a new
        // connection and not the old one.
        const int upgrades = b.f.socket.upgradedCount();
        b.f.socket.drop();
        QTRY_COMPARE(b.f.store->connectionState(), ConnectionState::disconnected);
        // At most 120 steps of 250 ms, which is 30 seconds of virtual time. Small steps let the
        // back-off run out whatever its length, without real waiting.
        for (int i = 0; i < 120 && b.f.socket.upgradedCount() == upgrades; ++i) {
            // The clock moves only when no attempt is under way: either the last one has ended in
            // disconnected again or the new connection is up.
            QTRY_VERIFY(b.f.store->connectionState() == ConnectionState::disconnected
                        || b.f.socket.upgradedCount() > upgrades);
            b.f.clock.advance(250ms);
        }
        // Fails the test here when the steps ran out without a connection.
        QTRY_VERIFY(b.f.socket.upgradedCount() > upgrades);
    }

    // A new session of the same pairing whose state has not arrived yet:
    // its REST fetch stalls, its socket is open.
    void newSessionWithoutState(BusStore &b)
    {
        // Queued before the session starts, so that its first state fetch is the one that gets the
        // stalled answer.
        PeerAnswer stalled;
        stalled.stall = true;
        b.f.peer.queueAnswer("GET", "state", stalled);
        const int upgrades = b.f.socket.upgradedCount();
        AppStoreTestAccess::startSession(*b.f.store, b.f.peer.baseUrl(), QString::fromUtf8(OfficePeer::defaultToken()));
        // Starting a session drops the authenticated state at once, although the store had a
        // snapshot a moment ago.
        QVERIFY(!b.f.store->hasAuthenticatedSnapshot());
        // Waits for a new upgrade and for a socket that is still open, because the tests send the
        // snapshot over it afterwards.
        QTRY_VERIFY(b.f.socket.upgradedCount() > upgrades && b.f.socket.openCount() >= 1);
    }

private Q_SLOTS:
    void newSignalPostsOneNotification_data();
    void newSignalPostsOneNotification();
    void unknownRoomAndTypeAndUnaddressed();
    void signalsThatPostNothing_data();
    void signalsThatPostNothing();
    void sharedWorkstationOnlyForItsConfirmedRoom();
    void onMyWayAcknowledgesAtTheOffice();
    void doneFromNotificationMarksDone();
    void actionBeforeSnapshotIsAppliedAfterIt();
    void actionForGoneSignalIsDropped();
    void twoPressesWhileWaitingQueueOneAction();
    void doneSignalNotificationIsRemoved();
    void notificationOfFormerActingMemberIsRemoved();
    void overlappingReconciliationsKeepFreshNotification();
    void roomComputerPostsOnTheWayAndAllSet();
    void roomComputerOfAnotherRoomPostsNothing();
    void foreignActionInvokedDoesNothing();
    void signalsCreatedWhileDisconnectedAlertOnReconnect();
};

// The undefined value means that the member has no alert settings at all. A name that is not
// bundled gives the chime and must not end up in the path, and "none" gives no file.
void TestNotificationStore::newSignalPostsOneNotification_data()
{
    QTest::addColumn<QJsonValue>("alerts");
    QTest::addColumn<QString>("sound"); // sound file name, empty: silent
    QTest::newRow("no alert settings") << QJsonValue(QJsonValue::Undefined) << "chime.wav";
    QTest::newRow("default sound") << QJsonValue(QJsonObject{{"sound", "default"}}) << "chime.wav";
    QTest::newRow("bell") << QJsonValue(QJsonObject{{"enabled", true}, {"sound", "bell"}}) << "bell.wav";
    QTest::newRow("pulse") << QJsonValue(QJsonObject{{"sound", "pulse"}}) << "pulse.wav";
    QTest::newRow("unknown sound") << QJsonValue(QJsonObject{{"sound", "../../x"}}) << "chime.wav";
    QTest::newRow("silent") << QJsonValue(QJsonObject{{"sound", "none"}}) << QString();
}

void TestNotificationStore::newSignalPostsOneNotification()
{
    QFETCH(QJsonValue, alerts);
    QFETCH(QString, sound);
    BusStore b;
    // Has to come before the start: the settings reach the store with the member in the first
    // snapshot.
    if (!alerts.isUndefined())
        b.editMember("member-1", {{"desktopAlerts", alerts}});
    REQUIRE(startMemberComputer(b));

    // The note holds markup characters on purpose: the body checked below must carry them
    // unchanged.
    b.createSignal(forMember1("sig-1", {{"note", "bring the <b>gloves</b> & mask"}}));
    QTRY_COMPARE(b.server.notifyCalls().size(), 1);
    // The first check is met as soon as one call arrives. Settling gives a second post, or the
    // reconciliation after the first, time to show before the count is checked again.
    b.f.settle();
    QCOMPARE(b.server.notifyCalls().size(), 1);
    const auto call = b.server.notifyCalls().constFirst();
    QCOMPARE(identifierOf(call), QStringLiteral("quillbrook.signal.sig-1"));
    QCOMPARE(call.actions, kButtons);
    // The title is room and signal type, the body is the requester's name and the note, each pair
    // joined by the dot.
    QCOMPARE(call.summary, QStringLiteral("Room 1") + kDot + typeName());
    QCOMPARE(call.body, QStringLiteral("Ben Okafor") + kDot + QStringLiteral("bring the <b>gloves</b> & mask"));
    QCOMPARE(call.hints.value("category").toString(), QStringLiteral("x-quillbrook.READY_SIGNAL"));
    QCOMPARE(call.hints.value("x-quillbrook-thread").toString(), QStringLiteral("room-1"));
    // The user info comes back with the notification and is what a button press is turned into an
    // action from, so both ids have to survive the trip over the bus.
    const QVariantMap info = call.hints.value("x-quillbrook-user-info").toMap();
    QCOMPARE(info.value("signalId").toString(), QStringLiteral("sig-1"));
    QCOMPARE(info.value("memberId").toString(), QStringLiteral("member-1"));
    // Silence has to be asked for: without suppress-sound a server may play a sound of its own.
    if (sound.isEmpty()) {
        QVERIFY(call.hints.value("suppress-sound").toBool());
        QVERIFY(!call.hints.contains("sound-file"));
    } else {
        const QString path = call.hints.value("sound-file").toString();
        QVERIFY2(path.endsWith(QStringLiteral("/sounds/") + sound), qPrintable(path));
        // The server is the one to open the file and does not share the app's working directory,
        // so the path has to be absolute.
        QVERIFY(QFileInfo(path).isAbsolute() && QFileInfo::exists(path));
    }
    // Still shown after the reconciliation that follows the post.
    QCOMPARE(b.server.shown().size(), 1);
    QVERIFY(b.server.closeCalls().isEmpty());
}

void TestNotificationStore::unknownRoomAndTypeAndUnaddressed()
{
    BusStore b;
    REQUIRE(startMemberComputer(b));
    // Unaddressed: reaches member-1, an on-shift provider (onShift absent).
    b.createSignal(signalJson(QStringLiteral("sig-1"), QStringLiteral("waiting"),
                              {{"roomId", "room-9"}, {"typeId", "type-9"}, {"toDepartment", "assistant"}}));
    QTRY_COMPARE(b.server.notifyCalls().size(), 1);
    const auto call = b.server.notifyCalls().constFirst();
    QCOMPARE(identifierOf(call), QStringLiteral("quillbrook.signal.sig-1"));
    // Neither the room nor the type is known to the office, so the title falls back to "A room"
    // and "Ready". The body has no name and no note to join and falls back to "Ready" as well.
    QCOMPARE(call.summary, QStringLiteral("A room") + kDot + QStringLiteral("Ready"));
    QCOMPARE(call.body, QStringLiteral("Ready"));
    // The thread is the room id as the signal gave it, also when no such room is known.
    QCOMPARE(call.hints.value("x-quillbrook-thread").toString(), QStringLiteral("room-9"));
}

// The first column is merged into member-1 before the start, the second is the signal that must
// stay silent. An empty object leaves the member as the office has it.
void TestNotificationStore::signalsThatPostNothing_data()
{
    QTest::addColumn<QJsonObject>("member");
    QTest::addColumn<QJsonObject>("signal");
    QTest::newRow("sent by the member") << QJsonObject{} << forMember1("sig-1", {{"requesterId", "member-1"}});
    QTest::newRow("alerts off") << QJsonObject{{"desktopAlerts", QJsonObject{{"enabled", false}, {"sound", "bell"}}}}
                                << forMember1("sig-1");
    QTest::newRow("do not disturb") << QJsonObject{{"status", "dnd"}} << forMember1("sig-1");
    QTest::newRow("addressed to another") << QJsonObject{} << forMember1("sig-1", {{"providerId", "member-2"}});
    // The list of providers takes precedence over the single one: providerId still says member-1,
    // but the empty list addresses nobody.
    QTest::newRow("empty combined call") << QJsonObject{} << forMember1("sig-1", {{"providerIds", QJsonArray{}}});
    QTest::newRow("off-shift provider, unaddressed")
        << QJsonObject{{"onShift", false}}
        << signalJson("sig-1", QStringLiteral("waiting"), {{"requesterId", "member-2"}});
    // The department is compared exactly: "Provider" with a capital is not "provider", so an
    // unaddressed signal does not reach this member.
    QTest::newRow("department Provider, unaddressed")
        << QJsonObject{{"department", "Provider"}}
        << signalJson("sig-1", QStringLiteral("waiting"), {{"requesterId", "member-2"}});
    QTest::newRow("created already done")
        << QJsonObject{} << signalJson("sig-1", QStringLiteral("done"), {{"providerId", "member-1"}});
}

void TestNotificationStore::signalsThatPostNothing()
{
    QFETCH(QJsonObject, member);
    QFETCH(QJsonObject, signal);
    BusStore b;
    b.editMember("member-1", member);
    REQUIRE(startMemberComputer(b));
    b.createSignal(signal);
    // A marker that must notify (sent by the member itself only when the
    // member is the sender of both, which no row is): once it is shown, the
    // first signal has been dealt with.
    QJsonObject marker
        = signalJson(QStringLiteral("marker"), QStringLiteral("waiting"), {{"providerIds", QJsonArray{"member-1"}}});
    // Sent after the signal under test, so that one is still judged by the old settings. The
    // update carries no alert settings and the status "available", which lets the marker through.
    if (member.contains("desktopAlerts") || member.contains("status")) {
        // Alerts off or dnd: the marker goes through a member update first.
        b.send(QStringLiteral("member.updated"),
               QJsonObject{
                   {"id", "member-1"}, {"name", "Dr. Ada Reyes"}, {"department", "provider"}, {"status", "available"}});
    }
    // The marker names member-1 in its provider list, so it also gets past the rows in which the
    // member is off shift or in another department.
    b.createSignal(marker);
    QTRY_COMPARE(b.server.notifyCalls().size(), 1);
    b.f.settle();
    QCOMPARE(b.server.notifyCalls().size(), 1);
    // The messages are handled in order, so when the marker is the only call, the signal before it
    // posted nothing.
    QCOMPARE(identifierOf(b.server.notifyCalls().constFirst()), QStringLiteral("quillbrook.signal.marker"));
}

void TestNotificationStore::sharedWorkstationOnlyForItsConfirmedRoom()
{
    BusStore b;
    QVERIFY(b.start());
    // A shared workstation has no room of its own. Its room comes from the signed-in member, who
    // has to confirm it.
    b.setDevice({{"roomId", QJsonValue::Null}, {"signedInMemberId", "member-1"}, {"kind", "desktop_mac"}});
    AppStore &store = b.run(DeviceRole::shared);
    QVERIFY(b.f.waitForSnapshot());
    QVERIFY(b.f.waitForUpgraded());
    QTRY_COMPARE(b.center->currentOwner(), b.server.uniqueName());

    // No room confirmed yet: nothing.
    b.createSignal(forMember1("sig-0"));
    // Starts the room session directly through the test access; the confirmation that follows is
    // the store's ordinary call.
    AppStoreTestAccess::beginFlexibleRoomSession(store, QStringLiteral("member-1"));
    store.confirmFlexibleRoom(QStringLiteral("room-2"));
    QCOMPARE(store.confirmedFlexibleRoomId(), std::optional<QString>(QStringLiteral("room-2")));

    // Another room: nothing; the confirmed room: posted.
    b.createSignal(forMember1("sig-1"));
    QJsonObject inRoom2 = forMember1("sig-2");
    // forMember1() leaves the signal in the default room, so sig-0 and sig-1 are for another room
    // than the confirmed one. Only this signal is moved to room-2.
    inRoom2.insert("roomId", "room-2");
    b.createSignal(inRoom2);
    // sig-2 was sent last, so a single call for it shows that sig-1 was passed over and that
    // confirming the room did not bring back sig-0.
    QTRY_COMPARE(b.server.notifyCalls().size(), 1);
    b.f.settle();
    QCOMPARE(b.server.notifyCalls().size(), 1);
    const auto call = b.server.notifyCalls().constFirst();
    QCOMPARE(identifierOf(call), QStringLiteral("quillbrook.signal.sig-2"));
    QCOMPARE(call.summary, QStringLiteral("Room 2") + kDot + typeName());
}

void TestNotificationStore::onMyWayAcknowledgesAtTheOffice()
{
    BusStore b;
    REQUIRE(showingSignal(b));

    b.server.invokeAction(b.busId("sig-1"), QStringLiteral("ONMYWAY"));
    // The press goes from the bus through the notification service to the store, which sends it to
    // the office as a PATCH of that signal.
    QTRY_COMPARE(b.f.requestCount("PATCH", "signals/sig-1"), 1);
    QCOMPARE(patchAction(b.f.requestsFor("PATCH", "signals/sig-1").constFirst()), QStringLiteral("acknowledge"));
    // The office's answer is applied: the signal is acknowledged by member-1.
    QTRY_VERIFY(!b.f.store->signalList().isEmpty()
                && b.f.store->signalList().constFirst().status == QLatin1String("acknowledged"));
}

void TestNotificationStore::doneFromNotificationMarksDone()
{
    BusStore b;
    REQUIRE(showingSignal(b));
    // Noted before the press: once the notification is gone, its number can no longer be looked
    // up, and the last check needs it.
    const quint32 id = b.busId("sig-1");
    b.server.invokeAction(id, QStringLiteral("DONE"));
    QTRY_COMPARE(b.f.requestCount("PATCH", "signals/sig-1"), 1);
    QCOMPARE(patchAction(b.f.requestsFor("PATCH", "signals/sig-1").constFirst()), QStringLiteral("done"));
    // The signal leaves the queue and its notification goes.
    QTRY_VERIFY(b.f.store->signalList().isEmpty());
    QTRY_VERIFY(b.server.closeCalls().contains(id));
}

void TestNotificationStore::actionBeforeSnapshotIsAppliedAfterIt()
{
    BusStore b;
    REQUIRE(showingSignal(b));

    // A new session whose state has not arrived yet.
    REQUIRE(newSessionWithoutState(b));
    b.server.invokeAction(b.busId("sig-1"), QStringLiteral("ONMYWAY"));
    // The press is accepted but not sent: without the session's state the store cannot tell
    // whether the signal is still open.
    QTRY_COMPARE(AppStoreTestAccess::pendingNotificationActions(*b.f.store).size(), 1);
    // Settling makes the count of 0 mean something: a PATCH sent too early would have arrived by
    // now.
    b.f.settle();
    QCOMPARE(b.f.requestCount("PATCH", "signals/sig-1"), 0);

    // The session's snapshot arrives: the press is applied.
    b.send(QStringLiteral("snapshot"), b.f.peer.snapshot());
    // createSignal() kept sig-1 at the peer, so this snapshot holds it as waiting and the queued
    // action still applies.
    QTRY_COMPARE(b.f.requestCount("PATCH", "signals/sig-1"), 1);
    QVERIFY(AppStoreTestAccess::pendingNotificationActions(*b.f.store).isEmpty());
}

void TestNotificationStore::actionForGoneSignalIsDropped()
{
    BusStore b;
    REQUIRE(showingSignal(b));
    const quint32 id = b.busId("sig-1");

    REQUIRE(newSessionWithoutState(b));
    b.server.invokeAction(id, QStringLiteral("ONMYWAY"));
    QTRY_COMPARE(AppStoreTestAccess::pendingNotificationActions(*b.f.store).size(), 1);

    // Meanwhile the signal was done elsewhere: the new snapshot lacks it.
    b.editSnapshot([](QJsonObject &s) { s.insert("signals", QJsonArray{}); });
    b.send(QStringLiteral("snapshot"), b.f.peer.snapshot());
    // The waiting action is taken out of the queue when the snapshot arrives, whether or not it
    // can be applied.
    QTRY_VERIFY(AppStoreTestAccess::pendingNotificationActions(*b.f.store).isEmpty());
    QTRY_VERIFY(b.server.closeCalls().contains(id));
    // An empty queue alone does not tell a dropped action from a sent one, so a PATCH gets time to
    // arrive before none is counted.
    b.f.settle();
    QCOMPARE(b.f.requestCount("PATCH", "signals/sig-1"), 0);
}

void TestNotificationStore::twoPressesWhileWaitingQueueOneAction()
{
    BusStore b;
    REQUIRE(showingSignal(b));
    REQUIRE(newSessionWithoutState(b));
    b.server.invokeAction(b.busId("sig-1"), QStringLiteral("ONMYWAY"));
    b.server.invokeAction(b.busId("sig-1"), QStringLiteral("ONMYWAY"));
    b.server.invokeAction(b.busId("sig-1"), QStringLiteral("DONE"));
    // Three presses but two entries: the repeated "On my way" is the same action for the same
    // signal and member, while "Done" is a different one and is kept.
    QTRY_COMPARE(AppStoreTestAccess::pendingNotificationActions(*b.f.store).size(), 2);
    const auto queued = AppStoreTestAccess::pendingNotificationActions(*b.f.store);
    QCOMPARE(queued[0].action, QStringLiteral("acknowledge"));
    QCOMPARE(queued[1].action, QStringLiteral("done"));

    b.send(QStringLiteral("snapshot"), b.f.peer.snapshot());
    // "On my way" applies; "Done" then meets an acknowledged signal and applies too.
    QTRY_COMPARE(b.f.requestCount("PATCH", "signals/sig-1"), 2);
    // The order matters: "Done" first would take the signal out of the queue and leave nothing to
    // acknowledge.
    const auto patches = b.f.requestsFor("PATCH", "signals/sig-1");
    QCOMPARE(patchAction(patches[0]), QStringLiteral("acknowledge"));
    QCOMPARE(patchAction(patches[1]), QStringLiteral("done"));
}

void TestNotificationStore::doneSignalNotificationIsRemoved()
{
    BusStore b;
    REQUIRE(startMemberComputer(b));
    b.createSignal(forMember1("sig-1"));
    b.createSignal(forMember1("sig-2"));
    QTRY_VERIFY(b.busId("sig-1") != 0 && b.busId("sig-2") != 0);
    // Looked up while the notification is still shown, because the update below removes it.
    const quint32 id1 = b.busId("sig-1");
    b.send(QStringLiteral("signal.updated"),
           signalJson("sig-1", QStringLiteral("done"), {{"providerId", "member-1"}, {"clearedBy", "member-1"}}));
    // The whole list is compared, so sig-1 must be closed exactly once and sig-2 not at all.
    QTRY_COMPARE(b.server.closeCalls(), QList<quint32>{id1});
    QCOMPARE(b.server.shown().keys(), QList<quint32>{b.busId("sig-2")});
}

void TestNotificationStore::notificationOfFormerActingMemberIsRemoved()
{
    BusStore b;
    QVERIFY(b.start());
    // A room computer on which member-1 has signed in. It shows the member's signals only as long
    // as that sign-in lasts.
    b.setDevice({{"roomId", QJsonValue::Null}, {"signedInMemberId", "member-1"}});
    b.run(DeviceRole::room);
    QVERIFY(b.f.waitForSnapshot());
    QVERIFY(b.f.waitForUpgraded());
    QTRY_COMPARE(b.center->currentOwner(), b.server.uniqueName());
    b.createSignal(forMember1("sig-1"));
    QTRY_VERIFY(b.busId("sig-1") != 0);
    const quint32 id = b.busId("sig-1");
    // The member signs out of this station: no acting member, nothing kept.
    b.send(QStringLiteral("session.ended"));
    // The signal itself is still waiting. Its notification goes only because the member it was
    // posted for is no longer the acting one.
    QTRY_VERIFY(b.server.closeCalls().contains(id));
}

void TestNotificationStore::overlappingReconciliationsKeepFreshNotification()
{
    // Over the in-memory centre, whose answers can be held back.
    StoreFixture f;
    f.peer.setAcceptedTokens({OfficePeer::defaultToken()});
    QJsonObject snapshot = f.peer.snapshot();
    QJsonObject device = snapshot.value("device").toObject();
    device.insert("memberId", "member-1");
    // Removed, not set to null: the device then has no room field, and memberId alone makes it a
    // computer of member-1.
    device.remove("roomId");
    snapshot.insert("device", device);
    f.peer.setSnapshot(snapshot);
    f.storePairing(DeviceRole::member);
    // The centre's lists are asked for until the service has taken them in
    // once: held from the start, every reconciliation asks.
    f.center->setHoldListAnswers(true);
    f.makeStore();
    QVERIFY(f.waitForSnapshot());
    QVERIFY(f.waitForUpgraded());
    f.settle();
    // How many reconciliations the start causes is not fixed here, so later counts are taken from
    // this number. Two is the least, as one reconciliation asks for two lists.
    const int held = f.center->heldAnswers();
    QVERIFY(held >= 2);

    // A reconciliation: sig-1 unknown yet.
    f.broadcast(QStringLiteral("member.updated"),
                QJsonObject{{"id", "member-2"}, {"name", "Ben Okafor"}, {"department", "assistant"}});
    // Two more answers are one more reconciliation, and it began before the store had heard of
    // sig-1.
    QTRY_COMPARE(f.center->heldAnswers(), held + 2);
    // Then sig-1 arrives and is posted; its reconciliations follow.
    f.broadcast(QStringLiteral("signal.created"), forMember1("sig-1"));
    // Four answers more than before, so two reconciliations: the arrival of the signal starts one
    // and its post another.
    QTRY_COMPARE(f.center->heldAnswers(), held + 6);
    QVERIFY(f.center->deliveredRequest(signalNotificationIdentifier("sig-1")));

    // Holding is switched off before the release, so that questions asked as a result are answered
    // and not held again.
    f.center->setHoldListAnswers(false);
    f.center->releaseListAnswers();
    f.settle();
    QVERIFY(f.center->deliveredRequest(signalNotificationIdentifier("sig-1")));
    // The older reconciliations get their answers too, but they are outdated and must not remove
    // sig-1, which they did not know.
    QVERIFY(f.center->removedDelivered().isEmpty());
}

void TestNotificationStore::roomComputerPostsOnTheWayAndAllSet()
{
    BusStore b;
    QVERIFY(b.start());
    b.run(DeviceRole::room); // the default device: room-1, no member
    QVERIFY(b.f.waitForSnapshot());
    QVERIFY(b.f.waitForUpgraded());
    QTRY_COMPARE(b.center->currentOwner(), b.server.uniqueName());

    // Nobody is signed in here, so the waiting signal posts nothing. The first call counted below
    // already comes from the acknowledgement.
    b.createSignal(forMember1("sig-1"));
    b.send(QStringLiteral("signal.updated"),
           forMember1("sig-1", {{"status", "acknowledged"}, {"acknowledgedBy", "member-1"}}));
    QTRY_COMPARE(b.server.notifyCalls().size(), 1);
    auto call = b.server.notifyCalls().constFirst();
    QCOMPARE(call.summary, QStringLiteral("Dr. Ada Reyes is on the way"));
    QCOMPARE(call.body, typeName());
    // A room notice offers nothing to press, so it has no buttons, no category and no user info
    // from which an action could be made.
    QVERIFY(call.actions.isEmpty());
    QVERIFY(!call.hints.contains("category"));
    QVERIFY(!call.hints.contains("x-quillbrook-user-info"));
    // The default sound is asked for by name and leaves the choice to the server, unlike the sound
    // files of signal notifications.
    QVERIFY(call.hints.contains("sound-name"));
    QVERIFY(!QUuid::fromString(identifierOf(call)).isNull());

    b.send(QStringLiteral("signal.updated"), forMember1("sig-1", {{"status", "done"}, {"clearedBy", "ble"}}));
    QTRY_COMPARE(b.server.notifyCalls().size(), 2);
    call = b.server.notifyCalls().at(1);
    QCOMPARE(call.summary, QStringLiteral("Room 1: all set"));
    QCOMPARE(call.body, QStringLiteral("Cleared automatically: the provider arrived."));
    // Each notice has an identifier of its own, so the second does not take the place of the first
    // although both are about sig-1.
    QVERIFY(identifierOf(call) != identifierOf(b.server.notifyCalls().constFirst()));
    b.f.settle();
    QVERIFY(b.server.closeCalls().isEmpty()); // room notices are never reconciled away
}

void TestNotificationStore::roomComputerOfAnotherRoomPostsNothing()
{
    BusStore b;
    QVERIFY(b.start());
    // The signals of forMember1() are in room-1, so this computer has to ignore sig-1 on both of
    // its steps.
    b.setDevice({{"roomId", "room-2"}});
    b.run(DeviceRole::room);
    QVERIFY(b.f.waitForSnapshot());
    QVERIFY(b.f.waitForUpgraded());
    QTRY_COMPARE(b.center->currentOwner(), b.server.uniqueName());
    b.createSignal(forMember1("sig-1"));
    b.send(QStringLiteral("signal.updated"),
           forMember1("sig-1", {{"status", "acknowledged"}, {"acknowledgedBy", "member-1"}}));
    QJsonObject own = forMember1("own");
    own.insert("roomId", "room-2");
    b.createSignal(own);
    // The same signal, now done and still without a clearedBy, which gives the general text
    // checked at the end.
    own.insert("status", "done");
    b.send(QStringLiteral("signal.updated"), own);
    // The signal of room-2 serves as the marker: it is finished after sig-1 was acknowledged, so
    // one call in all means that sig-1 posted nothing.
    QTRY_COMPARE(b.server.notifyCalls().size(), 1);
    b.f.settle();
    QCOMPARE(b.server.notifyCalls().size(), 1);
    QCOMPARE(b.server.notifyCalls().constFirst().summary, QStringLiteral("Room 2: all set"));
    QCOMPARE(b.server.notifyCalls().constFirst().body, QStringLiteral("The signal was marked done."));
}

void TestNotificationStore::foreignActionInvokedDoesNothing()
{
    BusStore b;
    REQUIRE(startMemberComputer(b));
    b.createSignal(forMember1("sig-1"));
    b.createSignal(forMember1("sig-2"));
    QTRY_VERIFY(b.busId("sig-1") != 0 && b.busId("sig-2") != 0);
    const quint32 id1 = b.busId("sig-1");

    // The number and the key are right, but the message comes from another sender on the bus than
    // the owner of the notification service.
    b.server.impostorInvokeAction(id1, QStringLiteral("ONMYWAY"));
    // The sum is larger than either number, so it names no notification of this app: with 1 and 2
    // it would be 43. The sender is the right one this time.
    b.server.invokeAction(id1 + b.busId("sig-2") + 40, QStringLiteral("ONMYWAY"));
    // The marker: a real press on sig-2, after the others.
    b.server.invokeAction(b.busId("sig-2"), QStringLiteral("ONMYWAY"));
    QTRY_COMPARE(b.f.requestCount("PATCH", "signals/sig-2"), 1);
    b.f.settle();
    // The real press on sig-2 has been through the whole path by now, so the earlier two would
    // have shown up if they had been taken for presses on sig-1.
    QCOMPARE(b.f.requestCount("PATCH", "signals/sig-1"), 0);
    QVERIFY(AppStoreTestAccess::pendingNotificationActions(*b.f.store).isEmpty());
}

void TestNotificationStore::signalsCreatedWhileDisconnectedAlertOnReconnect()
{
    // Signals created while the socket is down reach the store only with
    // the snapshot of the reconnection: each new one is offered for an
    // alert then, in arrival order, by the same rules as a live one; those
    // known before, those for others and those alerted in this run are not.
    BusStore b;
    b.editSnapshot([](QJsonObject &s) { s.insert("signals", QJsonArray{forMember1("known")}); });
    REQUIRE(startMemberComputer(b));
    // Counts by identifier over all calls so far, so a second alert for the same signal shows as 2
    // even after the first one was closed.
    auto notifiesOf = [&](const QString &signalId) {
        int count = 0;
        for (const FakeNotificationServer::NotifyCall &call : b.server.notifyCalls())
            count += identifierOf(call) == signalNotificationIdentifier(signalId) ? 1 : 0;
        return count;
    };
    // None at start, for what the first state holds.
    b.f.settle();
    QCOMPARE(b.server.notifyCalls().size(), 0);

    // Alerted live, then done.
    b.createSignal(forMember1("live"));
    QTRY_COMPARE(notifiesOf("live"), 1);
    // Takes the signal out at the peer too; the update below only tells the running store.
    b.editSnapshot([](QJsonObject &s) { s.insert("signals", QJsonArray{forMember1("known")}); });
    b.send(QStringLiteral("signal.updated"), signalJson("live", QStringLiteral("done"), {{"providerId", "member-1"}}));
    // Only "known" is left. Waiting for this makes sure that the end of "live" was handled before
    // the connection drops.
    QTRY_COMPARE(b.f.store->signalList().size(), 1);

    // Down: two signals for member-1, one for member-2, and the live one
    // open again. The service sends its office on the new connection.
    b.f.socket.setSnapshotOnOpen(true);
    b.editSnapshot([](QJsonObject &s) {
        s.insert("signals",
                 QJsonArray{forMember1("known"), forMember1("new-1"), forMember1("other", {{"providerId", "member-2"}}),
                            forMember1("live"), forMember1("new-2")});
    });
    REQUIRE(dropAndReconnect(b));
    // All five are in the store, also the one for member-2: who is alerted is decided apart from
    // what is listed.
    QTRY_COMPARE(b.f.store->signalList().size(), 5);
    QTRY_COMPARE(notifiesOf("new-1") + notifiesOf("new-2"), 2);
    QStringList order;
    for (const FakeNotificationServer::NotifyCall &call : b.server.notifyCalls())
        order.append(identifierOf(call));
    // The whole run in order: "live" appears once, from before the drop, although the new snapshot
    // shows it waiting again. The two new ones follow as the snapshot lists them.
    QCOMPARE(order,
             (QStringList{signalNotificationIdentifier("live"), signalNotificationIdentifier("new-1"),
                          signalNotificationIdentifier("new-2")}));

    // Reconnected again to the same office: nothing new, nothing alerted.
    b.editSnapshot([](QJsonObject &s) {
        QJsonArray signals = s.value("signals").toArray();
        // Addressed to member-2, so it alerts nobody here. It raises the list from five to six,
        // which is how the test sees that the second reconnection's snapshot has arrived.
        signals.append(forMember1("marker", {{"providerId", "member-2"}}));
        s.insert("signals", signals);
    });
    REQUIRE(dropAndReconnect(b));
    QTRY_COMPARE(b.f.store->signalList().size(), 6);
    b.f.settle();
    // Still the three from before: a signal the store already knew is not offered again on a later
    // reconnection.
    QCOMPARE(b.server.notifyCalls().size(), 3);
    QCOMPARE(notifiesOf("known"), 0);
    QCOMPARE(notifiesOf("other"), 0);
}

// No display is needed, but the event loop of QCoreApplication is: bus messages, socket traffic
// and queued calls all arrive through it.
QTEST_GUILESS_MAIN(TestNotificationStore)
#include "tst_notification_store.moc"
