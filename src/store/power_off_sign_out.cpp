#include "store/power_off_sign_out.h"

#include <QPointer>

namespace qbk {

PowerOffSignOut::PowerOffSignOut(std::function<QCoro::Task<>()> request, Clock *clock, QObject *parent)
    : QObject(parent), m_request(std::move(request)), m_clock(clock)
{
}

PowerOffSignOut::~PowerOffSignOut()
{
    dropWait();
}

void PowerOffSignOut::dropWait()
{
    // Only a suspended wait is dropped here: a wait that has resumed is
    // running its last step and its context may be what resumed it.
    if (auto sleeper = std::exchange(m_sleeper, {})) {
        delete std::exchange(m_waitContext, nullptr);
        sleeper.destroy();
    }
}

void PowerOffSignOut::Sleep::await_suspend(std::coroutine_handle<> handle)
{
    owner->m_sleeper = handle;
    if (!owner->m_waitContext)
        owner->m_waitContext = new QObject(owner);
    SleepAwaiter(owner->m_clock, wait, owner->m_waitContext).await_suspend(handle);
}

void PowerOffSignOut::start()
{
    if (m_started)
        return;
    m_started = true;
    // Both run detached; the first to end finishes.
    runWait();
    if (!m_finished)
        runRequest(m_request, QPointer<PowerOffSignOut>(this));
}

QCoro::Task<> PowerOffSignOut::runRequest(std::function<QCoro::Task<>()> request, QPointer<PowerOffSignOut> self)
{
    co_await request();
    if (self)
        self->finish(true);
}

QCoro::Task<> PowerOffSignOut::runWait()
{
    co_await Sleep{this};
    finish(false);
}

void PowerOffSignOut::finish(bool answered)
{
    if (m_finished)
        return;
    m_finished = true;
    // A wait still pending is not needed any more.
    dropWait();
    Q_EMIT finished(answered);
}

} // namespace qbk
