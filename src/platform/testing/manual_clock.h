#pragma once

#include "platform/clock.h"

#include <QMutex>
#include <QTimeZone>

#include <vector>

namespace qbk {

// A clock for tests: time stands still until advance() moves it. Sleepers
// that fall due are resumed one at a time in the order of their due time
// (ties in the order they went to sleep), each with the clock reading its
// own due time, so a loop that sleeps again inside the advanced span runs as
// often as it would in real time.
//
// A sleeper that went to sleep on another thread is resumed on that thread;
// advance() waits until it has run up to its next suspension.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));
    ~ManualClock() override;

    QDateTime now() const override;
    Millis monotonic() const override;
    // The monotonic time plus every span spent in suspend().
    Millis boottime() const override;

    void advance(Millis span);
    // The computer sleeps for `span`: wall and boot time move on; the
    // monotonic clock and its sleepers stand still.
    void suspend(Millis span);
    // Moves the wall clock only (the monotonic clock and sleepers are untouched).
    void setWallTime(const QDateTime &wall);
    // Number of coroutines currently asleep on this clock.
    int sleeperCount() const;
    // Due time (monotonic) of the earliest sleeper, or -1 ms when none.
    Millis nextDue() const;

protected:
    void scheduleResume(std::coroutine_handle<> handle, Millis duration, const QObject *context) override;

private:
    struct Sleeper {
        Millis due;
        quint64 order;
        std::coroutine_handle<> handle;
        QThread *thread;
        QPointer<const QObject> context;
        bool guarded;
    };
    void resume(const Sleeper &s);

    mutable QMutex m_mutex;
    QDateTime m_wallOrigin;
    Millis m_wallOffset{0};
    Millis m_mono{0};
    Millis m_asleep{0};
    quint64 m_order = 0;
    std::vector<Sleeper> m_sleepers;
};

} // namespace qbk
