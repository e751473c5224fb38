/*
 * Suspends a coroutine on a clock under a context object that this class owns, so that dropping
 * the sleep deletes the context first and the frame after.
 */
#include "platform/owned_sleep.h"

namespace qbk {

void OwnedSleep::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_owner->m_sleeper = handle;
    if (!m_owner->m_context)
        m_owner->m_context = new QObject;
    SleepAwaiter(m_clock, m_duration, m_owner->m_context).await_suspend(handle);
}

OwnedSleep::~OwnedSleep()
{
    drop();
    // Still set when the last sleep ended normally; null after a drop.
    delete m_context;
}

void OwnedSleep::drop()
{
    if (auto sleeper = std::exchange(m_sleeper, {})) {
        delete std::exchange(m_context, nullptr);
        sleeper.destroy();
    }
}

} // namespace qbk
