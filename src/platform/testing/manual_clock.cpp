/*
 * Derives every reading from a fixed wall origin and three spans: monotonic time, time asleep and
 * a wall offset, all guarded by one mutex. scheduleResume() stores sleepers and advance() takes
 * them out again one by one. Each is resumed with the mutex released, because the coroutine may
 * read the clock or go back to sleep, which locks it again.
 */
#include "platform/testing/manual_clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace qbk {

ManualClock::ManualClock(QDateTime start) : m_wallOrigin(std::move(start)) { }

ManualClock::~ManualClock() = default;

QDateTime ManualClock::now() const
{
    QMutexLocker lock(&m_mutex);
    return m_wallOrigin.addMSecs((m_mono + m_asleep + m_wallOffset).count());
}

Millis ManualClock::monotonic() const
{
    QMutexLocker lock(&m_mutex);
    return m_mono;
}

Millis ManualClock::boottime() const
{
    QMutexLocker lock(&m_mutex);
    return m_mono + m_asleep;
}

void ManualClock::suspend(Millis span)
{
    QMutexLocker lock(&m_mutex);
    m_asleep += std::max(span, Millis(0));
}

void ManualClock::setWallTime(const QDateTime &wall)
{
    QMutexLocker lock(&m_mutex);
    // Solves now() for the offset. With an origin of 9:00, 10 minutes elapsed and 5 asleep,
    // setting 10:00 gives 60 - 10 - 5 = 45 minutes, and now() adds up to 10:00 again.
    m_wallOffset = Millis(m_wallOrigin.msecsTo(wall)) - m_mono - m_asleep;
}

int ManualClock::sleeperCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_sleepers.size());
}

Millis ManualClock::nextDue() const
{
    QMutexLocker lock(&m_mutex);
    Millis best{-1};
    for (const auto &s : m_sleepers)
        if (best.count() < 0 || s.due < best)
            best = s.due;
    return best;
}

void ManualClock::scheduleResume(std::coroutine_handle<> handle, Millis duration, const QObject *context)
{
    QMutexLocker lock(&m_mutex);
    // A negative duration counts as zero. The last field remembers whether a context was given at
    // all, since a null QPointer alone cannot tell "none" from "destroyed since".
    m_sleepers.push_back(Sleeper{m_mono + std::max(duration, Millis(0)), m_order++, handle, QThread::currentThread(),
                                 QPointer<const QObject>(context), context != nullptr});
}

void ManualClock::advance(Millis span)
{
    Millis target;
    {
        QMutexLocker lock(&m_mutex);
        target = m_mono + std::max(span, Millis(0));
    }
    for (;;) {
        Sleeper next;
        {
            QMutexLocker lock(&m_mutex);
            // Searched afresh each round, because the sleeper just resumed may have added another.
            // From 0, advancing by 10 s resumes a loop that sleeps 3 s at 3, 6 and 9, and leaves
            // it due at 12.
            auto it = std::min_element(m_sleepers.begin(), m_sleepers.end(), [](const Sleeper &a, const Sleeper &b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (it == m_sleepers.end() || it->due > target)
                break;
            next = *it;
            m_sleepers.erase(it);
            m_mono = std::max(m_mono, next.due);
        }
        resume(next);
    }
    QMutexLocker lock(&m_mutex);
    m_mono = target;
}

void ManualClock::resume(const Sleeper &s)
{
    // The context died during the sleep: the coroutine is not resumed, and its entry is already
    // gone from the list.
    if (s.guarded && !s.context)
        return;
    // The current thread needs its own branch: a blocking queued call to itself would deadlock.
    if (s.thread == QThread::currentThread()) {
        s.handle.resume();
        // Let work the sleeper queued on this thread run before the next one.
        QCoreApplication::sendPostedEvents();
        return;
    }
    if (!s.thread || s.thread->isFinished())
        return;
    // The thread's event dispatcher lives in that thread: queue the
    // resumption there and wait until the sleeper has suspended again.
    QObject *dispatcher = QAbstractEventDispatcher::instance(s.thread);
    if (!dispatcher)
        return;
    auto handle = s.handle;
    auto context = s.context;
    const bool guarded = s.guarded;
    QMetaObject::invokeMethod(
        dispatcher,
        [handle, context, guarded]() {
            // Checked again on the sleeper's thread, as the context may have been destroyed while
            // the call was queued.
            if (guarded && !context)
                return;
            handle.resume();
        },
        Qt::BlockingQueuedConnection);
}

} // namespace qbk
