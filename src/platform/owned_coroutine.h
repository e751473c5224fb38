#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace qbk {

// A coroutine that runs at once and whose frame goes when its owner drops
// the returned object, finished or not: for a watch that lives exactly as
// long as the work it watches. Before dropping it, the owner must make sure
// nothing resumes the frame any more (delete the context of its sleeps).
class OwnedCoroutine {
public:
    struct promise_type {
        OwnedCoroutine get_return_object()
        {
            return OwnedCoroutine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() { }
        void unhandled_exception() { std::terminate(); }
    };

    explicit OwnedCoroutine(std::coroutine_handle<promise_type> handle) : m_handle(handle) { }
    OwnedCoroutine(OwnedCoroutine &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) { }
    OwnedCoroutine(const OwnedCoroutine &) = delete;
    OwnedCoroutine &operator=(const OwnedCoroutine &) = delete;
    OwnedCoroutine &operator=(OwnedCoroutine &&) = delete;
    ~OwnedCoroutine()
    {
        if (m_handle)
            m_handle.destroy();
    }

private:
    std::coroutine_handle<promise_type> m_handle;
};

} // namespace qbk
