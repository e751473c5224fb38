#pragma once

#include "platform/clock.h"

#include <QObject>

#include <coroutine>

namespace qbk {

// A clock sleep that belongs to an object: while a detached coroutine of the
// object sleeps here, the object can end it (drop(), or its own destruction),
// and the suspended coroutine is destroyed instead of being left asleep for
// ever. Holds at most one sleeper at a time. Main thread.
class OwnedSleep {
public:
    class Awaiter {
    public:
        Awaiter(OwnedSleep *owner, Clock *clock, Millis duration) : m_owner(owner), m_clock(clock), m_duration(duration)
        { }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept { m_owner->m_sleeper = {}; }

    private:
        OwnedSleep *m_owner;
        Clock *m_clock;
        Millis m_duration;
    };

    OwnedSleep() = default;
    OwnedSleep(const OwnedSleep &) = delete;
    OwnedSleep &operator=(const OwnedSleep &) = delete;
    // Must not run inside the sleeper's own resumption (delete the owner
    // later, not from the coroutine that just woke).
    ~OwnedSleep();

    Awaiter sleep(Clock *clock, Millis duration) { return Awaiter(this, clock, duration); }
    bool isSleeping() const { return bool(m_sleeper); }
    // Destroys the suspended coroutine, if one sleeps here (nothing
    // otherwise).
    void drop();

private:
    // The sleeps' context, made on first use: deleted before a suspended
    // coroutine is destroyed, so that no clock resumes it afterwards.
    QObject *m_context = nullptr;
    std::coroutine_handle<> m_sleeper;
};

} // namespace qbk
