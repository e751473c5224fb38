// The queue list model: row changes found by signal id, checked by Qt's
// model tester, and the model following a live store.
#include "support/store_fixture.h"
#include "support/test_main.h"

#include "store/queue_model.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QRandomGenerator>

using namespace qbk;
using namespace qbk::test;

namespace {

// Room, type and creation time are the same for each signal built here, so two of them differ in
// id and status alone. The equal times also mean that row order in the tests that call setRows
// comes from the list passed in.
Signal signalWithId(const QString &id, const QString &status = QStringLiteral("waiting"))
{
    Signal s;
    s.id = id;
    s.roomId = QStringLiteral("room-1");
    s.typeId = QStringLiteral("type-1");
    s.status = status;
    s.createdAt = QStringLiteral("2026-01-05T08:59:00Z");
    return s;
}

// One signal per letter; a letter in upper case is the acknowledged form
// of its lower-case signal ("A" is signal "a", acknowledged).
QList<Signal> signalsOf(const QString &letters)
{
    // "aBc" gives a waiting, b acknowledged, c waiting, in that order. An empty string gives an
    // empty list.
    QList<Signal> out;
    for (QChar c : letters)
        out.append(signalWithId(QString(c.toLower()),
                                c.isUpper() ? QStringLiteral("acknowledged") : QStringLiteral("waiting")));
    return out;
}

// Reads through data() and SignalIdRole as a view would, so comparing its result also checks the
// index and role path, which signalList() does not go through.
QStringList idsOf(const QueueModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.append(model.data(model.index(row), QueueModel::SignalIdRole).toString());
    return out;
}

// The rows as letters: the id, in upper case when acknowledged.
QStringList lettersOf(const QueueModel &model)
{
    // Any status other than acknowledged shows in lower case. The result is one entry per row, so
    // a repeated id appears once for each copy.
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const Signal &s = model.signalAt(row);
        out.append(s.status == QLatin1String("acknowledged") ? s.id.toUpper() : s.id);
    }
    return out;
}

// The row changes a model reports, in order: "-f..l" removed, "f>d" moved
// (row f to before row d of the list before the move), "+f..l" inserted,
// "~f..l" changed.
struct ChangeLog {
    // One entry per emitted signal, in the order of emission. Each entry counts rows in the list
    // as the earlier entries left it, so a sequence has to be read step by step.
    QStringList entries;
    explicit ChangeLog(QueueModel &model)
    {
        // A single row is written as "3", a run as "1..2". Comparing the text therefore also
        // checks that neighbouring rows were reported as one run and not one by one.
        auto range = [](int first, int last) {
            return first == last ? QString::number(first) : QStringLiteral("%1..%2").arg(first).arg(last);
        };
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this, range](const QModelIndex &, int f, int l) {
            entries.append(QLatin1Char('-') + range(f, l));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this, range](const QModelIndex &, int f, int l) {
            entries.append(QLatin1Char('+') + range(f, l));
        });
        // The destination counts rows before the move, as Qt defines it: "0>2" on a, b puts a
        // behind b, and a destination equal to the row count means the end.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this, range](const QModelIndex &, int f, int l, const QModelIndex &, int d) {
                             entries.append(range(f, l) + QLatin1Char('>') + QString::number(d));
                         });
        // The list of changed roles that the signal also carries is not recorded; an entry tells
        // which rows changed, not what in them.
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this, range](const QModelIndex &tl, const QModelIndex &br) {
                             entries.append(QLatin1Char('~') + range(tl.row(), br.row()));
                         });
        // No expected list contains "reset", so a model that reset itself instead of reporting row
        // changes fails the comparison.
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { entries.append(QStringLiteral("reset")); });
    }
};

// A signal for member-1 created at 08:mm.
QJsonObject forMember1(const QString &id, int minute, const QJsonObject &extra = {})
{
    // The minute is padded to two digits, so 0 becomes 08:00 and the ISO times sort in time order
    // as text too. Minutes must stay within 0 to 59.
    QJsonObject fields{{"providerId", "member-1"},
                       {"requesterId", "member-2"},
                       {"createdAt", QStringLiteral("2026-01-05T08:%1:00Z").arg(minute, 2, 10, QLatin1Char('0'))}};
    // An entry in extra replaces a default of the same key, as with providerId "member-9". A
    // status given here counts only if signalJson lets the fields win over its own argument, which
    // the rows with "done" and "acknowledged" rely on.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        fields.insert(it.key(), it.value());
    return signalJson(id, QStringLiteral("waiting"), fields);
}

// A live frame: {"type": ..., "data": ...} as the peer sends it.
struct Frame {
    QString type;
    QJsonValue data;
};

// The device becomes the computer of member-1, so the store's received queue is that member's. The
// data serves both as the peer's first snapshot and as a snapshot sent later over the live socket.
Frame snapshotFrame(const QJsonArray &signalList)
{
    QJsonObject snap = OfficePeer::defaultSnapshot();
    snap.insert("device", QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"memberId", "member-1"}});
    snap.insert("signals", signalList);
    return {QStringLiteral("snapshot"), snap};
}

Frame updateFrame(const QJsonObject &signal) { return {QStringLiteral("signal.updated"), signal}; }

// Splits into one-letter ids, so it fits only tests whose ids are single letters.
QStringList lower(const QString &letters)
{
    QStringList out;
    for (QChar c : letters)
        out.append(QString(c.toLower()));
    return out;
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row.
// rowChanges, anyReorderReachesTheNewOrder and positionsAndRoles feed a model by hand through
// setRows; the other tests tie models to a store and change it with live messages.
class TestQueueModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowChanges_data();
    void rowChanges();
    void anyReorderReachesTheNewOrder_data();
    void anyReorderReachesTheNewOrder();
    void positionsAndRoles();
    void followsTheStore();
    void repeatedIdsFollowTheStore_data();
    void repeatedIdsFollowTheStore();
    void relatedRecordsChangeEveryRow();
    void recordsChangeOnlyTheRowsNamingThem();
};

void TestQueueModel::rowChanges_data()
{
    // before and after are written in the letters of signalsOf. changes is the exact log expected,
    // so these rows fix the order of the steps as well as the end result: removals, then moves,
    // then insertions, then changes.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("changes");

    QTest::newRow("same") << "abc"
                          << "abc" << QStringList{};
    QTest::newRow("empty to some") << ""
                                   << "abc" << QStringList{"+0..2"};
    QTest::newRow("some to empty") << "abc"
                                   << "" << QStringList{"-0..2"};
    QTest::newRow("append") << "ab"
                            << "abc" << QStringList{"+2"};
    QTest::newRow("insert in middle") << "ac"
                                      << "abc" << QStringList{"+1"};
    // Insertions run front to back and count in the growing list: a at 0 gives abd, c at 2 gives
    // abcd, e at 4 gives abcde.
    QTest::newRow("two runs inserted") << "bd"
                                       << "abcde" << QStringList{"+0", "+2", "+4"};
    QTest::newRow("remove first") << "abc"
                                  << "bc" << QStringList{"-0"};
    // Removals run back to front, so taking out d and e at 3..4 leaves the numbers of a and b at
    // 0..1 as they were.
    QTest::newRow("remove runs") << "abcdef"
                                 << "cf" << QStringList{"-3..4", "-0..1"};
    // One move of d is enough, because a, b and c keep their order among themselves.
    QTest::newRow("last to front") << "abcd"
                                   << "dabc" << QStringList{"3>0"};
    QTest::newRow("first to back") << "abcd"
                                   << "bcda" << QStringList{"0>4"};
    // The destination is 2 and not 1: Qt counts it before the move, and row 0 to before row 1
    // would be no move at all, which beginMoveRows refuses.
    QTest::newRow("swap") << "ab"
                          << "ba" << QStringList{"0>2"};
    // d stays where it is and the others go behind it in turn: abcd, abdc, adcb, dcba. Three moves
    // are the least for a reversed list of four.
    QTest::newRow("reverse") << "abcd"
                             << "dcba" << QStringList{"2>4", "1>4", "0>4"};
    QTest::newRow("status change") << "abc"
                                   << "aBc" << QStringList{"~1"};
    QTest::newRow("two changed together") << "abcd"
                                          << "aBCd" << QStringList{"~1..2"};
    // All steps at once: abcde loses d at 3 and b at 1, leaving ace; e moves from 2 to 0 for eac;
    // x goes in at 2 for eaxc; last, row 0 changes to the acknowledged E.
    QTest::newRow("remove, move, insert, change") << "abcde"
                                                  << "Eaxc" << QStringList{"-3", "-1", "2>0", "+2", "~0"};
    QTest::newRow("insert at front") << "abc"
                                     << "xabc" << QStringList{"+0"};
    QTest::newRow("remove last") << "abc"
                                 << "ab" << QStringList{"-2"};
    QTest::newRow("insert and change") << "ab"
                                       << "axB" << QStringList{"+1", "~2"};
    // The move comes first, on the list without x: ab becomes ba, and then x goes in at 1.
    QTest::newRow("one more, moved") << "ab"
                                     << "bxa" << QStringList{"0>2", "+1"};
    QTest::newRow("replace all") << "ab"
                                 << "cd" << QStringList{"-0..1", "+0..1"};
    // A list may hold an id twice: its rows are told apart by their order.
    QTest::newRow("repeated id comes with a newer one") << "a"
                                                        << "aab" << QStringList{"+1..2"};
    // Copies are paired first with first, so the one copy left is matched with row 0 and row 1
    // goes.
    QTest::newRow("one of a repeated id goes") << "aa"
                                               << "a" << QStringList{"-1"};
    // The first a moves behind b and in front of the second a, so the two copies keep their order.
    QTest::newRow("repeated id behind another") << "aba"
                                                << "baa" << QStringList{"0>2"};
    QTest::newRow("second of a repeated id changes") << "aa"
                                                     << "aA" << QStringList{"~1"};
    // The row that goes is b. The three copies of a and the c keep their order, so none of them is
    // moved.
    QTest::newRow("repeated id three times, one goes") << "abaca"
                                                       << "aaca" << QStringList{"-1"};
}

void TestQueueModel::rowChanges()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, changes);

    QueueModel model;
    // The tester listens from before the first setRows, so filling the empty model is checked as
    // well. It fails the test when the signals and the model's contents disagree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRows(signalsOf(before));
    QCOMPARE(idsOf(model), lower(before));
    // Attached after the first fill, so the log holds just the step from before to after.
    ChangeLog log(model);
    model.setRows(signalsOf(after));
    QCOMPARE(log.entries, changes);
    QCOMPARE(idsOf(model), lower(after));
    // Compares whole signals, so a row that kept its id but not its new status is caught here,
    // where the ids alone would match.
    QCOMPARE(model.signalList(), signalsOf(after));
}

void TestQueueModel::anyReorderReachesTheNewOrder_data()
{
    QTest::addColumn<bool>("repeats");
    QTest::newRow("distinct ids") << false;
    QTest::newRow("ids that repeat") << true;
}

void TestQueueModel::anyReorderReachesTheNewOrder()
{
    // Random lists over a small alphabet: removals, insertions, moves and
    // changes in every mix end in the new list, through valid row changes,
    // and rows that keep their order relative to each other are not moved.
    // Also with ids that occur more than once in a list.
    QFETCH(bool, repeats);
    // Fixed seeds give the same lists on each run, so a failing round can be repeated.
    QRandomGenerator random(repeats ? 1312 : 1311);
    const QString alphabet = QStringLiteral("abcdefghijkl");
    // The model lives through all 300 rounds, so each round starts from the list the round before
    // left.
    QueueModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int round = 0; round < 300; ++round) {
        QString letters = alphabet;
        // A Fisher-Yates shuffle: each place from the last down to the second swaps with a random
        // place at or before it.
        for (qsizetype i = letters.size() - 1; i > 0; --i)
            std::swap(letters[i], letters[random.bounded(int(i + 1))]);
        if (repeats) {
            // Drawn from a few letters, with repeats.
            for (QChar &c : letters)
                c = alphabet.at(random.bounded(4));
        }
        // The length is drawn from 0 to 12, so an empty list and the full alphabet are both
        // possible.
        letters.truncate(random.bounded(int(alphabet.size() + 1)));
        for (QChar &c : letters)
            if (random.bounded(4) == 0)
                c = c.toUpper();
        const QStringList previous = idsOf(model);
        ChangeLog log(model);
        model.setRows(signalsOf(letters));
        QCOMPARE(idsOf(model), lower(letters));
        QCOMPARE(model.signalList(), signalsOf(letters));
        // With the ids in the same order as before, statuses are all that can differ. Any entry
        // that is not a change, such as a move or a removal with a matching insertion, is then a
        // failure.
        if (previous == lower(letters)) {
            for (const QString &entry : log.entries)
                QVERIFY2(entry.startsWith(QLatin1Char('~')), qPrintable(entry));
        }
    }
}

void TestQueueModel::positionsAndRoles()
{
    QueueModel model;
    // Positions run parallel to the signals: row 0 has 2 and row 1 has 5. They need not follow the
    // row numbers.
    model.setRows(signalsOf("ab"), {2, 5});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(1), QueueModel::PositionRole), QVariant(5));
    QCOMPARE(model.positionAt(0), std::optional<int>(2));
    QCOMPARE(model.data(model.index(0), QueueModel::SignalRole).value<Signal>(), signalWithId("a"));
    QCOMPARE(model.rowOf("b"), std::optional<int>(1));
    QCOMPARE(model.rowOf("z"), std::nullopt);
    QVERIFY(model.roleNames().contains(QueueModel::SignalRole));

    // A new position alone is a change of that row.
    ChangeLog log(model);
    // Both signals are equal to the old ones and a keeps position 2; b going from 5 to 4 is the
    // whole difference.
    model.setRows(signalsOf("ab"), {2, 4});
    QCOMPARE(log.entries, QStringList{"~1"});
    // Without positions a row has none.
    model.setRows(signalsOf("ab"));
    QVERIFY(!model.data(model.index(0), QueueModel::PositionRole).isValid());
}

void TestQueueModel::followsTheStore()
{
    // A member computer of member-1: the received queue and the office's
    // sent queue follow live messages with row changes, not resets.
    StoreFixture f;
    QJsonObject snap = OfficePeer::defaultSnapshot();
    snap.insert("device", QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"memberId", "member-1"}});
    snap.insert("signals", QJsonArray{signalJson("s1", "waiting", {{"providerId", "member-1"}})});
    f.peer.setSnapshot(snap);
    f.storePairing(DeviceRole::member);
    AppStore &store = f.makeStore();
    // The models are made before the snapshot has come, so their first rows must also arrive
    // through following the store.
    QueueModel received(&store, QueueQuery::receivedQueue());
    QueueModel mine(&store, QueueQuery::receivedQueueFor("member-1"));
    QueueModel sent(&store, QueueQuery::sentQueue());
    QAbstractItemModelTester tester(&received, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester sentTester(&sent, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(f.waitForSnapshot());
    QVERIFY(f.waitForUpgraded());
    QTRY_COMPARE(idsOf(received), QStringList{"s1"});
    // No waiting here: once one model shows the snapshot, the others on the same store must show
    // it too.
    QCOMPARE(idsOf(mine), QStringList{"s1"});

    ChangeLog log(received);
    f.broadcast("signal.created",
                signalJson("s0", "waiting", {{"providerId", "member-1"}, {"createdAt", "2026-01-05T08:00:00Z"}}));
    // s0 was created at 08:00, before s1, so it belongs in front although it arrived later.
    QTRY_COMPARE(idsOf(received), (QStringList{"s0", "s1"}));
    QCOMPARE(log.entries, QStringList{"+0"});

    log.entries.clear();
    f.broadcast("signal.updated",
                signalJson("s1", "acknowledged", {{"providerId", "member-1"}, {"acknowledgedBy", "member-1"}}));
    QTRY_COMPARE(log.entries, QStringList{"~1"});
    QCOMPARE(received.signalAt(1).status, QStringLiteral("acknowledged"));

    // Each step clears the log first, so the next comparison sees the changes of its own message
    // alone.
    log.entries.clear();
    f.broadcast("signal.updated", signalJson("s0", "done", {{"providerId", "member-1"}}));
    QTRY_COMPARE(idsOf(received), QStringList{"s1"});
    QCOMPARE(log.entries, QStringList{"-0"});

    // The member's own signal is in its sent queue with its office place.
    f.broadcast("signal.created", signalJson("s9", "waiting", {{"requesterId", "member-1"}}));
    QTRY_COMPARE(idsOf(sent), QStringList{"s9"});
    QCOMPARE(sent.positionAt(0), store.queuePosition("s9"));
    // Needed beside the comparison above, which would also pass if neither the model nor the store
    // had a position.
    QVERIFY(sent.positionAt(0).has_value());
    QCOMPARE(idsOf(received), QStringList{"s1"});

    // Another query asks the store again.
    received.setQuery(QueueQuery::receivedQueue(QStringLiteral("room-none")));
    // Compared without waiting: setQuery must have replaced the rows by the time it returns.
    QCOMPARE(received.rowCount(), 0);
}

// Qt Test keeps column values in its metatype system, so a list of frames must be declared to it.
// The macro has to stand at global scope and after Frame is complete.
Q_DECLARE_METATYPE(QList<Frame>)

void TestQueueModel::repeatedIdsFollowTheStore_data()
{
    // A member computer of member-1; a, b and c are its signals (b newer
    // than a). After each frame, the ids the received queue lists (upper
    // case: acknowledged).
    QTest::addColumn<QList<Frame>>("frames");
    // rows has one entry per frame: entry i is what the received queue must show after frame i.
    // The two lists must be equally long.
    QTest::addColumn<QList<QStringList>>("rows");
    const QJsonObject a = forMember1("a", 0), b = forMember1("b", 30);
    // The snapshot lists a, b, a, but the queue goes by creation time: both copies of a are from
    // 08:00 and b is from 08:30, hence a, a, b.
    QTest::newRow("a, then a b a") << QList<Frame>{snapshotFrame({a}), snapshotFrame({a, b, a})}
                                   << QList<QStringList>{{"a"}, {"a", "a", "b"}};
    QTest::newRow("a a, then a") << QList<Frame>{snapshotFrame({a, a}), snapshotFrame({a})}
                                 << QList<QStringList>{{"a", "a"}, {"a"}};
    // Two signals of one id that differ: the later one sorts last first.
    const QJsonObject later = forMember1("a", 59);
    // By time the first snapshot gives 08:00, 08:30, 08:59, which is a, b, a. In the second both
    // copies of a are from 08:59 and follow b.
    QTest::newRow("a b a, then b a a") << QList<Frame>{snapshotFrame({a, b, later}), snapshotFrame({b, later, later})}
                                       << QList<QStringList>{{"a", "b", "a"}, {"b", "a", "a"}};
    // A live change of the id changes its first copy, as the store does.
    const QList<Frame> twice{snapshotFrame({a, b, a})};
    QTest::newRow("repeated id updated") << (twice
                                             + QList<Frame>{updateFrame(forMember1(
                                                 "a", 0,
                                                 {{"status", "acknowledged"}, {"acknowledgedBy", "member-1"}}))})
                                         << QList<QStringList>{{"a", "a", "b"}, {"A", "a", "b"}};
    // The update ends one copy; the other stays in the queue although it has the same id.
    QTest::newRow("repeated id ended") << (twice + QList<Frame>{updateFrame(forMember1("a", 0, {{"status", "done"}}))})
                                       << QList<QStringList>{{"a", "a", "b"}, {"a", "b"}};
    // First means first in the store's own list, not in the queue. The first copy goes to 08:45,
    // behind b; the next update takes that same copy to 08:15, giving 08:00, 08:15, 08:30. Had it
    // changed the copy now listed first, the queue would still be a, b, a.
    QTest::newRow("repeated id moved")
        << (twice + QList<Frame>{updateFrame(forMember1("a", 45)), updateFrame(forMember1("a", 15))})
        << QList<QStringList>{{"a", "a", "b"}, {"a", "b", "a"}, {"a", "a", "b"}};
    // One copy passes to member-9 and leaves this queue. The update for c names an id the store
    // does not have yet, and c is added at 08:10, between a and b.
    QTest::newRow("repeated id taken elsewhere")
        << (twice
            + QList<Frame>{updateFrame(forMember1("a", 0, {{"providerId", "member-9"}})),
                           updateFrame(forMember1("c", 10))})
        << QList<QStringList>{{"a", "a", "b"}, {"a", "b"}, {"a", "c", "b"}};
}

void TestQueueModel::repeatedIdsFollowTheStore()
{
    QFETCH(QList<Frame>, frames);
    QFETCH(QList<QStringList>, rows);
    StoreFixture f;
    // The store starts with no signals, so the first frame's rows come from the frame itself.
    f.peer.setSnapshot(snapshotFrame({}).data.toObject());
    f.storePairing(DeviceRole::member);
    AppStore &store = f.makeStore();
    QueueModel received(&store, QueueQuery::receivedQueue());
    QueueModel ofRoom(&store, QueueQuery::receivedQueue(QStringLiteral("room-1")));
    QueueModel ofMember(&store, QueueQuery::receivedQueueFor("member-1"));
    QueueModel sent(&store, QueueQuery::sentQueue());
    QList<std::shared_ptr<QAbstractItemModelTester>> testers;
    // The testers are held by shared pointer because a QObject cannot be copied into a list.
    for (QueueModel *model : {&received, &ofRoom, &ofMember, &sent})
        testers.append(
            std::make_shared<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::QtTest));
    QVERIFY(f.waitForSnapshot());
    QVERIFY(f.waitForUpgraded());
    for (qsizetype i = 0; i < frames.size(); ++i) {
        f.broadcast(frames.at(i).type, frames.at(i).data);
        // Waiting once per frame is enough. The comparisons after it do not wait, so the other
        // models, the alerts and the badge must be up to date by then.
        QTRY_COMPARE(lettersOf(received), rows.at(i));
        // Every row is the store's own, in the store's order.
        QCOMPARE(received.signalList(), store.receivedQueueForRoom());
        QCOMPARE(ofRoom.signalList(), store.receivedQueueForRoom(QStringLiteral("room-1")));
        QCOMPARE(ofMember.signalList(), store.receivedQueueForMember("member-1"));
        QCOMPARE(sent.signalList(), store.sentQueue());
        // A copy still listed keeps its id among those alerts are kept for.
        const QStringList ids = lower(rows.at(i).join(QString()));
        // Alerts go by id and the badge by row: for A, a, b the set is a and b, while the badge
        // counts 3.
        QCOMPARE(f.notifications->latestActiveSignalIds(), QSet<QString>(ids.begin(), ids.end()));
        QCOMPARE(store.badgeCount(), rows.at(i).size());
    }
}

void TestQueueModel::relatedRecordsChangeEveryRow()
{
    StoreFixture f;
    QJsonObject snap = OfficePeer::defaultSnapshot();
    snap.insert("device", QJsonObject{{"id", "device-1"}, {"kind", "desktop_mac"}, {"memberId", "member-1"}});
    snap.insert("signals",
                QJsonArray{signalJson("s1", "waiting", {{"providerId", "member-1"}}),
                           signalJson("s2", "waiting", {{"providerId", "member-1"}})});
    f.peer.setSnapshot(snap);
    f.storePairing(DeviceRole::member);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    QVERIFY(f.waitForUpgraded());
    QueueModel received(&store, QueueQuery::receivedQueue());
    // This model is made after the snapshot has arrived, so the constructor must fill it; nothing
    // is waited for.
    QCOMPARE(received.rowCount(), 2);
    ChangeLog log(received);
    // A renamed room changes what every row shows.
    f.broadcast("rooms.updated", QJsonArray{QJsonObject{{"id", "room-1"}, {"name", "Renamed"}}});
    // Neither signal changed, yet both rows are reported, in one run, because what they show about
    // their room did.
    QTRY_COMPARE(log.entries, QStringList{"~0..1"});
}

void TestQueueModel::recordsChangeOnlyTheRowsNamingThem()
{
    // The sent queue of room 1's computer: s1 asks member-1, s2 is from
    // member-2.
    StoreFixture f;
    QJsonObject snap = OfficePeer::defaultSnapshot();
    snap.insert("signals",
                QJsonArray{signalJson("s1", "waiting", {{"providerId", "member-1"}}),
                           signalJson("s2", "waiting", {{"requesterId", "member-2"}})});
    f.peer.setSnapshot(snap);
    f.storePairing(DeviceRole::room);
    AppStore &store = f.makeStore();
    QVERIFY(f.waitForSnapshot());
    QVERIFY(f.waitForUpgraded());
    QueueModel model(&store, QueueQuery::sentQueue());
    QTRY_COMPARE(idsOf(model), (QStringList{"s1", "s2"}));
    // recordsAt gives the records behind the ids a signal carries. These checks make sure the rows
    // hold them before the log starts to watch for changes to them.
    QCOMPARE(model.recordsAt(0).provider->id, QStringLiteral("member-1"));
    QCOMPARE(model.recordsAt(1).requester->id, QStringLiteral("member-2"));
    QCOMPARE(model.recordsAt(1).room->name, QStringLiteral("Room 1"));
    ChangeLog log(model);

    // A member that s2 names changes: only its row.
    f.broadcast("member.updated",
                QJsonObject{{"id", "member-2"}, {"name", "Ben O."}, {"department", "assistant"}, {"status", "busy"}});
    // Row 0 does not name member-2, so it must not be reported.
    QTRY_COMPARE(log.entries, QStringList{"~1"});
    QCOMPARE(model.recordsAt(1).requester->name, QStringLiteral("Ben O."));

    // A room no row names: nothing.
    log.entries.clear();
    // The message carries the whole list of rooms. Room 1 is sent again with its name unchanged,
    // which must not count as a change for the rows that name it.
    f.broadcast("rooms.updated",
                QJsonArray{QJsonObject{{"id", "room-1"}, {"name", "Room 1"}},
                           QJsonObject{{"id", "room-2"}, {"name", "Room 2"}},
                           QJsonObject{{"id", "room-3"}, {"name", "Room 3"}}});
    // The model is expected to stay silent, so the wait is on the store. Waiting for an empty log
    // would succeed before the message had arrived.
    QTRY_COMPARE(store.rooms().size(), 3);
    QCOMPARE(log.entries, QStringList{});

    // The office itself: every row.
    QJsonObject office = snap.value("office").toObject();
    // The rest of the office record is the snapshot's, so the name is the one difference.
    office.insert("name", "Renamed office");
    f.broadcast("office.updated", office);
    QTRY_COMPARE(log.entries, QStringList{"~0..1"});
}

QTEST_GUILESS_MAIN(TestQueueModel)
#include "tst_queue_model.moc"
