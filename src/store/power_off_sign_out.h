#pragma once

#include "platform/clock.h"
#include "platform/owned_sleep.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>

namespace qbk {

// The sign-out at power-off: one request to the service, waited for at most
// `wait`. finished() follows once, when the request has ended (answered or
// failed) or the wait is over, whichever comes first; the thread is never
// blocked meanwhile. A request that outlives the wait runs on to its own end
// and is ignored. Main thread.
class PowerOffSignOut : public QObject {
    Q_OBJECT
public:
    static constexpr Millis wait{2000};

    // `request` starts the sign-out; its coroutine must hold what it needs.
    PowerOffSignOut(std::function<QCoro::Task<>()> request, Clock *clock, QObject *parent = nullptr);
    // Ends a wait still pending (finished() is then never sent).
    ~PowerOffSignOut() override;

    void start();
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    // `answered`: the request ended within the wait.
    void finished(bool answered);

private:
    void finish(bool answered);
    static QCoro::Task<> runRequest(std::function<QCoro::Task<>()> request, QPointer<PowerOffSignOut> self);
    QCoro::Task<> runWait();

    std::function<QCoro::Task<>()> m_request;
    Clock *m_clock;
    bool m_started = false;
    bool m_finished = false;
    OwnedSleep m_wait;
};

} // namespace qbk
