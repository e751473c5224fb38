#include "views/ticker.h"

#include <QCoro/QCoroTask>

namespace qbk {

using namespace std::chrono_literals;

namespace {
QCoro::Task<> runLoop(QPointer<Ticker> ticker, OwnedSleep *sleep, Clock *clock, Millis interval, quint64 generation,
                      std::function<bool(quint64)> beat)
{
    // The ticker owns the sleep: its end (or a newer loop) destroys this
    // frame while it sleeps.
    OwnedSleep::Awaiter pause = sleep->sleep(clock, interval);
    for (;;) {
        co_await pause;
        if (!ticker || !beat(generation))
            co_return;
    }
}
} // namespace

Ticker &Ticker::seconds()
{
    // Never destroyed: the loops sleep with the ticker as their context.
    static Ticker *instance = new Ticker(1000ms);
    return *instance;
}

Ticker &Ticker::frames()
{
    static Ticker *instance = new Ticker(100ms);
    return *instance;
}

Ticker &Ticker::animation()
{
    static Ticker *instance = new Ticker(16ms);
    return *instance;
}

Ticker::Ticker(Millis interval) : m_interval(interval) { }

void Ticker::subscribe(QObject *subscriber)
{
    if (!subscriber || m_subscribers.contains(subscriber))
        return;
    m_subscribers.insert(subscriber);
    connect(subscriber, &QObject::destroyed, this, [this](QObject *gone) { m_subscribers.remove(gone); });
    // A loop sleeping on a clock that is no longer the shared one (a test
    // replaced it) would never beat again: start afresh on the current clock.
    if (!m_running || m_clock != Clock::shared())
        start();
}

void Ticker::unsubscribe(QObject *subscriber)
{
    if (m_subscribers.remove(subscriber))
        disconnect(subscriber, &QObject::destroyed, this, nullptr);
}

void Ticker::start()
{
    ++m_generation;
    m_running = true;
    m_clock = Clock::shared();
    m_sleep.drop(); // a superseded loop asleep on another clock
    runLoop(QPointer<Ticker>(this), &m_sleep, m_clock, m_interval, m_generation, [this](quint64 generation) {
        if (generation != m_generation)
            return false; // superseded by a newer loop
        if (m_subscribers.isEmpty()) {
            m_running = false;
            return false;
        }
        Q_EMIT tick();
        return true;
    });
}

} // namespace qbk
