/*
 * Drives PowerOffSignOut on a clock moved by hand, so the race between the sign-out request and
 * the two-second wait is settled by exact steps, not real time. Each case passes a function that
 * starts a coroutine, moves the clock and checks the `finished` signal, whose bool tells whether
 * the answer came in time. The coroutines hold pointers to the clock and the `ended` counter, so
 * both must outlive them.
 */
#include "platform/testing/manual_clock.h"
#include "store/power_off_sign_out.h"
#include "support/test_main.h"

#include <QSignalSpy>

using namespace qbk;
using namespace std::chrono_literals;

namespace {
// A request that the clock answers after `after`.
QCoro::Task<> answerAfter(ManualClock *clock, Millis after, int *ended)
{
    co_await clock->sleep(after);
    ++*ended;
}

QCoro::Task<> answerAtOnce(int *ended)
{
    ++*ended;
    co_return;
}
} // namespace

class TestPowerOffSignOut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void finishesWhenTheAnswerComesFirst();
    void finishesAfterTwoSecondsWithoutAnswer_data();
    void finishesAfterTwoSecondsWithoutAnswer();
    void immediateAnswerFinishesInStart();
    void destroyedBeforeEitherEndsQuietly();
};

void TestPowerOffSignOut::finishesWhenTheAnswerComesFirst()
{
    ManualClock clock;
    int ended = 0;
    PowerOffSignOut signOut([&] { return answerAfter(&clock, 500ms, &ended); }, &clock);
    QSignalSpy finished(&signOut, &PowerOffSignOut::finished);
    signOut.start();
    QCOMPARE(finished.count(), 0);
    // One millisecond short of the answer: 499 + 1 reaches the 500 ms it sleeps for.
    clock.advance(499ms);
    QCOMPARE(finished.count(), 0);
    clock.advance(1ms);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(signOut.isFinished());
    // Runs past the two-second mark as well, which must not emit a second time.
    clock.advance(5s);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(clock.sleeperCount(), 0); // the dropped wait was never resumed
}

void TestPowerOffSignOut::finishesAfterTwoSecondsWithoutAnswer_data()
{
    QTest::addColumn<int>("answerMs");
    QTest::newRow("answer much later") << 30000;
    QTest::newRow("answer just after the wait") << 2001;
}

void TestPowerOffSignOut::finishesAfterTwoSecondsWithoutAnswer()
{
    QFETCH(int, answerMs);
    ManualClock clock;
    int ended = 0;
    PowerOffSignOut signOut([&] { return answerAfter(&clock, Millis(answerMs), &ended); }, &clock);
    QSignalSpy finished(&signOut, &PowerOffSignOut::finished);
    signOut.start();
    clock.advance(1999ms);
    QCOMPARE(finished.count(), 0);
    clock.advance(1ms);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // The clock then stands at 2000 + answerMs, past the request's own due time in both rows, so a
    // late answer really arrives.
    clock.advance(Millis(answerMs));
    QCOMPARE(ended, 1); // the request ran on to its end...
    QCOMPARE(finished.count(), 1); // ...and was ignored
}

void TestPowerOffSignOut::immediateAnswerFinishesInStart()
{
    ManualClock clock;
    int ended = 0;
    PowerOffSignOut signOut([&] { return answerAtOnce(&ended); }, &clock);
    QSignalSpy finished(&signOut, &PowerOffSignOut::finished);
    // With no suspension in the request, `finished` is emitted before start() returns, so the spy
    // has to be connected first.
    signOut.start();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    signOut.start(); // once only
    clock.advance(3s);
    QCOMPARE(ended, 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(clock.sleeperCount(), 0);
}

void TestPowerOffSignOut::destroyedBeforeEitherEndsQuietly()
{
    ManualClock clock;
    int ended = 0;
    int finishedCount = 0;
    {
        PowerOffSignOut signOut([&] { return answerAfter(&clock, 3s, &ended); }, &clock);
        connect(&signOut, &PowerOffSignOut::finished, this, [&] { ++finishedCount; });
        signOut.start();
        clock.advance(1s);
    }
    // The object went at 1 s with both waits open; 6 s in total passes its 2 s limit and the
    // request's 3 s.
    clock.advance(5s);
    QCOMPARE(finishedCount, 0);
    QCOMPARE(ended, 1);
}

QTEST_GUILESS_MAIN(TestPowerOffSignOut)
#include "tst_power_off_sign_out.moc"
