#pragma once

#include "platform/clock.h"
#include "platform/owned_sleep.h"

#include <QObject>
#include <QSet>

namespace qbk {

// One shared beat for everything on screen that changes with time. It runs
// only while somebody is subscribed (a visible timer, a turning spinner):
// the loop sleeps on the shared clock (Clock::shared()), emits tick() and
// ends at the first beat that finds nobody subscribed. Tests drive it with a
// ManualClock installed as the shared clock.
class Ticker : public QObject {
    Q_OBJECT
public:
    // Once a second: wait timers and countdowns.
    static Ticker &seconds();
    // Ten times a second: progress spinners.
    static Ticker &frames();
    // Sixty times a second: short transitions.
    static Ticker &animation();

    // A destroyed subscriber drops out by itself.
    void subscribe(QObject *subscriber);
    void unsubscribe(QObject *subscriber);
    bool isSubscribed(const QObject *subscriber) const { return m_subscribers.contains(subscriber); }
    int subscriberCount() const { return int(m_subscribers.size()); }
    // True while a loop is sleeping towards its next beat.
    bool isRunning() const { return m_running; }
    Millis interval() const { return m_interval; }

Q_SIGNALS:
    void tick();

private:
    explicit Ticker(Millis interval);
    void start();

    Millis m_interval;
    QSet<const QObject *> m_subscribers;
    bool m_running = false;
    quint64 m_generation = 0;
    Clock *m_clock = nullptr;
    // The loop's sleep. A loop superseded by a newer one (the shared clock
    // was replaced) is destroyed here rather than left asleep on a clock
    // that will never wake it.
    OwnedSleep m_sleep;
};

} // namespace qbk
