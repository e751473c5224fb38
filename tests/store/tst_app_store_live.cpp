// The live office state: snapshots and every live message, the road of a
// signal from sending to acknowledging, and the signal and status
// operations with their failures.
#include "support/record_lists.h"
#include "support/store_fixture.h"
#include "support/test_main.h"

#include "model/json_decode.h"
#include "store/station_sign_in.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <qcoro/qcorotask.h>

using namespace qbk;
using namespace qbk::test;

namespace {

// Takes the peer's default snapshot and swaps only the office id and the whole signal array. The
// device, members and rooms stay those of defaultSnapshot(), so a test that depends on a certain
// device has to insert it into the result afterwards.
QJsonObject snapshotWith(const QJsonArray &signalList, const QString &officeId = QStringLiteral("office-1"))
{
    QJsonObject snap = OfficePeer::defaultSnapshot();
    // value() returns a copy, so the changed office has to be inserted back into the snapshot for
    // the new id to take effect.
    QJsonObject office = snap.value("office").toObject();
    office.insert("id", officeId);
    snap.insert("office", office);
    snap.insert("signals", signalList);
    return snap;
}

QJsonObject member1Device()
{
    return QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"memberId", "member-1"}};
}

// A member computer of member-1 (the provider), live.
struct LiveStore {
    // The fixture is the first member, so it is ready before the constructor body uses it. The
    // store pointer below is only borrowed from makeStore() and is not deleted here.
    StoreFixture f;
    AppStore *store = nullptr;
    // The peer's snapshot and the stored pairing are in place before the store is made, so it
    // starts out as a paired computer. The first fetch is answered only once the event loop runs,
    // which is why tests may still call setSnapshot() after constructing a LiveStore and before
    // waiting.
    explicit LiveStore(DeviceRole role = DeviceRole::member, QJsonObject device = member1Device())
    {
        QJsonObject snap = OfficePeer::defaultSnapshot();
        snap.insert("device", device);
        f.peer.setSnapshot(snap);
        f.storePairing(role);
        store = &f.makeStore();
    }
    // Waits for the fetched state first and for the upgraded socket second; if the snapshot never
    // comes, the socket is not waited for. Tests that broadcast need both, while tests that only
    // make HTTP requests wait for the snapshot alone.
    bool live() { return f.waitForSnapshot() && f.waitForUpgraded(); }
};

} // namespace

// Qt Test runs the private slots one by one, and sendRecipients_data() feeds its rows to
// sendRecipients(). The tests share no state: each builds its own fixture, so a store left reset
// or signed out by one does not reach the next.
class TestAppStoreLive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void snapshotKeepsOnlyActiveSignals();
    void snapshotOfAnotherOfficeStartsFreshGeneration();
    void signalMessages();
    void repeatedIdKeepsItsAlertWhileACopyIsReceived();
    void memberRoomsTypesAndRelease();
    void officeUpdate();
    void stationSessionMessages();
    void pongChangesNothing();
    void activeQueueNotesFollowTheQueue();
    void activeQueueNotesRegisteredOnlyWhenTheyChange();
    void sendFromRoomComputer();
    void roadOfASignal();
    void sendRecipients_data();
    void sendRecipients();
    void sendOnSharedWorkstationNeedsConfirmedRoom();
    void failedSendKeepsStateAndSetsLastError();
    void resultAfterResetChangesNothing();
    void sendOfPastSessionLeavesNewSessionAlone();
    void cancelRemovesSignal();
    void memberStatus();
    void signOutStation();
    void operationsWithoutSessionDoNothing();
};

void TestAppStoreLive::snapshotKeepsOnlyActiveSignals()
{
    LiveStore l;
    // Replaces the snapshot given by the constructor before the store has fetched it. Of the five
    // signals only "waiting" and "acknowledged" count as active. "Waiting" with a capital is
    // dropped like the finished ones, so the status is compared with case.
    l.f.peer.setSnapshot(
        snapshotWith(QJsonArray{signalJson("a", "waiting"), signalJson("b", "done"), signalJson("c", "acknowledged"),
                                signalJson("d", "Waiting"), signalJson("e", "expired")}));
    QVERIFY(l.live());
    QCOMPARE(ids(l.store->signalList()), (QStringList{"a", "c"}));
    // The same through the socket.
    l.f.broadcast("snapshot", snapshotWith(QJsonArray{signalJson("x", "canceled"), signalJson("y", "waiting")}));
    // A broadcast arrives through the event loop, so the result is polled for. The new list
    // replaces the old one whole: a and c are gone although the message did not mention them.
    QTRY_COMPARE(ids(l.store->signalList()), QStringList{"y"});
    // Crash redaction heard of every change of the list.
    QVERIFY(!l.f.fakes.crashReporter.replaced.isEmpty());
    QCOMPARE(ids(l.f.fakes.crashReporter.replaced.last()), QStringList{"y"});
}

void TestAppStoreLive::snapshotOfAnotherOfficeStartsFreshGeneration()
{
    LiveStore l;
    QVERIFY(l.live());
    // Later checks compare against this value and not a fixed number, because the steps taken
    // while pairing and loading are of no interest here.
    const quint64 generation = l.store->publicationGeneration();
    const int states = l.f.requestCount("GET", "state");
    // The same office keeps the generation.
    l.f.broadcast("snapshot", snapshotWith(QJsonArray{signalJson("a")}));
    QTRY_COMPARE(ids(l.store->signalList()), QStringList{"a"});
    QCOMPARE(l.store->publicationGeneration(), generation);
    QCOMPARE(l.f.socket.upgradedCount(), 1);

    // Another office: one step on, notes reset, a new socket, no new fetch.
    l.f.broadcast("snapshot", snapshotWith(QJsonArray{signalJson("b")}, "office-2"));
    QTRY_COMPARE(l.store->office()->id, QStringLiteral("office-2"));
    // These values are read without waiting once the office id has changed: the generation step,
    // the new list and the reset of the crash reporter have to come from the handling of that same
    // message.
    QCOMPARE(l.store->publicationGeneration(), generation + 1);
    QCOMPARE(ids(l.store->signalList()), QStringList{"b"});
    QCOMPARE(l.f.fakes.crashReporter.reset.size(), 1);
    QCOMPARE(ids(l.f.fakes.crashReporter.reset.first()), QStringList{"b"});
    QTRY_COMPARE(l.f.socket.upgradedCount(), 2);
    // That something did not happen cannot be polled for, so settle() comes before the count. The
    // snapshot already brought the full state of office-2, so the new socket must not lead to
    // another GET of "state".
    l.f.settle();
    QCOMPARE(l.f.requestCount("GET", "state"), states);
    QVERIFY(l.store->hasAuthenticatedSnapshot());
}

void TestAppStoreLive::signalMessages()
{
    LiveStore l;
    QVERIFY(l.live());
    AppStore &store = *l.store;
    // member-1 is the member of this device, so a signal addressed to that id shows up in the
    // list, the received queue, the badge and the set handed to the notifications, all from one
    // message.
    l.f.broadcast("signal.created", signalJson("s1", "waiting", {{"providerId", "member-1"}}));
    QTRY_COMPARE(ids(store.signalList()), QStringList{"s1"});
    QCOMPARE(ids(store.receivedQueueForRoom()), QStringList{"s1"});
    QCOMPARE(store.badgeCount(), 1);
    QCOMPARE(l.f.notifications->latestActiveSignalIds(), QSet<QString>{"s1"});
    QCOMPARE(l.f.notifications->latestActiveMemberId(), std::optional<QString>("member-1"));

    // An inactive created signal changes nothing.
    l.f.broadcast("signal.created", signalJson("s0", "done"));
    // s2 serves as a marker. Messages are handled in order, so when s2 is in the list s0 has been
    // handled too, and a list of just s1 and s2 proves that s0 was ignored.
    l.f.broadcast("signal.created", signalJson("s2"));
    QTRY_COMPARE(ids(store.signalList()), (QStringList{"s1", "s2"}));

    // Updated in place, then gone when done; an unknown done one is ignored.
    l.f.broadcast("signal.updated",
                  signalJson("s1", "acknowledged", {{"providerId", "member-1"}, {"acknowledgedBy", "member-1"}}));
    QTRY_COMPARE(store.signalList().first().status, QStringLiteral("acknowledged"));
    QCOMPARE(ids(store.signalList()), (QStringList{"s1", "s2"}));
    l.f.broadcast("signal.updated", signalJson("zz", "done"));
    // The same marker trick: zz was sent first, so once s1 has left, the remaining list of s2
    // alone shows that finishing an unknown signal neither added nor removed anything.
    l.f.broadcast("signal.updated", signalJson("s1", "done"));
    QTRY_COMPARE(ids(store.signalList()), QStringList{"s2"});
    QCOMPARE(store.badgeCount(), 1); // s2 is unaddressed and member-1 is an on-shift provider
    // An update of an unknown active signal appends it.
    l.f.broadcast("signal.updated", signalJson("s3", "acknowledged"));
    QTRY_COMPARE(ids(store.signalList()), (QStringList{"s2", "s3"}));
}

void TestAppStoreLive::repeatedIdKeepsItsAlertWhileACopyIsReceived()
{
    // A snapshot holding s1 twice for member-1, then s1 addressed to
    // member-9: the update replaces the first copy only, so member-1 still
    // receives s1, and its desktop alert must stay.
    LiveStore l;
    QVERIFY(l.live());
    AppStore &store = *l.store;
    const QJsonObject s1 = signalJson("s1", "waiting", {{"providerId", "member-1"}});
    QJsonObject snap = snapshotWith(QJsonArray{s1, s1});
    // snapshotWith() carries the default device, so member-1's device is put in again. The test
    // needs member-1 to remain the receiver after this snapshot.
    snap.insert("device", member1Device());
    l.f.broadcast("snapshot", snap);
    QTRY_COMPARE(ids(store.signalList()), (QStringList{"s1", "s1"}));
    // The list holds both copies, but the alerts are a set of ids, so two entries give one alert.
    // Removing an alert for each changed entry would therefore be wrong while another copy is
    // still received.
    QCOMPARE(l.f.notifications->latestActiveSignalIds(), QSet<QString>{"s1"});
    l.f.broadcast("signal.updated", signalJson("s1", "waiting", {{"providerId", "member-9"}}));
    QTRY_COMPARE(store.signalList().first().providerId, std::optional<QString>("member-9"));
    // The first copy now belongs to member-9 and drops out of the queue; the second still belongs
    // to member-1. One entry, a badge of 1 and the alert for s1 must remain.
    QCOMPARE(ids(store.receivedQueueForRoom()), QStringList{"s1"});
    QCOMPARE(store.badgeCount(), 1);
    QCOMPARE(l.f.notifications->latestActiveSignalIds(), QSet<QString>{"s1"});
}

void TestAppStoreLive::memberRoomsTypesAndRelease()
{
    LiveStore l;
    QVERIFY(l.live());
    AppStore &store = *l.store;
    l.f.broadcast("member.updated",
                  QJsonObject{{"id", "member-2"}, {"name", "Ben O."}, {"department", "assistant"}, {"status", "busy"}});
    // The member is matched by id and replaced at its own index, so the list still has two
    // entries. An id not seen before, such as member-3 below, is appended, and it is accepted
    // without a status.
    QTRY_COMPARE(store.members().at(1).name, QStringLiteral("Ben O."));
    QCOMPARE(store.members().size(), 2);
    l.f.broadcast("member.updated", QJsonObject{{"id", "member-3"}, {"name", "Cy"}, {"department", "assistant"}});
    QTRY_COMPARE(store.members().size(), 3);

    // Unlike a member update, this message carries the complete list: after it the store has one
    // room, whatever the snapshot held before.
    l.f.broadcast("rooms.updated", QJsonArray{QJsonObject{{"id", "room-9"}, {"name", "Room 9"}}});
    QTRY_COMPARE(store.rooms().size(), 1);
    QCOMPARE(store.rooms().first().id, QStringLiteral("room-9"));

    l.f.broadcast("types.updated",
                  QJsonArray{QJsonObject{
                      {"id", "type-2"}, {"key", "xray"}, {"label", "X-ray"}, {"color", "#000000"}, {"priority", 3}}});
    QTRY_COMPARE(store.signalTypes().first().id, QStringLiteral("type-2"));

    l.f.broadcast("desktop.release",
                  QJsonObject{{"desktopRelease",
                               QJsonObject{{"macos",
                                            QJsonObject{{"version", "2.0"},
                                                        {"build", 200},
                                                        {"url", "https://example.invalid/q.dmg"}}}}}});
    // The count covers the whole life of the store, so it also shows that the release was handed
    // on once and that loading the snapshot had not applied one already.
    QTRY_COMPARE(l.f.fakes.updates.applied.size(), 1);
    QCOMPARE(l.f.fakes.updates.applied.first().macos->build, 200);
}

void TestAppStoreLive::officeUpdate()
{
    LiveStore l;
    QVERIFY(l.live());
    AppStore &store = *l.store;
    const quint64 generation = store.publicationGeneration();
    // Starts from the default office so that the id stays the same and only the name differs. An
    // update of the same office must keep the generation and the two members.
    QJsonObject office = OfficePeer::defaultSnapshot().value("office").toObject();
    office.insert("name", "Maple Street Dental & Ortho");
    l.f.broadcast("office.updated", office);
    QTRY_COMPARE(store.office()->name, QStringLiteral("Maple Street Dental & Ortho"));
    QCOMPARE(store.publicationGeneration(), generation);
    QCOMPARE(store.members().size(), 2);

    // Another office: the old state goes at once; a new socket and a fetch
    // bring the new office's state.
    const int states = l.f.requestCount("GET", "state");
    office.insert("id", "office-2");
    // The peer gets its new state before the broadcast, because the store answers a change of
    // office with a fetch and must find office-2 there. This state has one member where the old
    // one had two, so a later size of 1 can only come from the fetch.
    QJsonObject next = l.f.peer.snapshot();
    next.insert("office", office);
    next.insert("members",
                QJsonArray{QJsonObject{{"id", "member-1"}, {"name", "Dr. Ada Reyes"}, {"department", "provider"}}});
    l.f.peer.setSnapshot(next);
    // What the store looked like at the moment officeChanged was emitted. The test cannot look
    // afterwards, since the fetch may already have filled the gap by the time a polling check
    // returns.
    struct Seen {
        QString office;
        qsizetype members;
        bool device;
        bool authenticated;
    };
    QList<Seen> seen;
    // The slot runs directly inside the emit, so it records the state in between. Listeners must
    // see the new office id together with no members, no device and no authenticated snapshot, and
    // never the new office mixed with the old office's people.
    QObject::connect(&store, &AppStore::officeChanged, &store, [&] {
        seen.append({store.office() ? store.office()->id : QString(), store.members().size(),
                     store.device().has_value(), store.hasAuthenticatedSnapshot()});
    });
    l.f.broadcast("office.updated", office);
    QTRY_COMPARE(seen.size(), 1);
    QCOMPARE(seen.first().office, QStringLiteral("office-2"));
    QCOMPARE(seen.first().members, 0);
    QVERIFY(!seen.first().device);
    QVERIFY(!seen.first().authenticated);
    QCOMPARE(store.publicationGeneration(), generation + 1);
    QTRY_VERIFY(store.hasAuthenticatedSnapshot());
    QCOMPARE(store.office()->id, QStringLiteral("office-2"));
    QCOMPARE(store.members().size(), 1);
    // The fetched snapshot names office-2, which the store already has, so it must not count as
    // another change. The whole move costs one generation step, one fetch and one new socket.
    QCOMPARE(store.publicationGeneration(), generation + 1);
    QCOMPARE(l.f.requestCount("GET", "state"), states + 1);
    QTRY_COMPARE(l.f.socket.upgradedCount(), 2);
}

void TestAppStoreLive::stationSessionMessages()
{
    // A shared computer whose device has neither a memberId nor a signedInMemberId: nobody acts on
    // it until a session starts.
    LiveStore l(DeviceRole::shared, QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}});
    QVERIFY(l.live());
    AppStore &store = *l.store;
    QVERIFY(store.needsStationSignIn());
    l.f.broadcast(
        "session.started",
        QJsonObject{
            {"device", QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"signedInMemberId", "member-2"}}},
            {"member", QJsonObject{{"id", "member-2"}, {"name", "Ben"}, {"department", "assistant"}}}});
    QTRY_COMPARE(store.flexibleRoomSession().signedInMemberId, std::optional<QString>("member-2"));
    QCOMPARE(store.actingMember()->id, QStringLiteral("member-2"));
    QVERIFY(!store.needsStationSignIn());
    // The values depend on the machine the test runs on, so it only checks that something was
    // stored when the session started.
    QVERIFY(l.f.defaults.number("stationSignInBootTime") > 0);
    QVERIFY(!l.f.defaults.string("stationSignInAuditSessionId").isEmpty());

    const int states = l.f.requestCount("GET", "state");
    // The message has no payload, so the store has to clear the sign-in by itself: in the room
    // session, in the device record and in the stored defaults. It then fetches the state once.
    l.f.broadcast("session.ended");
    QTRY_VERIFY(!store.flexibleRoomSession().signedInMemberId);
    // With -1 as the fallback, a result of 0 shows that zero was written and not merely that the
    // key is missing.
    QCOMPARE(l.f.defaults.number("stationSignInBootTime", -1), 0.0);
    QCOMPARE(l.f.defaults.string("stationSignInAuditSessionId"), QString());
    QVERIFY(!store.device()->signedInMemberId);
    QTRY_COMPARE(l.f.requestCount("GET", "state"), states + 1);
}

void TestAppStoreLive::pongChangesNothing()
{
    LiveStore l;
    QVERIFY(l.live());
    // This first pong and the wait for the connected state come before the spy is set up, so that
    // changes caused by connecting are not counted.
    l.f.broadcast("pong");
    QVERIFY(l.f.waitForConnected());
    QSignalSpy changes(l.store, &AppStore::changed);
    l.f.broadcast("pong");
    // An empty type list gives the test something to wait for behind the pong. Both have been
    // handled once the types are gone, so a count of 1 leaves no change for the pong.
    l.f.broadcast("types.updated", QJsonArray{});
    QTRY_VERIFY(l.store->signalTypes().isEmpty());
    QCOMPARE(changes.count(), 1); // only the types
}

void TestAppStoreLive::activeQueueNotesFollowTheQueue()
{
    // A shared workstation with nobody signed in keeps no notes registered.
    LiveStore l(DeviceRole::shared, QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}});
    l.f.peer.setSnapshot([] {
        QJsonObject snap = snapshotWith(QJsonArray{signalJson("a", "waiting", {{"note", "Bed 2"}})});
        snap.insert("device", QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}});
        return snap;
    }());
    QVERIFY(l.live());
    // A reference to the fake's own list, so calls made later show up in it without fetching it
    // again.
    const QList<FakeNoteRegistry::Call> &calls = l.f.fakes.noteRegistry.calls;
    QCOMPARE(calls.last(), (FakeNoteRegistry::Call{"retire", {}, "macos.active-queue-notes"}));
    QVERIFY(!calls.contains(FakeNoteRegistry::Call{"replace", {"Bed 2"}, "macos.active-queue-notes"}));

    // Someone signs in: the notes of the active signals are registered.
    StationSignInScope::current().save(l.f.defaults);
    QJsonObject device{{"id", "device-1"}, {"kind", "desktop_mac"}, {"signedInMemberId", "member-2"}};
    l.f.broadcast(
        "session.started",
        QJsonObject{{"device", device},
                    {"member", QJsonObject{{"id", "member-2"}, {"name", "Ben"}, {"department", "assistant"}}}});
    QTRY_VERIFY(calls.contains(FakeNoteRegistry::Call{"replace", {"Bed 2"}, "macos.active-queue-notes"}));
    // A registered note is also added to the history under the same source, so both calls are
    // expected for "Bed 2".
    QVERIFY(calls.contains(FakeNoteRegistry::Call{"appendHistory", {"Bed 2"}, "macos.active-queue-notes"}));
    // A reset retires them.
    l.store->resetPairing();
    QCOMPARE(calls.last(), (FakeNoteRegistry::Call{"retire", {}, "macos.active-queue-notes"}));
}

void TestAppStoreLive::activeQueueNotesRegisteredOnlyWhenTheyChange()
{
    LiveStore l;
    l.f.peer.setSnapshot([] {
        QJsonObject snap
            = snapshotWith(QJsonArray{signalJson("a", "waiting", {{"note", "Bed 2"}, {"providerId", "member-1"}})});
        snap.insert("device", member1Device());
        return snap;
    }());
    QVERIFY(l.live());
    const QList<FakeNoteRegistry::Call> &calls = l.f.fakes.noteRegistry.calls;
    // Counts only the calls for the active queue. Calls for the note being sent go to the same
    // registry and would otherwise disturb the numbers. It counts afresh each time it is called.
    auto registrations = [&] {
        return int(std::count_if(calls.begin(), calls.end(), [](const FakeNoteRegistry::Call &c) {
            return c.source == "macos.active-queue-notes";
        }));
    };
    QTRY_VERIFY(calls.contains(FakeNoteRegistry::Call{"replace", {"Bed 2"}, "macos.active-queue-notes"}));
    const int before = registrations();
    const qsizetype reported = l.f.fakes.crashReporter.replaced.size();

    // Acknowledged: the same notes, nothing to tell the registry or the
    // crash reporter.
    l.f.broadcast("signal.updated",
                  signalJson("a", "acknowledged",
                             {{"note", "Bed 2"}, {"providerId", "member-1"}, {"acknowledgedBy", "member-1"}}));
    QTRY_COMPARE(l.store->signalList().first().status, QStringLiteral("acknowledged"));
    // The signal changed but its note did not, so the count for the registry stays as it was even
    // though the list was published again.
    QCOMPARE(registrations(), before);
    QCOMPARE(l.f.fakes.crashReporter.replaced.size(), reported + 1); // the fake hears every change

    // A new note is registered, and a signal that leaves takes its note
    // along: each time the registry hears of that one note, not of the list.
    const FakeNoteRegistry::Call shown{"applyChange", {}, "macos.active-queue-notes", {std::nullopt, "Bed 5"}};
    l.f.broadcast("signal.created", signalJson("b", "waiting", {{"note", "Bed 5"}}));
    QTRY_COMPARE(calls.last(), shown);
    QCOMPARE(registrations(), before + 1);
    const FakeNoteRegistry::Call hidden{"applyChange", {}, "macos.active-queue-notes", {"Bed 2", std::nullopt}};
    l.f.broadcast("signal.updated", signalJson("a", "done", {{"note", "Bed 2"}}));
    QTRY_COMPARE(calls.last(), hidden);
    QCOMPARE(registrations(), before + 2);
    // A second signal with a note already shown changes nothing there.
    l.f.broadcast("signal.created", signalJson("c", "waiting", {{"note", "Bed 5"}}));
    // The list was down to b, so a size of 2 shows that c has arrived. "Bed 5" is already
    // registered for b, and the count has to stay at two above the start.
    QTRY_COMPARE(l.store->signalList().size(), 2);
    QCOMPARE(registrations(), before + 2);
}

void TestAppStoreLive::sendFromRoomComputer()
{
    LiveStore room(DeviceRole::room, QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"roomId", "room-1"}});
    QVERIFY(room.live());
    // Has to be on before the send, so that the service's own broadcast of the new signal comes
    // back through the socket and can be checked for making a duplicate.
    room.f.relayOfficeEvents();
    AppStore &store = *room.store;
    QSignalSpy sending(&store, &AppStore::isSendingChanged);
    // waitFor() runs the event loop until the send has finished, so the checks after it need no
    // polling. No room is passed, and the body below shows that the device's own room-1 is used.
    QCoro::waitFor(store.sendSignal(QStringLiteral("type-1"), {QStringLiteral("member-1")}, std::nullopt, std::nullopt,
                                    QStringLiteral("Patient seated")));
    QCOMPARE(sending.count(), 2); // on, then off
    QVERIFY(!store.isSending());
    QVERIFY(!store.lastError());
    QCOMPARE(store.signalList().size(), 1);
    const Signal sent = store.signalList().first();
    QCOMPARE(sent.roomId, QStringLiteral("room-1"));
    QCOMPARE(ids(store.sentQueue()), QStringList{sent.id});
    QCOMPARE(store.badgeCount(), 1); // nobody acts here: the whole office queue
    // The whole object is compared, so a key too many, such as an empty department or a list of
    // providers, would fail as well as a missing one.
    const QJsonObject body = QJsonDocument::fromJson(room.f.requestsFor("POST", "signals").first().body).object();
    QCOMPARE(body,
             (QJsonObject{
                 {"typeId", "type-1"}, {"providerId", "member-1"}, {"roomId", "room-1"}, {"note", "Patient seated"}}));
    // The note was redacted while it was sent, and released after.
    const QList<FakeNoteRegistry::Call> &notes = room.f.fakes.noteRegistry.calls;
    QVERIFY(notes.contains(FakeNoteRegistry::Call{"replace", {"Patient seated"}, "macos.sending-note"}));
    const qsizetype registered
        = notes.indexOf(FakeNoteRegistry::Call{"replace", {"Patient seated"}, "macos.sending-note"});
    // indexOf() finds the first clear. If the note were released before it was registered, or
    // never, the position would be smaller than that of the registration and the check below would
    // fail.
    const qsizetype cleared = notes.indexOf(FakeNoteRegistry::Call{"clearSendingNote", {}, {}});
    QVERIFY(registered >= 0);
    QVERIFY(cleared > registered);
    // The broadcast of the new signal replaces it in place.
    room.f.settle();
    QCOMPARE(store.signalList().size(), 1);
}

void TestAppStoreLive::roadOfASignal()
{
    LiveStore l; // member-1's computer
    QVERIFY(l.live());
    l.f.relayOfficeEvents();
    AppStore &store = *l.store;

    // A room computer sends member-1 a signal; the service broadcasts it.
    const QJsonObject created = signalJson("sig-7", "waiting", {{"providerId", "member-1"}, {"note", "Room 1 ready"}});
    // The signal goes into the peer's state as well as into the broadcast, so that the service
    // receiving the PATCH holds the same signal the store has heard of.
    QJsonObject office = l.f.peer.snapshot();
    office.insert("signals", QJsonArray{created});
    l.f.peer.setSnapshot(office);
    l.f.broadcast("signal.created", created);
    QTRY_COMPARE(ids(store.receivedQueueForRoom()), QStringList{"sig-7"});
    QCOMPARE(store.badgeCount(), 1);
    QCOMPARE(l.f.notifications->latestActiveSignalIds(), QSet<QString>{"sig-7"});

    // "On my way": PATCH with "acknowledge"; the service broadcasts the update.
    QCoro::waitFor(store.updateSignal(store.signalList().first(), QStringLiteral("acknowledge")));
    const QList<PeerHttpRequest> patches = l.f.requestsFor("PATCH", "signals/sig-7");
    QCOMPARE(patches.size(), 1);
    // The body names the action only. Who acknowledged the signal is not sent along, though the
    // signal afterwards carries member-1 as the one who did.
    QCOMPARE(QJsonDocument::fromJson(patches.first().body).object(), (QJsonObject{{"action", "acknowledge"}}));
    QCOMPARE(store.signalList().first().status, QStringLiteral("acknowledged"));
    QCOMPARE(store.signalList().first().acknowledgedBy, std::optional<QString>("member-1"));
    QCOMPARE(ids(store.receivedQueueForRoom()), QStringList{"sig-7"}); // taken by this member
    QCOMPARE(store.badgeCount(), 1);
    QVERIFY(!store.lastError());

    // Done: it leaves the active list, the queues and the badge.
    QCoro::waitFor(store.updateSignal(store.signalList().first(), QStringLiteral("done")));
    QVERIFY(store.signalList().isEmpty());
    QCOMPARE(store.badgeCount(), 0);
    QCOMPARE(l.f.notifications->latestActiveSignalIds(), QSet<QString>{});
    // A late broadcast of the update changes nothing either.
    l.f.settle();
    QVERIFY(store.signalList().isEmpty());
}

void TestAppStoreLive::sendRecipients_data()
{
    // Each row gives the arguments of one send and the exact body expected. An empty department or
    // room stands for an argument left out; the test turns it into nullopt, because an empty
    // string would be a value of its own.
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QJsonObject>("body");
    // Members and a department are both given, and the body has toDepartment with no trace of the
    // members. The room is left out here, so room-1 of the device is filled in.
    QTest::newRow("department wins over members")
        << QStringList{"member-1", "member-2"} << "assistant"
        << ""
        << "" << QJsonObject{{"typeId", "type-1"}, {"toDepartment", "assistant"}, {"roomId", "room-1"}, {"note", ""}};
    // A single member goes out as the string providerId, several as the array providerIds. A room
    // given explicitly takes the place of the device's own room-1.
    QTest::newRow("one member")
        << QStringList{"member-2"} << ""
        << "room-2"
        << "x" << QJsonObject{{"typeId", "type-1"}, {"providerId", "member-2"}, {"roomId", "room-2"}, {"note", "x"}};
    QTest::newRow("a combined call, in the given order")
        << QStringList{"member-2", "member-1", "member-3"} << ""
        << ""
        << ""
        << QJsonObject{{"typeId", "type-1"},
                       {"providerIds", QJsonArray{"member-2", "member-1", "member-3"}},
                       {"roomId", "room-1"},
                       {"note", ""}};
    // With neither members nor a department, no recipient key is written at all, not even an empty
    // one.
    QTest::newRow("anyone") << QStringList{} << ""
                            << ""
                            << "n" << QJsonObject{{"typeId", "type-1"}, {"roomId", "room-1"}, {"note", "n"}};
    // 250 letters go in and 200 are expected in the body. The cut applies to the request only: the
    // test also checks that all 250 were registered for redaction.
    const QString longNote = QString(250, QLatin1Char('a'));
    QTest::newRow("note cut to 200 scalars")
        << QStringList{} << ""
        << "" << longNote
        << QJsonObject{{"typeId", "type-1"}, {"roomId", "room-1"}, {"note", QString(200, QLatin1Char('a'))}};
}

void TestAppStoreLive::sendRecipients()
{
    QFETCH(QStringList, members);
    QFETCH(QString, department);
    QFETCH(QString, room);
    QFETCH(QString, note);
    QFETCH(QJsonObject, body);
    LiveStore l(DeviceRole::room, QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"roomId", "room-1"}});
    QVERIFY(l.f.waitForSnapshot());
    QCoro::waitFor(l.store->sendSignal(QStringLiteral("type-1"), members,
                                       department.isEmpty() ? std::nullopt : std::optional<QString>(department),
                                       room.isEmpty() ? std::nullopt : std::optional<QString>(room), note));
    QCOMPARE(QJsonDocument::fromJson(l.f.requestsFor("POST", "signals").first().body).object(), body);
    // The note registered for redaction is the full text.
    QVERIFY(l.f.fakes.noteRegistry.calls.contains(FakeNoteRegistry::Call{"replace", {note}, "macos.sending-note"}));
}

void TestAppStoreLive::sendOnSharedWorkstationNeedsConfirmedRoom()
{
    LiveStore l(DeviceRole::shared,
                QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"signedInMemberId", "member-2"}});
    // Saved before the snapshot is waited for, so the sign-in scope is already in the defaults
    // when the store takes in a device that says member-2 is signed in.
    StationSignInScope::current().save(l.f.defaults);
    QVERIFY(l.f.waitForSnapshot());
    AppStore &store = *l.store;
    // Puts the room choice straight into the store: member-2, who is signed in, has chosen room-1.
    // That makes room-1 the confirmed room the sends below are measured against.
    AppStoreTestAccess::setFlexibleRoomSession(
        store, FlexibleRoomSession{QStringLiteral("member-2"), QStringLiteral("room-1")});
    QCOMPARE(store.confirmedFlexibleRoomId(), std::optional<QString>("room-1"));
    const int clears
        = int(std::count_if(l.f.fakes.noteRegistry.calls.begin(), l.f.fakes.noteRegistry.calls.end(),
                            [](const FakeNoteRegistry::Call &c) { return c.operation == "clearSendingNote"; }));
    // Two ways to miss the confirmed room: none given, and a different one. On a room computer a
    // missing room is filled in, but here it is refused, so a signal cannot leave for a room
    // nobody picked.
    for (const std::optional<QString> &room : {std::optional<QString>(), std::optional<QString>("room-2")}) {
        QCoro::waitFor(store.sendSignal(QStringLiteral("type-1"), {}, std::nullopt, room, QStringLiteral("n")));
        QCOMPARE(store.lastError(), std::optional<QString>("Choose a room for this sign-in before sending."));
    }
    // The refusal happens before any request is made.
    QCOMPARE(l.f.requestCount("POST", "signals"), 0);
    const int clearsAfter
        = int(std::count_if(l.f.fakes.noteRegistry.calls.begin(), l.f.fakes.noteRegistry.calls.end(),
                            [](const FakeNoteRegistry::Call &c) { return c.operation == "clearSendingNote"; }));
    // Even a refused send releases its note, once per attempt. An early return that skipped this
    // would leave the count short of two.
    QCOMPARE(clearsAfter, clears + 2);
    QCoro::waitFor(
        store.sendSignal(QStringLiteral("type-1"), {}, std::nullopt, QStringLiteral("room-1"), QStringLiteral("n")));
    QCOMPARE(l.f.requestCount("POST", "signals"), 1);
    QVERIFY(!store.lastError());
}

void TestAppStoreLive::failedSendKeepsStateAndSetsLastError()
{
    LiveStore l(DeviceRole::room, QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"roomId", "room-1"}});
    l.f.peer.setSnapshot(snapshotWith(QJsonArray{signalJson("a")}));
    QVERIFY(l.f.waitForSnapshot());
    AppStore &store = *l.store;
    // A copy of the list, compared in full after the failure, so a changed field in a signal would
    // be noticed as well as an added or removed one.
    const QList<Signal> before = store.signalList();
    l.f.peer.setAnswer("POST", "signals", PeerAnswer::json(409, R"({"error":"duplicate_active_signal"})"));
    QCoro::waitFor(store.sendSignal(QStringLiteral("type-1"), {}, std::nullopt, std::nullopt, QStringLiteral("n")));
    QCOMPARE(store.lastError(), std::optional<QString>("This room already has an active signal."));
    QCOMPARE(store.signalList(), before);
    QVERIFY(!store.isSending());
    // A refusal by the service concerns this one signal only and must not cost the computer its
    // pairing.
    QVERIFY(store.isPaired());
    // A success of another operation clears the error line.
    l.f.peer.clearScripts();
    QCoro::waitFor(store.updateSignal(store.signalList().first(), QStringLiteral("acknowledge")));
    QVERIFY(!store.lastError());
}

void TestAppStoreLive::resultAfterResetChangesNothing()
{
    LiveStore l;
    l.f.peer.setSnapshot([] {
        QJsonObject snap = snapshotWith(QJsonArray{signalJson("a", "waiting", {{"providerId", "member-1"}})});
        snap.insert("device", member1Device());
        return snap;
    }());
    QVERIFY(l.f.waitForSnapshot());
    AppStore &store = *l.store;
    // A copy, so the signal stays usable after the reset has emptied the store's list.
    const Signal a = store.signalList().first();
    // A QCoro task starts running as soon as it is called and goes on to its first wait. Both
    // operations are therefore under way when the pairing is reset on the next lines.
    QCoro::Task<> update = store.updateSignal(a, QStringLiteral("done"));
    QCoro::Task<> status = store.setMemberStatus(MemberStatus::dnd);
    store.resetPairing();
    // The spies are set up after the reset, because the reset itself changes the signals and
    // members. From here on only the late results could trigger them.
    QSignalSpy signalChanges(&store, &AppStore::signalsChanged);
    QSignalSpy memberChanges(&store, &AppStore::membersChanged);
    QSignalSpy errorChanges(&store, &AppStore::lastErrorChanged);
    QCoro::waitFor(std::move(update));
    QCoro::waitFor(std::move(status));
    // Both requests did reach the service, so the silence checked below comes from the results
    // being dropped and not from nothing having been sent.
    QCOMPARE(l.f.requestCount("PATCH", "signals/a"), 1);
    QCOMPARE(l.f.requestCount("POST", "members/me/status"), 1);
    QCOMPARE(signalChanges.count(), 0);
    QCOMPARE(memberChanges.count(), 0);
    QCOMPARE(errorChanges.count(), 0);
    QVERIFY(store.signalList().isEmpty());
    QVERIFY(store.members().isEmpty());
    QVERIFY(!store.lastError());
}

void TestAppStoreLive::sendOfPastSessionLeavesNewSessionAlone()
{
    LiveStore l(DeviceRole::room, QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"roomId", "room-1"}});
    QVERIFY(l.f.waitForSnapshot());
    AppStore &store = *l.store;
    l.f.peer.setAnswer("POST", "signals", PeerAnswer::json(500, "oops"));
    QCoro::Task<> send
        = store.sendSignal(QStringLiteral("type-1"), {}, std::nullopt, std::nullopt, QStringLiteral("old"));
    // True without any waiting, since the send has run to its first wait inside the call. The old
    // send is now pending across the reset and the new pairing.
    QVERIFY(store.isSending());
    store.resetPairing();
    PairRedeemResponse again;
    // Token, device and office are the same as before, so the ids cannot tell the new session from
    // the old one. The store has to know by other means that the pending send belongs to the past.
    again.deviceToken = QString::fromUtf8(OfficePeer::defaultToken());
    again.device.id = QStringLiteral("device-1");
    again.device.kind = QStringLiteral("desktop_mac");
    again.device.roomId = QStringLiteral("room-1");
    again.office.id = QStringLiteral("office-1");
    again.office.name = QStringLiteral("Maple Street Dental");
    AppStoreTestAccess::completePairing(store, again, l.f.peer.baseUrl());
    QVERIFY(store.isPaired());
    // Counted after the new pairing, so clears made by the reset are left out. What remains to be
    // measured is whether the end of the old send releases a note that may belong to the new
    // session.
    const int clearsBefore
        = int(std::count_if(l.f.fakes.noteRegistry.calls.begin(), l.f.fakes.noteRegistry.calls.end(),
                            [](const FakeNoteRegistry::Call &c) { return c.operation == "clearSendingNote"; }));
    // The old send now ends with the scripted 500. That failure must leave no error line, no
    // sending state and no further clear in the new session.
    QCoro::waitFor(std::move(send));
    QVERIFY(!store.isSending());
    QVERIFY(!store.lastError());
    const int clearsAfter
        = int(std::count_if(l.f.fakes.noteRegistry.calls.begin(), l.f.fakes.noteRegistry.calls.end(),
                            [](const FakeNoteRegistry::Call &c) { return c.operation == "clearSendingNote"; }));
    QCOMPARE(clearsAfter, clearsBefore);
}

void TestAppStoreLive::cancelRemovesSignal()
{
    LiveStore l(DeviceRole::room, QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"roomId", "room-1"}});
    l.f.peer.setSnapshot(snapshotWith(QJsonArray{signalJson("a"), signalJson("b")}));
    QVERIFY(l.f.waitForSnapshot());
    QCoro::waitFor(l.store->updateSignal(l.store->signalList().first(), QStringLiteral("cancel")));
    QCOMPARE(ids(l.store->signalList()), QStringList{"b"});
    // An action the service refuses shows its text.
    QCoro::waitFor(l.store->updateSignal(StoreFixture::signal(signalJson("a")), QStringLiteral("cancel")));
    QCOMPARE(l.store->lastError(), std::optional<QString>("That signal was already cleared."));
    QCOMPARE(ids(l.store->signalList()), QStringList{"b"});
}

void TestAppStoreLive::memberStatus()
{
    LiveStore l;
    QVERIFY(l.f.waitForSnapshot());
    AppStore &store = *l.store;
    QCoro::waitFor(store.setMemberStatus(MemberStatus::busy));
    QCOMPARE(QJsonDocument::fromJson(l.f.requestsFor("POST", "members/me/status").first().body).object(),
             (QJsonObject{{"status", "busy"}}));
    // The first member is member-1, whose computer this is. Only the status was sent, and the list
    // entry shows it once the task is done.
    QCOMPARE(store.members().first().status, std::optional<QString>("busy"));
    // A returned member that is not in the list adds nothing.
    l.f.peer.setAnswer("POST", "members/me/status",
                       PeerAnswer::json(200, R"({"id":"member-9","name":"New","department":"assistant"})"));
    // An error is planted first, to show that a success clears it even when the returned member
    // matches nobody in the list.
    store.setLastError(QStringLiteral("old error"));
    QCoro::waitFor(store.setMemberStatus(MemberStatus::dnd));
    QCOMPARE(store.members().size(), 2);
    QVERIFY(!store.lastError());
    l.f.peer.setAnswer("POST", "members/me/status",
                       PeerAnswer::json(409, R"({"error":"in_cooldown","cooldownUntil":"2026-01-05T10:00:00Z"})"));
    QCoro::waitFor(store.setMemberStatus(MemberStatus::available));
    // The error code picks the text. The end of the cooldown is part of the answer but does not
    // appear in the message.
    QCOMPARE(store.lastError(), std::optional<QString>("You're on a short cooldown after being moved off shift."));
}

void TestAppStoreLive::signOutStation()
{
    LiveStore l(DeviceRole::shared,
                QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"signedInMemberId", "member-2"}});
    StationSignInScope::current().save(l.f.defaults);
    QVERIFY(l.f.waitForSnapshot());
    AppStore &store = *l.store;
    QCOMPARE(store.actingMember()->id, QStringLiteral("member-2"));
    // The first attempt fails at the service. The person must then stay signed in locally, or the
    // computer and the service would disagree about who is using it.
    l.f.peer.setAnswer("POST", "devices/me/signout", PeerAnswer::json(500, "{}"));
    QCoro::waitFor(store.signOutStation());
    QVERIFY(store.lastError().has_value());
    QCOMPARE(store.device()->signedInMemberId, std::optional<QString>("member-2"));
    // Drops the scripted failure, so the second attempt gets the peer's normal answer. Only now do
    // the member, the stored scope and the room session go.
    l.f.peer.clearScripts();
    QCoro::waitFor(store.signOutStation());
    QVERIFY(!store.lastError());
    QVERIFY(!store.device()->signedInMemberId);
    QVERIFY(!store.actingMember());
    QCOMPARE(l.f.defaults.number("stationSignInBootTime", -1), 0.0);
    QCOMPARE(l.f.defaults.string("stationSignInAuditSessionId"), QString());
    QVERIFY(store.flexibleRoomSession().isEmpty());
}

void TestAppStoreLive::operationsWithoutSessionDoNothing()
{
    StoreFixture f;
    AppStore &store = f.makeStore();
    // No pairing was stored, so the store runs its setup code instead. Waiting for that first
    // means the test knows which requests belong to it.
    QTRY_VERIFY(AppStoreTestAccess::setupQrRunning(store));
    const Signal s = StoreFixture::signal(signalJson("a"));
    QCoro::waitFor(store.updateSignal(s, QStringLiteral("acknowledge")));
    QCoro::waitFor(store.setMemberStatus(MemberStatus::busy));
    QCoro::waitFor(store.signOutStation());
    QCoro::waitFor(store.sendSignal(QStringLiteral("type-1"), {}, std::nullopt, std::nullopt, QStringLiteral("n")));
    // Unpairing is also called with nothing to unpair. Like the four operations before it, it must
    // not produce an error or a request of its own.
    store.unpair();
    f.settle();
    QVERIFY(!store.lastError());
    QVERIFY(!store.isSending());
    // Requests for a pairing code are the only ones allowed; a path of another kind would come
    // from one of the operations. The path is given as the failure message, to show which one it
    // was.
    for (const PeerHttpRequest &r : f.peer.requests())
        QVERIFY2(r.path.contains("/pair/request"), r.path.constData());
    // The sending note is released even so.
    QCOMPARE(f.fakes.noteRegistry.calls.last(), (FakeNoteRegistry::Call{"clearSendingNote", {}, {}}));
}

// The test needs no window system, so it runs on a core application. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAppStoreLive)
#include "tst_app_store_live.moc"
