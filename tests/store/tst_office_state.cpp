// The office state's kept queues against the queues ordered anew: random
// live changes, signal types and devices, checked after every step.
#include "support/test_main.h"

#include "model/queue.h"
#include "store/office_state.h"

#include <QRandomGenerator>
#include <QSet>

using namespace qbk;

namespace {

QStringList idsOf(const QList<Signal> &list)
{
    QStringList out;
    for (const Signal &s : list)
        out.append(s.id);
    return out;
}

struct Expected {
    QList<Signal> queue, received, sent;
    QStringList notes;
};

// The queues as a plain reading of the records gives them.
Expected expectedOf(const OfficeState &state)
{
    Expected e;
    e.queue = activeQueue(state.signals(), state.signalTypes());
    std::optional<Member> acting;
    if (state.device()) {
        const std::optional<QString> id
            = state.device()->memberId ? state.device()->memberId : state.device()->signedInMemberId;
        for (const Member &m : state.members())
            if (id && m.id == *id) {
                acting = m;
                break;
            }
    }
    const std::optional<QString> roomId = state.device() ? state.device()->roomId : std::nullopt;
    for (const Signal &s : e.queue) {
        if (acting && s.isRelevant(acting->id, acting->isOnShift(), acting->department == "provider"))
            e.received.append(s);
        if ((acting && s.requesterId == acting->id) || (roomId && s.roomId == *roomId))
            e.sent.append(s);
    }
    for (const Signal &s : state.signals())
        if (s.note)
            e.notes.append(*s.note);
    return e;
}

Signal randomSignal(QRandomGenerator &random)
{
    static const QStringList statuses{"waiting", "acknowledged", "done", "canceled"};
    Signal s;
    s.id = QStringLiteral("s%1").arg(random.bounded(40));
    s.roomId = QStringLiteral("r%1").arg(random.bounded(3));
    s.typeId = QStringLiteral("t%1").arg(random.bounded(4)); // t3 has no type
    s.status = statuses.at(random.bounded(int(statuses.size())));
    // Few distinct times, so that equal keys keep their arrival order.
    s.createdAt = QStringLiteral("2026-01-05T09:0%1:00Z").arg(random.bounded(4));
    if (random.bounded(3) == 0)
        s.createdAt.append(QChar(0xD83D)).append(QChar(0xDE00)); // a surrogate pair sorts by code point
    if (random.bounded(2))
        s.requesterId = QStringLiteral("m%1").arg(random.bounded(3));
    if (random.bounded(2))
        s.providerId = QStringLiteral("m%1").arg(random.bounded(3));
    if (s.status == "acknowledged")
        s.acknowledgedBy = QStringLiteral("m%1").arg(random.bounded(3));
    if (random.bounded(3) == 0)
        s.note = QStringLiteral("note %1").arg(random.bounded(5));
    return s;
}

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
    if (random.bounded(6) == 0)
        return std::nullopt;
    Device d;
    d.id = "d";
    if (random.bounded(2))
        d.memberId = QStringLiteral("m%1").arg(random.bounded(4)); // m3 is nobody
    if (random.bounded(2))
        d.signedInMemberId = QStringLiteral("m%1").arg(random.bounded(3));
    if (random.bounded(2))
        d.roomId = QStringLiteral("r%1").arg(random.bounded(3));
    return d;
}

} // namespace

class TestOfficeState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keptQueuesMatchQueuesOrderedAnew();
    void signalChangeTellsTheListBefore();
};

void TestOfficeState::keptQueuesMatchQueuesOrderedAnew()
{
    QRandomGenerator random(1107);
    OfficeState state;
    QList<Member> members;
    for (int i = 0; i < 3; ++i) {
        Member m;
        m.id = QStringLiteral("m%1").arg(i);
        m.department = i == 1 ? "assistant" : "provider";
        m.onShift = i != 2;
        members.append(m);
    }
    state.setMembers(members);
    state.setSignalTypes(randomTypes(random));
    for (int step = 0; step < 3000; ++step) {
        const int what = random.bounded(100);
        if (what < 80) {
            state.upsertSignal(randomSignal(random));
        } else if (what < 85) {
            state.setSignalTypes(randomTypes(random));
        } else if (what < 92) {
            state.setDevice(randomDevice(random));
        } else if (what < 96) {
            members[random.bounded(3)].onShift = random.bounded(2) == 0;
            state.setMembers(members);
        } else {
            QList<Signal> list;
            for (int i = random.bounded(12); i > 0; --i) {
                Signal s = randomSignal(random);
                s.status = "waiting";
                list.append(s); // ids may repeat, as a service might send them
            }
            state.setSignals(list);
        }
        const Expected e = expectedOf(state);
        QCOMPARE(idsOf(state.actingReceivedQueue()), idsOf(e.received));
        QCOMPARE(state.actingReceivedQueue(), e.received);
        QCOMPARE(state.actingSentQueue(), e.sent);
        QCOMPARE(state.activeNotes(), e.notes);
        QCOMPARE(state.activeCount(), e.queue.size());
        const QStringList receivedIds = idsOf(e.received);
        QCOMPARE(state.actingReceivedIds(), QSet<QString>(receivedIds.begin(), receivedIds.end()));
        for (qsizetype i = e.queue.size() - 1; i >= 0; --i) {
            // The first place of each id in the queue.
            const QString &id = e.queue.at(i).id;
            if (idsOf(e.queue).indexOf(id) == i)
                QCOMPARE(state.queuePosition(id), std::optional<int>(int(i + 1)));
        }
        QCOMPARE(state.queuePosition("nobody"), std::nullopt);
    }
}

void TestOfficeState::signalChangeTellsTheListBefore()
{
    QRandomGenerator random(2107);
    OfficeState state;
    for (int step = 0; step < 500; ++step) {
        const QList<Signal> before = state.signals();
        const Signal signal = randomSignal(random);
        const OfficeState::SignalChange change = state.upsertSignal(signal);
        QCOMPARE(state.signalsBefore(change), before);
        QCOMPARE(change.changed(), before != state.signals());
        if (signal.isActive())
            QCOMPARE(*state.signalWithId(signal.id), signal);
        else
            QCOMPARE(state.signalWithId(signal.id), nullptr);
    }
}

QTEST_GUILESS_MAIN(TestOfficeState)
#include "tst_office_state.moc"
