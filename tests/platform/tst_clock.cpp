/*
 * Tests the manual and the system clock through coroutines that sleep on them and note when they
 * resume. With ManualClock a test moves time itself and expects exact values; SystemClock runs in
 * real time, so its tests poll. Each test makes its own clock. The coroutines refer to locals of
 * the test, so they must finish or be destroyed before it returns.
 */
#include "platform/testing/manual_clock.h"
#include "support/test_main.h"

#include <QCoro/QCoroTask>
#include <QThread>

using namespace qbk;
using namespace std::chrono_literals;

class TestClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sleepersResumeInDueOrderWithTheirOwnTime();
    void loopSleepsAgainWithinOneAdvance();
    void destroyedContextIsNeverResumed();
    void wallClockMovesApartFromMonotonic();
    void suspendMovesBootAndWallTimeOnly();
    void systemBootTimeRuns();
    void crossThreadSleeperResumesOnItsThread();
    void systemClockSleeps();
};

void TestClock::sleepersResumeInDueOrderWithTheirOwnTime()
{
    ManualClock clock;
    QList<qint64> seen;
    auto sleeper = [&](Millis d) -> QCoro::Task<> {
        co_await clock.sleep(d);
        seen.append(clock.monotonic().count());
    };
    auto a = sleeper(3000ms);
    auto b = sleeper(1000ms);
    auto c = sleeper(2000ms);
    // All three are asleep already: a QCoro task starts at the call and runs to its first
    // suspension.
    QCOMPARE(clock.sleeperCount(), 3);
    clock.advance(1500ms);
    QCOMPARE(seen, QList<qint64>({1000}));
    clock.advance(5000ms);
    // One jump from 1500 to 6500 passes two due times, and each sleeper must read its own, 2000
    // and 3000, not the end of the jump.
    QCOMPARE(seen, QList<qint64>({1000, 2000, 3000}));
    QCOMPARE(clock.monotonic(), 6500ms);
}

void TestClock::loopSleepsAgainWithinOneAdvance()
{
    ManualClock clock;
    QList<qint64> ticks;
    bool stop = false;
    auto loop = [&]() -> QCoro::Task<> {
        while (!stop) {
            co_await clock.sleep(2000ms);
            ticks.append(clock.monotonic().count());
        }
    };
    auto t = loop();
    clock.advance(7000ms);
    QCOMPARE(ticks, QList<qint64>({2000, 4000, 6000}));
    stop = true;
    clock.advance(2000ms);
    // The clock goes from 7000 to 9000 and the sleep due at 8000 ends, so a fourth tick is noted
    // before the loop sees `stop` and finishes.
    QCOMPARE(ticks.size(), 4);
    QCOMPARE(clock.sleeperCount(), 0);
}

void TestClock::destroyedContextIsNeverResumed()
{
    ManualClock clock;
    bool resumed = false;
    auto *owner = new QObject;
    // The sleep, with a note of the coroutine it suspends: a coroutine that
    // is never resumed is never freed either, so the test frees it itself.
    struct NotedSleep {
        SleepAwaiter sleep;
        std::coroutine_handle<> *noted;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            *noted = handle;
            sleep.await_suspend(handle);
        }
        void await_resume() { }
    };
    std::coroutine_handle<> suspended;
    auto sleeper = [&]() -> QCoro::Task<> {
        NotedSleep noted{clock.sleep(1000ms, owner), &suspended};
        co_await noted;
        resumed = true;
    };
    {
        auto t = sleeper();
        delete owner;
        clock.advance(2000ms);
        QVERIFY(!resumed);
        QCOMPARE(clock.sleeperCount(), 0);
        QVERIFY(suspended && !suspended.done());
    }
    // The inner block has ended the Task by now, so none is left referring to the frame being
    // freed.
    suspended.destroy();
}

void TestClock::wallClockMovesApartFromMonotonic()
{
    ManualClock clock;
    const QDateTime start = clock.now();
    clock.advance(10s);
    QCOMPARE(start.msecsTo(clock.now()), 10000);
    clock.setWallTime(start.addSecs(-3600));
    QCOMPARE(clock.monotonic(), 10000ms);
    clock.advance(1s);
    // An hour back is -3600000 ms, and the second that passed since adds 1000.
    QCOMPARE(start.msecsTo(clock.now()), -3599000);
}

// A suspend: wall and boot time move on; monotonic time and its sleepers
// stand still.
void TestClock::suspendMovesBootAndWallTimeOnly()
{
    ManualClock clock;
    const QDateTime start = clock.now();
    bool woke = false;
    auto sleeper = [](ManualClock *c, bool *flag) -> QCoro::Task<> {
        co_await c->sleep(5s);
        *flag = true;
    };
    QCoro::Task<> task = sleeper(&clock, &woke);
    clock.advance(2s);
    clock.suspend(60s);
    QCOMPARE(clock.monotonic(), 2000ms);
    QCOMPARE(clock.boottime(), 62000ms);
    QCOMPARE(start.msecsTo(clock.now()), 62000);
    QVERIFY(!woke);
    QCOMPARE(clock.sleeperCount(), 1);
    // The sleeper has used 2 of its 5 seconds; the 60 suspended ones do not count, so 3 more wake
    // it.
    clock.advance(3s);
    QVERIFY(woke);
    QCOMPARE(clock.boottime(), 65000ms);
    clock.setWallTime(start);
    QCOMPARE(clock.now(), start);
    QCOMPARE(clock.boottime(), 65000ms);
}

void TestClock::systemBootTimeRuns()
{
    SystemClock clock;
    const Millis first = clock.boottime();
    QVERIFY(first > 0ms);
    QTRY_VERIFY(clock.boottime() > first);
}

void TestClock::crossThreadSleeperResumesOnItsThread()
{
    ManualClock clock;
    QThread worker;
    worker.start();
    QObject ctx;
    ctx.moveToThread(&worker);
    std::atomic<QThread *> resumedOn{nullptr};
    std::atomic<bool> asleep{false};
    QMetaObject::invokeMethod(&ctx, [&]() {
        // Everything is passed as a parameter and nothing captured, because this closure is a
        // temporary that is gone once the coroutine has suspended.
        [](ManualClock &c, std::atomic<QThread *> &on, std::atomic<bool> &flag) -> QCoro::Task<> {
            flag = true;
            co_await c.sleep(500ms);
            on = QThread::currentThread();
        }(clock, resumedOn, asleep);
    });
    QTRY_VERIFY(asleep.load());
    // `asleep` is set just before the sleep begins, so the count is awaited too; otherwise the
    // clock could advance before the sleeper is registered.
    QTRY_COMPARE(clock.sleeperCount(), 1);
    clock.advance(1s);
    // Read at once without polling, so advance() is expected to return only after the sleeper has
    // resumed on the worker.
    QCOMPARE(resumedOn.load(), &worker);
    // The thread must have ended before `ctx` and `worker` are destroyed on return.
    worker.quit();
    worker.wait();
}

void TestClock::systemClockSleeps()
{
    SystemClock clock;
    bool done = false;
    // The closure must outlive the coroutine: its captures live in it.
    auto body = [&]() -> QCoro::Task<> {
        co_await clock.sleep(10ms);
        done = true;
    };
    auto t = body();
    // Two seconds for a 10 ms sleep leave room for a busy machine; the macro keeps handling events
    // while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
    QVERIFY(clock.monotonic() >= 0ms);
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
