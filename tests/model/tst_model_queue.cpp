/*
 * Checks which signals stand in the active queue and in what order, and whether a signal concerns
 * a given member. Queue rows are packed into short strings that signal() unpacks, then run through
 * qbk::activeQueue and compared by id. queueOrder is also called directly, to show that it is a
 * strict ordering. The relevance table varies status, requester, addressees, acknowledger and the
 * member's two flags, and each row becomes one call to Signal::isRelevant.
 */
#include "model/queue.h"
#include "support/record_lists.h"
#include "support/test_main.h"

using namespace qbk;
using qbk::test::ids;

namespace {

// "id|type|createdAt[|status]" -> Signal
Signal signal(const QString &row)
{
    // value() gives an empty string for a missing field, and a row without a fourth field counts
    // as waiting. Nothing is validated, so createdAt may be any text, such as "1".
    const QStringList f = row.split(u'|');
    Signal s;
    s.id = f.value(0);
    s.typeId = f.value(1);
    s.createdAt = f.value(2);
    s.status = f.value(3, u"waiting"_qs);
    s.roomId = u"r"_qs;
    return s;
}

SignalType type(const QString &id, qint64 priority)
{
    SignalType t;
    t.id = id;
    t.key = id;
    t.label = id;
    t.color = u"#000000"_qs;
    t.priority = priority;
    return t;
}

} // namespace

class TestModelQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void activeQueue_data();
    void activeQueue();
    void queueOrderIsStrict();
    void relevance_data();
    void relevance();
};

void TestModelQueue::activeQueue_data()
{
    QTest::addColumn<QStringList>("signals");
    QTest::addColumn<QStringList>("expected");

    // Types: hi = 10, lo = 1, neg = -5; "gone" is not in the type list (0).
    QTest::newRow("empty") << QStringList{} << QStringList{};
    QTest::newRow("priority first, then oldest")
        << QStringList{u"a|lo|2026-03-01T09:00:00Z"_qs, u"b|hi|2026-03-01T09:05:00Z"_qs,
                       u"c|hi|2026-03-01T09:01:00Z"_qs}
        << QStringList{u"c"_qs, u"b"_qs, u"a"_qs};
    // Only the exact words waiting and acknowledged stay; paused and the capitalised Waiting drop
    // out along with the closed ones.
    QTest::newRow("closed statuses left out")
        << QStringList{u"a|hi|1|done"_qs,   u"b|hi|2|canceled"_qs,     u"c|hi|3|expired"_qs, u"d|hi|4|Waiting"_qs,
                       u"e|hi|5|paused"_qs, u"f|lo|6|acknowledged"_qs, u"g|lo|7|waiting"_qs}
        << QStringList{u"f"_qs, u"g"_qs};
    // The priorities are 1, 0 and -5 for c, b and a, which outweighs createdAt running the other
    // way.
    QTest::newRow("unknown type counts as zero")
        << QStringList{u"a|neg|1"_qs, u"b|gone|2"_qs, u"c|lo|3"_qs} << QStringList{u"c"_qs, u"b"_qs, u"a"_qs};
    QTest::newRow("only unknown types: by createdAt")
        << QStringList{u"a|x|2026-03-01T09:03:00Z"_qs, u"b|y|2026-03-01T09:01:00Z"_qs, u"c|z|2026-03-01T09:02:00Z"_qs}
        << QStringList{u"b"_qs, u"c"_qs, u"a"_qs};
    QTest::newRow("ties keep input order")
        << QStringList{u"a|hi|2026-03-01T09:00:00Z"_qs, u"b|hi|2026-03-01T09:00:00Z"_qs,
                       u"c|hi|2026-03-01T09:00:00Z"_qs}
        << QStringList{u"a"_qs, u"b"_qs, u"c"_qs};
    // The texts first differ after the seconds, where '.' sorts before 'Z', so b leads though it
    // is half a second later.
    QTest::newRow("compared as text: fraction before Z")
        << QStringList{u"a|hi|2026-03-01T09:00:00Z"_qs, u"b|hi|2026-03-01T09:00:00.500Z"_qs}
        << QStringList{u"b"_qs, u"a"_qs};
    // In UTC a is 08:00 and so the earlier moment, but "09" sorts before "10" as text.
    QTest::newRow("offsets not brought to one zone")
        << QStringList{u"a|hi|2026-03-01T10:00:00+02:00"_qs, u"b|hi|2026-03-01T09:00:00Z"_qs}
        << QStringList{u"b"_qs, u"a"_qs};
    // In UTF-16 U+1F600 starts with 0xD83D, below 0xFF01, so comparing code units would put a
    // first. By code point U+FF01 is the smaller and b leads.
    QTest::newRow("code point order beyond the BMP")
        << QStringList{u"a|hi|\U0001F600"_qs, u"b|hi|\uFF01"_qs} << QStringList{u"b"_qs, u"a"_qs};
}

void TestModelQueue::activeQueue()
{
    // A variable can be called signals only with Qt's keyword macros turned off, as the word is
    // otherwise a macro.
    QFETCH(QStringList, signals);
    QFETCH(QStringList, expected);
    QList<Signal> input;
    for (const QString &row : signals)
        input << signal(row);
    const QList<SignalType> types{type(u"hi"_qs, 10), type(u"lo"_qs, 1), type(u"neg"_qs, -5)};
    // The qbk:: prefix is needed: inside this class the plain name finds the test slot instead.
    QCOMPARE(ids(qbk::activeQueue(input, types)), expected);
    // With no types every priority is 0, so the order may change, but the same number of signals
    // must stay: filtering does not depend on the type list.
    QCOMPARE(ids(qbk::activeQueue(input, {})).size(), expected.size());
}

void TestModelQueue::queueOrderIsStrict()
{
    const PriorityMap priorities = signalTypePriorities({type(u"hi"_qs, 10)});
    const Signal a = signal(u"a|hi|1"_qs);
    const Signal b = signal(u"b|hi|1"_qs);
    // Equal priority and time must give false both ways; a comparator that says true for both
    // breaks the standard sorts.
    QVERIFY(!queueOrder(a, b, priorities));
    QVERIFY(!queueOrder(b, a, priorities));
    const Signal older = signal(u"c|hi|0"_qs);
    QVERIFY(queueOrder(older, a, priorities));
    QVERIFY(!queueOrder(a, older, priorities));
    // Priority is weighed before age: 10 beats the 0 of an unknown type although the other signal
    // is older.
    QVERIFY(queueOrder(a, signal(u"d|none|0"_qs), priorities));
}

void TestModelQueue::relevance_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("requester"); // "" = absent
    QTest::addColumn<QString>("provider"); // "" = absent
    QTest::addColumn<QString>("providerIds"); // "-" = absent, else comma list
    QTest::addColumn<QString>("ackBy"); // "" = absent
    QTest::addColumn<bool>("onShift");
    QTest::addColumn<bool>("isProvider");
    QTest::addColumn<bool>("relevant");

    // The member asking is always "me".
    QTest::newRow("named provider") << u"waiting"_qs << u""_qs << u"me"_qs << u"-"_qs << u""_qs << false << false
                                    << true;
    QTest::newRow("other provider") << u"waiting"_qs << u""_qs << u"you"_qs << u"-"_qs << u""_qs << true << true
                                    << false;
    QTest::newRow("in the group") << u"waiting"_qs << u""_qs << u""_qs << u"you,me"_qs << u""_qs << false << false
                                  << true;
    QTest::newRow("not in the group") << u"waiting"_qs << u""_qs << u""_qs << u"you,them"_qs << u""_qs << true << true
                                      << false;
    // The providerIds text "" means a list that is present but empty. With "-" and the same flags
    // the signal is open to any provider and the answer turns true.
    QTest::newRow("empty group concerns nobody")
        << u"waiting"_qs << u""_qs << u""_qs << u""_qs << u""_qs << true << true << false;
    QTest::newRow("group wins over provider")
        << u"waiting"_qs << u""_qs << u"me"_qs << u"you"_qs << u""_qs << true << true << false;
    QTest::newRow("any provider, on shift provider")
        << u"waiting"_qs << u""_qs << u""_qs << u"-"_qs << u""_qs << true << true << true;
    QTest::newRow("any provider, off shift")
        << u"waiting"_qs << u""_qs << u""_qs << u"-"_qs << u""_qs << false << true << false;
    QTest::newRow("any provider, not a provider")
        << u"waiting"_qs << u""_qs << u""_qs << u"-"_qs << u""_qs << true << false << false;
    QTest::newRow("own signal") << u"waiting"_qs << u"me"_qs << u"me"_qs << u"-"_qs << u""_qs << true << true << false;
    QTest::newRow("own signal in the group")
        << u"waiting"_qs << u"me"_qs << u""_qs << u"me,you"_qs << u""_qs << true << true << false;
    QTest::newRow("someone else's signal")
        << u"waiting"_qs << u"you"_qs << u"me"_qs << u"-"_qs << u""_qs << true << true << true;
    QTest::newRow("acknowledged by me") << u"acknowledged"_qs << u""_qs << u""_qs << u"me,you"_qs << u"me"_qs << false
                                        << false << true;
    // Being in the group no longer counts once acknowledgedBy names someone else.
    QTest::newRow("acknowledged by another")
        << u"acknowledged"_qs << u""_qs << u""_qs << u"me,you"_qs << u"you"_qs << true << true << false;
    // With no acknowledger recorded, being the named provider still makes an acknowledged signal
    // relevant, as it does for a waiting one.
    QTest::newRow("acknowledged, nobody named")
        << u"acknowledged"_qs << u""_qs << u"me"_qs << u"-"_qs << u""_qs << true << true << true;
    QTest::newRow("waiting with stale ackBy")
        << u"waiting"_qs << u""_qs << u"me"_qs << u"-"_qs << u"you"_qs << true << true << true;
    QTest::newRow("done") << u"done"_qs << u""_qs << u"me"_qs << u"-"_qs << u""_qs << true << true << false;
    QTest::newRow("canceled") << u"canceled"_qs << u""_qs << u"me"_qs << u"-"_qs << u""_qs << true << true << false;
    QTest::newRow("expired") << u"expired"_qs << u""_qs << u""_qs << u"-"_qs << u""_qs << true << true << false;
    QTest::newRow("unknown status") << u"Waiting"_qs << u""_qs << u"me"_qs << u"-"_qs << u""_qs << true << true
                                    << false;
}

void TestModelQueue::relevance()
{
    QFETCH(QString, status);
    QFETCH(QString, requester);
    QFETCH(QString, provider);
    QFETCH(QString, providerIds);
    QFETCH(QString, ackBy);
    QFETCH(bool, onShift);
    QFETCH(bool, isProvider);
    QFETCH(bool, relevant);

    Signal s = signal(u"s|t|c|"_qs + status);
    s.toDepartment = u"provider"_qs; // never part of the rule
    if (!requester.isEmpty())
        s.requesterId = requester;
    if (!provider.isEmpty())
        s.providerId = provider;
    // Without SkipEmptyParts an empty string would split into one empty id, and the empty group
    // could not be built.
    if (providerIds != u"-")
        s.providerIds = providerIds.split(u',', Qt::SkipEmptyParts);
    if (!ackBy.isEmpty())
        s.acknowledgedBy = ackBy;
    QCOMPARE(s.isRelevant(u"me"_qs, onShift, isProvider), relevant);
}

QTEST_GUILESS_MAIN(TestModelQueue)
#include "tst_model_queue.moc"
