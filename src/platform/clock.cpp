/*
 * Supplies the system clock behind the shared Clock pointer and the timer that wakes a sleeping
 * coroutine. A sleep goes from SleepAwaiter to scheduleResume(), whose timer fires in the event
 * loop of the awaiting thread, so that thread must run one.
 */
#include "platform/clock.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <time.h>

namespace qbk {

void SleepAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_clock->scheduleResume(handle, m_duration, m_context);
}

namespace {
std::atomic<Clock *> g_shared{nullptr};

SystemClock &systemClock()
{
    static SystemClock clock;
    return clock;
}
} // namespace

Clock *Clock::shared()
{
    Clock *c = g_shared.load();
    return c ? c : &systemClock();
}

void Clock::setShared(Clock *clock) { g_shared.store(clock); }

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

Millis SystemClock::monotonic() const
{
    // Started by the first call, so readings count from there and not from the start of the
    // process.
    static QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return Millis(origin.elapsed());
}

Millis SystemClock::boottime() const
{
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return monotonic();
    // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
    return Millis(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

void SystemClock::scheduleResume(std::coroutine_handle<> handle, Millis duration, const QObject *context)
{
    // A single-shot timer that lives in the awaiting thread. Parented to the
    // context when there is one, so the context's death cancels it.
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    if (context && context->thread() == QThread::currentThread())
        timer->setParent(const_cast<QObject *>(context));
    QPointer<const QObject> guard(context);
    // A null guard alone could mean "no context given" or "context destroyed"; only the second
    // must stop the resumption.
    const bool guarded = context != nullptr;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handle, guard, guarded]() {
        timer->deleteLater();
        if (guarded && !guard)
            return;
        handle.resume();
    });
    timer->start(std::max<qint64>(0, duration.count()));
}

} // namespace qbk
