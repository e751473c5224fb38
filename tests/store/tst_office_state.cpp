// The office state's kept queues (and each room's leading signal) against
// the queues ordered anew: random live changes, signal types and devices,
// checked after every step, with the queue list models that follow them.
#include "support/store_fixture.h"
#include "support/test_main.h"

#include "model/queue.h"
#include "store/office_queries.h"
#include "store/office_state.h"
#include "store/queue_model.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSet>

using namespace qbk;
using namespace qbk::test;

namespace {

// Order and repeats are kept, so comparing two results checks the order of the signals as well as
// which ones are there.
QStringList idsOf(const QList<Signal> &list)
{
    QStringList out;
    for (const Signal &s : list)
        out.append(s.id);
    return out;
}

// The lists received and sent are picked out of queue in one pass and so share its order, while
// notes follows the order of the signals as stored.
struct Expected {
    QList<Signal> queue, received, sent;
    QStringList notes;
};

// The queues as a plain reading of the records gives them.
Expected expectedOf(const OfficeState &state)
{
    Expected e;
    // Built from the stored signals and types alone, so nothing the state keeps between changes
    // can leak into the expectation.
    e.queue = activeQueue(state.signals().toList(), state.signalTypes());
    std::optional<Member> acting;
    if (state.device()) {
        // The device's own member wins over the signed-in one even when no such member exists:
        // with memberId m3 and signedInMemberId m1 nobody acts, and received stays empty.
        const std::optional<QString> id
            = state.device()->memberId ? state.device()->memberId : state.device()->signedInMemberId;
        for (const Member &m : state.members())
            if (id && m.id == *id) {
                acting = m;
                break;
            }
    }
    // Empty both without a device and for a device without a room; in either case only the acting
    // member's own requests count as sent.
    const std::optional<QString> roomId = state.device() ? state.device()->roomId : std::nullopt;
    for (const Signal &s : e.queue) {
        if (acting && s.isRelevant(acting->id, acting->isOnShift(), acting->department == "provider"))
            e.received.append(s);
        if ((acting && s.requesterId == acting->id) || (roomId && s.roomId == *roomId))
            e.sent.append(s);
    }
    // There is no check for active signals here. It holds because the random test hands setSignals
    // waiting signals only, and an upsert with a status that is not active leaves no signal of
    // that id in the state.
    for (const Signal &s : state.signals())
        if (s.note)
            e.notes.append(*s.note);
    return e;
}

// The number of draws varies from signal to signal, and the tests use fixed seeds. A failing step
// therefore comes back on each run, but adding, removing or moving a draw changes all the steps
// that follow it.
Signal randomSignal(QRandomGenerator &random)
{
    static const QStringList statuses{"waiting", "acknowledged", "done", "canceled"};
    Signal s;
    // Forty ids over thousands of steps mean that an upsert often meets an id already stored, so
    // updates and removals are exercised as well as additions.
    s.id = QStringLiteral("s%1").arg(random.bounded(40));
    s.roomId = QStringLiteral("r%1").arg(random.bounded(3));
    s.typeId = QStringLiteral("t%1").arg(random.bounded(4)); // t3 has no type
    s.status = statuses.at(random.bounded(int(statuses.size())));
    // Few distinct times, so that equal keys keep their arrival order.
    s.createdAt = QStringLiteral("2026-01-05T09:0%1:00Z").arg(random.bounded(4));
    // With the four minutes above this makes eight distinct times, each plain one being a prefix
    // of its longer twin.
    if (random.bounded(3) == 0)
        s.createdAt.append(QChar(0xD83D)).append(QChar(0xDE00)); // a surrogate pair sorts by code point
    if (random.bounded(2))
        s.requesterId = QStringLiteral("m%1").arg(random.bounded(3));
    if (random.bounded(2))
        s.providerId = QStringLiteral("m%1").arg(random.bounded(3));
    if (s.status == "acknowledged")
        s.acknowledgedBy = QStringLiteral("m%1").arg(random.bounded(3));
    // Only five texts exist, so several signals often share a note. One of them can then go while
    // its text is still shown by another.
    if (random.bounded(3) == 0)
        s.note = QStringLiteral("note %1").arg(random.bounded(5));
    return s;
}

// Three types share the priorities 0 to 2, so ties between types are common and a new set of types
// can reorder the whole queue.
QList<SignalType> randomTypes(QRandomGenerator &random)
{
    QList<SignalType> types;
    for (int i = 0; i < 3; ++i) {
        SignalType t;
        t.id = QStringLiteral("t%1").arg(i);
        t.key = t.id;
        t.priority = random.bounded(3);
        types.append(t);
    }
    return types;
}

std::optional<Device> randomDevice(QRandomGenerator &random)
{
    // The absence of a device is a case of its own, besides a device that has no member and no
    // room.
    if (random.bounded(6) == 0)
        return std::nullopt;
    Device d;
    d.id = "d";
    // Member, signed-in member and room are drawn apart from each other, so all their combinations
    // occur, including a device where both members are set and differ.
    if (random.bounded(2))
        d.memberId = QStringLiteral("m%1").arg(random.bounded(4)); // m3 is nobody
    if (random.bounded(2))
        d.signedInMemberId = QStringLiteral("m%1").arg(random.bounded(3));
    if (random.bounded(2))
        d.roomId = QStringLiteral("r%1").arg(random.bounded(3));
    return d;
}

Signal signalOf(const char *id, const char *room, const char *type, const char *status, const char *at)
{
    Signal s;
    s.id = id;
    s.roomId = room;
    s.typeId = type;
    s.status = status;
    s.createdAt = at;
    return s;
}

// A small office: providers p1 (on shift) and p2 (off shift), assistant a1,
// inactive provider p3; rooms r1, r2 and inactive r3; types of priority 1
// and 5.
OfficeState queryFixture(DeviceRole role, const Device &device)
{
    OfficeState state;
    state.setRole(role);
    auto member = [](const char *id, const char *department, bool onShift, bool active) {
        Member m;
        m.id = id;
        m.name = id;
        m.department = department;
        m.onShift = onShift;
        m.active = active;
        return m;
    };
    // p3 is on shift but inactive and p2 is active but off shift, so each is left out of the
    // recipient candidates for a different reason.
    state.setMembers({member("p1", "provider", true, true), member("p2", "provider", false, true),
                      member("a1", "assistant", true, true), member("p3", "provider", true, false)});
    auto room = [](const char *id, bool active) {
        Room r;
        r.id = id;
        r.name = id;
        r.active = active;
        return r;
    };
    state.setRooms({room("r1", true), room("r2", true), room("r3", false)});
    SignalType low, high;
    low.id = "low";
    low.priority = 1;
    high.id = "high";
    high.priority = 5;
    state.setSignalTypes({low, high});
    // The list is handed over as s1 to s5, which is not the queue order s2 s5 s4 s3 s1, so a
    // result left in arrival order would fail the rows.
    QList<Signal> list;
    Signal s1 = signalOf("s1", "r1", "low", "waiting", "2026-01-05T09:00:00Z");
    s1.providerId = "p1";
    s1.requesterId = "a1";
    Signal s2 = signalOf("s2", "r2", "high", "waiting", "2026-01-05T09:01:00Z");
    s2.requesterId = "p1"; // p1's own: never received by p1
    // Two providers are named, but p2 has acknowledged it. The rows expect it in p2's received
    // queue although p2 is off shift, and no longer in p1's.
    Signal s3 = signalOf("s3", "r1", "low", "acknowledged", "2026-01-05T08:30:00Z");
    s3.providerIds = QList<QString>{"p1", "p2"};
    s3.acknowledgedBy = "p2";
    Signal s4 = signalOf("s4", "r2", "low", "waiting", "2026-01-05T08:00:00Z"); // no provider: on-shift providers
    // Naming an assistant beside a provider puts the signal in the received queues of both a1 and
    // p1.
    Signal s5 = signalOf("s5", "r1", "high", "waiting", "2026-01-05T09:30:00Z");
    s5.providerIds = QList<QString>{"a1", "p1"};
    list << s1 << s2 << s3 << s4 << s5;
    state.setSignals(list);
    // The device comes after the signals, so the acting member's queues have to be right for
    // signals that were there before anybody acted.
    state.setDevice(device);
    return state;
}

} // namespace

// QTest::addColumn accepts only types known to Qt's meta-type system, and the data table below has
// columns of this type.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestOfficeState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keptQueuesMatchQueuesOrderedAnew();
    void notesRevisionMovesWithTheNotes();
    void orderedKeysMatchASortedList();
    void signalChangeTellsTheListBefore();
    // Qt Test pairs the two by name: queries_data fills the table first, then queries runs once
    // for each row.
    void queries_data();
    void queries();
};

// The counted queues against the sizes of the queues built.
void compareCountsWithQueues(const OfficeState &state)
{
    // Gives the total and, within it, the waiting ones: a queue of two waiting signals and one
    // acknowledged counts as 3 and 2.
    auto countOf = [](const QList<Signal> &queue) {
        QueueCount count{queue.size(), 0};
        for (const Signal &s : queue)
            count.waiting += s.status == QLatin1String("waiting") ? 1 : 0;
        return count;
    };
    // These members are asked for by id whatever the device says, so the counts are also checked
    // for members who are not acting.
    for (const QString &member : {QStringLiteral("m0"), QStringLiteral("m1"), QStringLiteral("m2")})
        QCOMPARE(queries::receivedCountForMember(state, member),
                 countOf(queries::receivedQueueForMember(state, member)));
    // An unset room stands for all rooms, r1 for a queue narrowed to one.
    for (const std::optional<QString> &room : {std::optional<QString>(), std::optional<QString>("r1")}) {
        QCOMPARE(queries::receivedCountForRoom(state, room), countOf(queries::receivedQueueForRoom(state, room)));
        QCOMPARE(queries::sentCount(state, room), countOf(queries::sentQueue(state, room)));
    }
}

// The queue list models of the random test: each with Qt's model tester,
// compared with its query after every step.
struct WatchedQueue {
    // The tester holds the model's plain address, so both live on the heap, where moving the entry
    // into the vector does not disturb them. Members are destroyed in reverse order, so the tester
    // goes before the model it watches.
    std::unique_ptr<QueueModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

void compareModelsWithQueries(const AppStore &store, const std::vector<WatchedQueue> &watched)
{
    for (const WatchedQueue &w : watched) {
        const QueueQuery &q = w.model->query();
        QList<Signal> expected;
        switch (q.kind) {
        case QueueQuery::Kind::received: expected = store.receivedQueueForRoom(q.roomId); break;
        case QueueQuery::Kind::receivedForMember: expected = store.receivedQueueForMember(q.memberId); break;
        case QueueQuery::Kind::sent: expected = store.sentQueue(q.roomId); break;
        }
        // This comes first because the loops below use the model's rows as indexes into the
        // expected list; a mismatch returns here, before a row could run past its end.
        QCOMPARE(w.model->signalList(), expected);
        // A sent row shows its place in the whole office's queue, not its row number. With the
        // queue s2 s5 s4 s3 s1 and a sent list of s2 s4 s1, s4 is in the second row but has
        // position 3.
        if (q.kind == QueueQuery::Kind::sent)
            for (int row = 0; row < w.model->rowCount(); ++row)
                QCOMPARE(w.model->positionAt(row), store.queuePosition(expected.at(row).id));
        // New types or members can change these records while the list of signals stays the same,
        // so equal lists alone do not show that a row is up to date.
        for (int row = 0; row < w.model->rowCount(); ++row) {
            const QueueRowRecords &records = w.model->recordsAt(row);
            QCOMPARE(records.type, store.signalTypeFor(expected.at(row)));
            QCOMPARE(records.provider, store.providerFor(expected.at(row)));
        }
    }
}

void TestOfficeState::keptQueuesMatchQueuesOrderedAnew()
{
    // The office state of a store, changed the way the store changes it,
    // with a list model over each kind of queue following along.
    QRandomGenerator random(1107);
    StoreFixture f;
    AppStore &store = f.makeStore();
    AppStorePrivate &d = AppStoreTestAccess::d(store);
    // A reference to the store's live state, not a copy, so the checks in the loop see each change
    // made through d.
    const OfficeState &state = d.m_state;
    // Declared after the fixture and therefore destroyed before it, so that the models go while
    // the store they point to is still there.
    std::vector<WatchedQueue> watched;
    // The models are made while the office is still empty, so whatever they list later reached
    // them as a change. m3 is never a member, which covers a query for somebody unknown.
    for (const QueueQuery &query :
         {QueueQuery::receivedQueue(), QueueQuery::receivedQueue(QStringLiteral("r1")), QueueQuery::sentQueue(),
          QueueQuery::sentQueue(QStringLiteral("r2")), QueueQuery::receivedQueueFor(QStringLiteral("m0")),
          QueueQuery::receivedQueueFor(QStringLiteral("m1")), QueueQuery::receivedQueueFor(QStringLiteral("m2")),
          QueueQuery::receivedQueueFor(QStringLiteral("m3"))}) {
        WatchedQueue w;
        w.model = std::make_unique<QueueModel>(&store, query);
        w.tester = std::make_unique<QAbstractItemModelTester>(w.model.get(),
                                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
        watched.push_back(std::move(w));
    }
    QList<Member> members;
    for (int i = 0; i < 3; ++i) {
        Member m;
        m.id = QStringLiteral("m%1").arg(i);
        // Starts with m0 as a provider on shift, m1 as an assistant on shift and m2 as a provider
        // off shift.
        m.department = i == 1 ? "assistant" : "provider";
        m.onShift = i != 2;
        members.append(m);
    }
    d.setMembers(members);
    d.setSignalTypes(randomTypes(random));
    for (int step = 0; step < 3000; ++step) {
        // Out of 100 draws, 80 upsert a signal, 5 replace the types, 7 the device, 4 the members
        // and 4 the whole list of signals.
        const int what = random.bounded(100);
        if (what < 80) {
            d.upsertSignal(randomSignal(random));
        } else if (what < 85) {
            d.setSignalTypes(randomTypes(random));
        } else if (what < 92) {
            d.setDevice(randomDevice(random));
        } else if (what < 96) {
            // The test keeps its own list of members across steps and hands it over whole, so
            // earlier shift and department changes persist.
            members[random.bounded(3)].onShift = random.bounded(2) == 0;
            if (random.bounded(4) == 0)
                members[random.bounded(3)].department = random.bounded(2) ? "provider" : "assistant";
            d.setMembers(members);
        } else {
            QList<Signal> list;
            // Draws 0 to 11 signals; an empty list is a valid case and has to clear the queues.
            for (int i = random.bounded(12); i > 0; --i) {
                Signal s = randomSignal(random);
                s.status = "waiting";
                list.append(s); // ids may repeat, as a service might send them
            }
            d.setSignals(list);
        }
        // Compared before the derived state is refreshed, so the models must have followed the
        // change from the setter alone.
        compareModelsWithQueries(store, watched);
        // The notification service follows the received ids change by
        // change (the setters above leave the derived state to the caller).
        d.refreshDerivedState();
        QCOMPARE(f.notifications->latestActiveSignalIds(), state.actingReceivedIds());
        // A failed QCOMPARE returns only from the function it stands in. Without this check a
        // failure inside the helper would not stop the loop.
        if (QTest::currentTestFailed())
            return;
        // The ids are compared before the whole signals: the first shows a wrong order or choice
        // in a short message, the second catches a signal in the right place with outdated fields.
        const Expected e = expectedOf(state);
        QCOMPARE(idsOf(state.actingReceivedQueue().toList()), idsOf(e.received));
        QCOMPARE(state.actingReceivedQueue().toList(), e.received);
        QCOMPARE(state.actingSentQueue().toList(), e.sent);
        QCOMPARE(state.activeNotes(), e.notes);
        QCOMPARE(state.activeCount(), e.queue.size());
        const QStringList receivedIds = idsOf(e.received);
        QCOMPARE(state.actingReceivedIds(), QSet<QString>(receivedIds.begin(), receivedIds.end()));
        for (qsizetype i = e.queue.size() - 1; i >= 0; --i) {
            // The first place of each id in the queue.
            const QString &id = e.queue.at(i).id;
            // Ids may repeat after a whole list was set. If one stands at indexes 2 and 5, only
            // index 2 is compared, and the expected position is 3 because positions count from
            // one.
            if (idsOf(e.queue).indexOf(id) == i)
                QCOMPARE(state.queuePosition(id), std::optional<int>(int(i + 1)));
        }
        QCOMPARE(state.queuePosition("nobody"), std::nullopt);
        // Each room's leading signal is its first in the queue ordered anew.
        QHash<QString, Signal> leading;
        // The queue is walked from the front and a room already present is skipped, so the first
        // signal met for a room stays.
        for (const Signal &s : e.queue)
            if (!leading.contains(s.roomId))
                leading.insert(s.roomId, s);
        QVERIFY(queries::leadingSignalsByRoom(state) == leading);
        // No random signal is ever in r3 or nowhere, so these two check the answer for a room
        // without signals.
        for (const QString &roomId : QStringList{"r0", "r1", "r2", "r3", "nowhere"})
            QCOMPARE(queries::leadingSignalOfRoom(state, roomId),
                     leading.contains(roomId) ? std::optional<Signal>(leading.value(roomId)) : std::nullopt);
        compareCountsWithQueues(state);
        if (QTest::currentTestFailed())
            return;
    }
}

// The store tells the note registry of each change of the notes, and
// registers them anew when their revision moved otherwise: a change of the
// set of notes that kept the revision, or one that reported other notes than
// those that came and went, would leave a note out of the crash reports'
// redaction.
void TestOfficeState::notesRevisionMovesWithTheNotes()
{
    QRandomGenerator random(2211);
    OfficeState state;
    auto setOf = [](const QStringList &list) { return QSet<QString>(list.begin(), list.end()); };
    QSet<QString> notesBefore;
    quint64 revisionBefore = state.notesRevision();
    for (int step = 0; step < 3000; ++step) {
        // Stays unset when the whole list is replaced; for such a step only the move of the
        // revision is checked, not which notes came and went.
        std::optional<ShownNoteChange> reported;
        if (random.bounded(50) == 0) {
            QList<Signal> list;
            for (int i = random.bounded(12); i > 0; --i)
                list.append(randomSignal(random)); // done and canceled ones too
            state.setSignals(list);
        } else {
            reported = state.upsertSignal(randomSignal(random)).notes;
        }
        const QStringList notes = state.activeNotes();
        QStringList expected;
        for (const Signal &signal : state.signals())
            if (signal.note && signal.isActive())
                expected.append(*signal.note);
        QCOMPARE(notes, expected);
        // As a set, repeated notes count once. When two signals carry "note 2" and one is done,
        // the set is unchanged, so the upsert must report nothing and leave the revision alone.
        const QSet<QString> now = setOf(notes);
        if (now != notesBefore)
            QVERIFY(state.notesRevision() != revisionBefore);
        if (reported) {
            // One signal changed: at most one note went and one came, and
            // those are what it reports; the revision moves by one with them.
            const QSet<QString> gone = notesBefore - now;
            const QSet<QString> came = now - notesBefore;
            QCOMPARE(reported->hidden ? QSet<QString>{*reported->hidden} : QSet<QString>(), gone);
            QCOMPARE(reported->shown ? QSet<QString>{*reported->shown} : QSet<QString>(), came);
            // A signal whose note changes from "note 1" to "note 4", with no other signal holding
            // either, reports one hidden and one shown, yet the revision moves by one and not by
            // two.
            QCOMPARE(state.notesRevision(), revisionBefore + (reported->isEmpty() ? 0 : 1));
        }
        notesBefore = now;
        revisionBefore = state.notesRevision();
    }
}

// Enough keys for many blocks, so that splits, emptied blocks and places
// across block edges all occur.
void TestOfficeState::orderedKeysMatchASortedList()
{
    QRandomGenerator random(3301);
    OrderedKeys kept;
    std::vector<QueueKey> expected;
    quint64 sequence = 0;
    // Three priorities and sixty minutes give only 180 pairs for thousands of keys, so ties are
    // plentiful. The rising sequence still makes each key unique, so an erase is aimed at exactly
    // one.
    auto randomKey = [&] {
        return QueueKey{random.bounded(3),
                        QStringLiteral("2026-01-05T09:%1:00Z").arg(random.bounded(60), 2, 10, QChar('0')), sequence++};
    };
    for (int step = 0; step < 20000; ++step) {
        // Growing for the first half, shrinking in the second.
        const bool grow = random.bounded(100) < (step < 10000 ? 70 : 25);
        // The first half gains about 0.4 keys a step and reaches some 4000; the second loses about
        // half a key a step and runs empty near step 18000. From then on an empty list forces an
        // insert.
        if (grow || expected.empty()) {
            const QueueKey key = randomKey();
            kept.insert(key);
            expected.insert(std::upper_bound(expected.begin(), expected.end(), key), key);
        } else {
            const auto at = expected.begin() + random.bounded(int(expected.size()));
            // Copied, not referenced, because the key is still needed after its element has been
            // erased from the expected list.
            const QueueKey key = *at;
            QVERIFY(kept.erase(key));
            expected.erase(at);
            // Erasing the same key again must report false, which covers both a copy left behind
            // and the answer for an absent key.
            QVERIFY(!kept.erase(key));
        }
        // Walking all the keys is costly, so it is done at every 997th step and once more at the
        // last one.
        if (step % 997 == 0 || step == 19999) {
            QCOMPARE(kept.size(), qsizetype(expected.size()));
            std::vector<QueueKey> listed;
            for (const std::vector<QueueKey> &block : kept.blocks()) {
                // Two rules of the blocks: none is left empty, and none grows past kMaxBlock.
                // Joined in sequence they must give the complete sorted order.
                QVERIFY(!block.empty() && qsizetype(block.size()) <= OrderedKeys::kMaxBlock);
                listed.insert(listed.end(), block.begin(), block.end());
            }
            QCOMPARE(listed.size(), expected.size());
            // Sequence numbers are never reused, so comparing them alone identifies the keys.
            for (size_t i = 0; i < listed.size(); ++i)
                QCOMPARE(listed[i].sequence, expected[i].sequence);
            for (int probe = 0; probe < 50 && !expected.empty(); ++probe) {
                const size_t i = size_t(random.bounded(int(expected.size())));
                // The number of keys before a key is its index in the sorted list; the first key
                // has 0.
                QCOMPARE(kept.countBefore(expected[i]), qsizetype(i));
            }
        }
    }
    // Ordered keys taken at once, then changed.
    std::sort(expected.begin(), expected.end());
    // Replaces what the random steps left behind. The insert that follows checks that blocks built
    // in one go can still be changed and counted.
    kept.assign(expected);
    QCOMPARE(kept.size(), qsizetype(expected.size()));
    const QueueKey first = randomKey();
    kept.insert(first);
    expected.insert(std::upper_bound(expected.begin(), expected.end(), first), first);
    QCOMPARE(kept.countBefore(first),
             qsizetype(std::lower_bound(expected.begin(), expected.end(), first) - expected.begin()));
}

void TestOfficeState::signalChangeTellsTheListBefore()
{
    QRandomGenerator random(2107);
    OfficeState state;
    for (int step = 0; step < 500; ++step) {
        // Must be copied before the upsert, since it is what the change is later asked to give
        // back.
        const QList<Signal> before = state.signals().toList();
        const Signal signal = randomSignal(random);
        const OfficeState::SignalChange change = state.upsertSignal(signal);
        QCOMPARE(state.signalsBefore(change), before);
        // An upsert need not change anything: a done signal with an unknown id leaves the list as
        // it was, and changed() must then be false.
        QCOMPARE(change.changed(), before != state.signals().toList());
        // An active signal is stored exactly as given, replacing an earlier one of that id; any
        // other status must leave no signal under the id.
        if (signal.isActive())
            QCOMPARE(*state.signalWithId(signal.id), signal);
        else
            QCOMPARE(state.signalWithId(signal.id), nullptr);
    }
}

// The values of each row are streamed in the order of these columns, and queries fetches them by
// the same names and types, so a new column has to be added in all three places.
void TestOfficeState::queries_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<std::optional<QString>>("memberId");
    QTest::addColumn<std::optional<QString>>("signedInId");
    QTest::addColumn<std::optional<QString>>("roomId");
    QTest::addColumn<std::optional<QString>>("confirmedRoom");
    QTest::addColumn<QString>("acting");
    QTest::addColumn<QStringList>("received");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("badge");
    QTest::addColumn<QStringList>("candidates");

    const std::optional<QString> none;
    auto id = [](const char *text) { return std::optional<QString>(QString::fromLatin1(text)); };
    const QStringList everyone{"p1", "a1", "p3"};
    // Queue order: high before low, then the older first: s2 s5 s4 s3 s1.
    QTest::newRow("member computer of p1")
        << int(DeviceRole::member) << id("p1") << none << none << none << "p1" << QStringList{"s5", "s4", "s1"}
        << QStringList{"s2"} << 3 << QStringList{"a1"};
    // s3 is received through p2's acknowledgement, while s4, open to providers on shift, is not.
    // The badge counts s3 although it is no longer waiting.
    QTest::newRow("member computer of off-shift p2")
        << int(DeviceRole::member) << id("p2") << none << none << none << "p2" << QStringList{"s3"} << QStringList{}
        << 1 << QStringList{"p1", "a1"};
    // With nobody acting, the badge on this role shows all five signals of the office instead of a
    // member's own.
    QTest::newRow("device member unknown: nobody acts, signed-in ignored")
        << int(DeviceRole::member) << id("zz") << id("a1") << none << none << "" << QStringList{} << QStringList{} << 5
        << QStringList{"p1", "a1"};
    QTest::newRow("room computer, nobody signed in")
        << int(DeviceRole::room) << none << none << id("r1") << none << "" << QStringList{}
        << QStringList{"s5", "s3", "s1"} << 5 << QStringList{"p1", "a1"};
    // Sent joins two reasons: s2 and s4 belong to the device's room r2, and s1 was requested by a1
    // although it is in r1.
    QTest::newRow("room computer, a1 signed in")
        << int(DeviceRole::room) << none << id("a1") << id("r2") << none << "a1" << QStringList{"s5"}
        << QStringList{"s2", "s4", "s1"} << 1 << QStringList{"p1"};
    // The badge counts only what p1 receives in the confirmed room: s5 and s1 are in r1, s4 is in
    // r2, which gives 2. The received queue itself is not narrowed.
    QTest::newRow("shared, p1 signed in, room r1 confirmed")
        << int(DeviceRole::shared) << none << id("p1") << none << id("r1") << "p1" << QStringList{"s5", "s4", "s1"}
        << QStringList{"s2"} << 2 << QStringList{"a1"};
    // The same member and queues as in the row before; only the inactive room brings the badge
    // down to 0.
    QTest::newRow("shared, p1 signed in, inactive room r3 confirmed")
        << int(DeviceRole::shared) << none << id("p1") << none << id("r3") << "p1" << QStringList{"s5", "s4", "s1"}
        << QStringList{"s2"} << 0 << QStringList{"a1"};
    // A confirmed room is not enough for a badge on a shared device; without a signed-in member it
    // stays 0, unlike on the other two roles.
    QTest::newRow("shared, nobody signed in") << int(DeviceRole::shared) << none << none << none << id("r1") << ""
                                              << QStringList{} << QStringList{} << 0 << QStringList{"p1", "a1"};
}

void TestOfficeState::queries()
{
    QFETCH(int, role);
    QFETCH(std::optional<QString>, memberId);
    QFETCH(std::optional<QString>, signedInId);
    QFETCH(std::optional<QString>, roomId);
    QFETCH(std::optional<QString>, confirmedRoom);
    QFETCH(QString, acting);
    QFETCH(QStringList, received);
    QFETCH(QStringList, sent);
    QFETCH(int, badge);
    QFETCH(QStringList, candidates);

    Device device;
    device.id = "d";
    device.memberId = memberId;
    device.signedInMemberId = signedInId;
    device.roomId = roomId;
    const OfficeState state = queryFixture(DeviceRole(role), device);
    // The session names the same signed-in member as the device, so the two cannot disagree in any
    // row.
    const FlexibleRoomSession session{signedInId, confirmedRoom};

    const std::optional<Member> actingMember = queries::actingMember(state);
    QCOMPARE(actingMember ? actingMember->id : QString(), acting);
    QCOMPARE(idsOf(queries::receivedQueueForRoom(state, std::nullopt)), received);
    // Asking by the acting member's id must give the same queue as asking through the device.
    if (actingMember)
        QCOMPARE(idsOf(queries::receivedQueueForMember(state, acting)), received);
    QCOMPARE(idsOf(queries::sentQueue(state, std::nullopt)), sent);
    QCOMPARE(queries::badgeCount(state, session), badge);
    QStringList candidateIds;
    for (const Member &m : queries::recipientCandidates(state))
        candidateIds.append(m.id);
    QCOMPARE(candidateIds, candidates);

    // One room of the received and sent queues.
    QStringList receivedOfR1;
    for (const Signal &s : queries::receivedQueueForRoom(state, QStringLiteral("r1")))
        receivedOfR1.append(s.id);
    QStringList expectedOfR1;
    // These are the fixture's signals in r1, as s2 and s4 further down are those in r2. Moving a
    // signal to another room in the fixture means changing these lists too.
    for (const QString &sid : received)
        if (sid == "s5" || sid == "s3" || sid == "s1")
            expectedOfR1.append(sid);
    QCOMPARE(receivedOfR1, expectedOfR1);
    QStringList sentOfR2 = idsOf(queries::sentQueue(state, QStringLiteral("r2")));
    QStringList expectedSentOfR2;
    for (const QString &sid : sent)
        if (sid == "s2" || sid == "s4")
            expectedSentOfR2.append(sid);
    QCOMPARE(sentOfR2, expectedSentOfR2);

    // Places in the office's whole queue, whatever the device.
    QCOMPARE(queries::queuePosition(state, "s2"), std::optional<int>(1));
    // s1 comes last of the five: it has the low priority and is the newest of the low ones.
    QCOMPARE(queries::queuePosition(state, "s1"), std::optional<int>(5));
    QCOMPARE(queries::queuePosition(state, "gone"), std::nullopt);
}

// Runs the tests without a GUI application. The class with Q_OBJECT is declared in this source
// file, so its moc output has to be included here, after the class.
QTEST_GUILESS_MAIN(TestOfficeState)
#include "tst_office_state.moc"
