#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>

namespace qbk {

using Millis = std::chrono::milliseconds;

class Clock;

// co_await clock.sleep(d, context): resumes the awaiting coroutine on the
// thread that awaited, once `d` has passed on that clock. When `context` is
// destroyed before then, the coroutine is never resumed, so a loop that
// belongs to an object cannot run on after the object is gone.
class SleepAwaiter {
public:
    SleepAwaiter(Clock *clock, Millis duration, const QObject *context)
        : m_clock(clock), m_duration(duration), m_context(context)
    { }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept { }

private:
    Clock *m_clock;
    Millis m_duration;
    const QObject *m_context;
};

// Every "now", deadline and sleep of the client goes through a Clock, so
// tests run polls, timeouts and back-offs in virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time (may jump when the user sets the clock).
    virtual QDateTime now() const = 0;
    // Monotonic time since an arbitrary origin; use it for differences.
    // It stands still while the computer sleeps, as do sleeps on it.
    virtual Millis monotonic() const = 0;
    // Time since boot including time asleep (CLOCK_BOOTTIME): for limits
    // that must count a suspend, such as how long a connection was silent.
    virtual Millis boottime() const = 0;

    SleepAwaiter sleep(Millis duration, const QObject *context = nullptr)
    {
        return SleepAwaiter(this, duration, context);
    }

    // The process-wide clock: the system clock unless a test installed another.
    static Clock *shared();
    static void setShared(Clock *clock); // nullptr restores the system clock

protected:
    friend class SleepAwaiter;
    // Arranges for `handle` to be resumed on the calling thread after
    // `duration`, unless `context` (when given) is destroyed first.
    virtual void scheduleResume(std::coroutine_handle<> handle, Millis duration, const QObject *context) = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    Millis monotonic() const override;
    Millis boottime() const override;

protected:
    void scheduleResume(std::coroutine_handle<> handle, Millis duration, const QObject *context) override;
};

} // namespace qbk
