// The office state's list of signals in arrival order against a plain list:
// appends, replacements and removals anywhere, across many blocks, keep the
// order, the places and the records themselves.
#include "store/signal_list.h"
#include "support/test_main.h"

#include <QRandomGenerator>

using namespace qbk;

namespace {

// The record is a shared pointer, so the list and the plain copy can hold the very same object and
// be compared by address.
SignalRecord recordOf(const QString &id, const QString &note)
{
    auto signal = std::make_shared<Signal>();
    signal->id = id;
    signal->status = QStringLiteral("waiting");
    signal->note = note;
    return signal;
}

} // namespace

class TestSignalList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyList();
    void randomChangesMatchAPlainList();
};

void TestSignalList::emptyList()
{
    SignalList list;
    QVERIFY(list.isEmpty());
    QVERIFY(list.begin() == list.end());
    // The argument is a sequence number, not an index. An unknown one gives a null pointer here,
    // -1 from indexOf() and false from remove() and replace().
    QCOMPARE(list.find(0), nullptr);
    QCOMPARE(list.indexOf(0), -1);
    QVERIFY(!list.remove(0));
    QVERIFY(!list.replace(0, recordOf("a", "x")));
    QVERIFY(list.holds({}));
    QCOMPARE(list.toList(), QList<Signal>());
}

void TestSignalList::randomChangesMatchAPlainList()
{
    QRandomGenerator random(4242);
    SignalList list;
    QList<QPair<quint64, SignalRecord>> plain;
    // Sequence numbers only grow and are not used again, so arrival order is also number order.
    quint64 next = 0;
    for (int step = 0; step < 6000; ++step) {
        // Of 100 draws, the first half of the run appends on 60, removes on 20 and replaces on 20;
        // the second half appends on 25, removes on 55 and replaces on 20.
        const int what = int(random.bounded(100));
        // Grows to a few thousand, then mostly shrinks: many blocks, then
        // blocks emptied and joined.
        const bool grow = step < 3000 ? what < 60 : what < 25;
        // An empty list always appends, since the other branches need an entry to pick.
        if (grow || plain.isEmpty()) {
            const SignalRecord record = recordOf(QStringLiteral("s-%1").arg(next), QString::number(step));
            list.append(next, record);
            plain.append({next, record});
            ++next;
        } else if (what < 80) {
            const qsizetype at = random.bounded(plain.size());
            QVERIFY(list.remove(plain.at(at).first));
            QVERIFY(!list.remove(plain.at(at).first));
            plain.removeAt(at);
        } else {
            const qsizetype at = random.bounded(plain.size());
            // A new object with the same id, so the address checks can tell it from the record it
            // replaces.
            const SignalRecord record = recordOf(plain.at(at).second->id, QStringLiteral("new %1").arg(step));
            QVERIFY(list.replace(plain.at(at).first, record));
            plain[at].second = record;
        }
        QCOMPARE(list.size(), plain.size());
        // Comparing everything is slow, so it is done on every 97th step and on each of the last
        // 99, when the list has shrunk.
        if (step % 97 == 0 || step > 5900) {
            // Everything, in order, the very records.
            qsizetype i = 0;
            for (const Signal &s : list) {
                QCOMPARE(&s, plain.at(i).second.get());
                ++i;
            }
            QCOMPARE(i, plain.size());
            QList<Signal> copies;
            for (const auto &entry : plain)
                copies.append(*entry.second);
            QVERIFY(list.holds(copies));
            QCOMPARE(list.toList(), copies);
        }
        // A few places looked up by number and by index.
        for (int probe = 0; probe < 3 && !plain.isEmpty(); ++probe) {
            const qsizetype at = random.bounded(plain.size());
            const quint64 sequence = plain.at(at).first;
            QCOMPARE(list.find(sequence)->get(), plain.at(at).second.get());
            QCOMPARE(list.indexOf(sequence), at);
            QCOMPARE(&list.at(at), plain.at(at).second.get());
        }
        // `next` has not been handed out yet, so looking just past the newest entry must find
        // nothing.
        QCOMPARE(list.find(next), nullptr);
        if (!plain.isEmpty()) {
            QCOMPARE(&list.first(), plain.first().second.get());
            QCOMPARE(&list.last(), plain.last().second.get());
        }
    }
}

QTEST_GUILESS_MAIN(TestSignalList)
#include "tst_signal_list.moc"
