/*
 * Races a request against a timed wait in two detached coroutines that both end in finish(), where
 * the first one sets the flag and the later one is ignored.
 */
#include "store/power_off_sign_out.h"

#include <QPointer>

namespace qbk {

PowerOffSignOut::PowerOffSignOut(std::function<QCoro::Task<>()> request, Clock *clock, QObject *parent)
    : QObject(parent), m_request(std::move(request)), m_clock(clock)
{ }

PowerOffSignOut::~PowerOffSignOut() = default;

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

// Static, with `request` taken by value: the coroutine frame keeps the callable and its captures
// alive even when the object goes first.
QCoro::Task<> PowerOffSignOut::runRequest(std::function<QCoro::Task<>()> request, QPointer<PowerOffSignOut> self)
{
    QCoro::Task<> sent = request();
    co_await std::move(sent);
    if (self)
        self->finish(true);
}

QCoro::Task<> PowerOffSignOut::runWait()
{
    OwnedSleep::Awaiter pause = m_wait.sleep(m_clock, wait);
    co_await pause;
    finish(false);
}

void PowerOffSignOut::finish(bool answered)
{
    if (m_finished)
        return;
    // Set before the signal, so a slot that re-enters finish() returns at once.
    m_finished = true;
    // A wait still pending is not needed any more.
    m_wait.drop();
    Q_EMIT finished(answered);
}

} // namespace qbk
