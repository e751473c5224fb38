#pragma once

#include "platform/owned_sleep.h"

#include <QtGlobal>

#include <chrono>
#include <coroutine>

namespace qbk {

// A loop its owner runs as a detached coroutine (the setup-QR loop, the
// keyring retry) and can end at any moment: cancel() ends a sleeping loop at
// once (its sleep is dropped and its frame destroyed), and a loop that is
// waiting for the network finds itself no longer current when it resumes:
// when the answer comes, or at once when the request's client is deleted.
// The owner's destruction (this object's) cancels the loop. Main thread.
class CancellableLoop {
public:
    // A sleep that returns at once while the loop is not running.
    class Sleep {
    public:
        Sleep(bool cancelled, OwnedSleep::Awaiter sleep) : m_cancelled(cancelled), m_sleep(sleep) { }
        bool await_ready() const noexcept { return m_cancelled; }
        void await_suspend(std::coroutine_handle<> handle) { m_sleep.await_suspend(handle); }
        void await_resume() noexcept { m_sleep.await_resume(); }

    private:
        bool m_cancelled;
        OwnedSleep::Awaiter m_sleep;
    };

    CancellableLoop() = default;
    CancellableLoop(const CancellableLoop &) = delete;
    CancellableLoop &operator=(const CancellableLoop &) = delete;

    // Cancels the running loop and returns the number of the new one.
    quint64 begin()
    {
        cancel();
        m_id = ++m_counter;
        return m_id;
    }
    void cancel()
    {
        m_id = 0;
        m_sleep.drop();
    }
    bool isCurrent(quint64 id) const { return id != 0 && id == m_id; }
    bool isRunning() const { return m_id != 0; }
    bool isSleeping() const { return m_sleep.isSleeping(); }
    // A sleep on `clock` that cancel() cuts short; returns at once when the
    // loop was cancelled already.
    Sleep sleep(Clock *clock, std::chrono::milliseconds duration)
    {
        return Sleep(!isRunning(), m_sleep.sleep(clock, duration));
    }

private:
    quint64 m_id = 0;
    quint64 m_counter = 0;
    // Dropped (and with it a sleeping frame) by cancel() and by destruction.
    OwnedSleep m_sleep;
};

} // namespace qbk
