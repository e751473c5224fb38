#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <memory>

namespace qbk {

// co_await FinishedAwaiter(job): resumes the awaiting coroutine from its
// thread's event loop once `job` has finished, or once it is destroyed (its
// owner went away). Resuming from the event loop keeps the coroutine out of
// the job's and its owner's own signal emissions and destructors.
//
// `Job` is a QObject with a `finished()` signal and an `isFinished()` test
// (a QNetworkReply, an HTTP exchange).
template <class Job>
class FinishedAwaiter {
public:
    explicit FinishedAwaiter(Job *job) : m_job(job) { }
    bool await_ready() const noexcept { return !m_job || m_job->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto fired = std::make_shared<bool>(false);
        QPointer<QObject> dispatcher(QAbstractEventDispatcher::instance(QThread::currentThread()));
        auto resume = [handle, fired, dispatcher] {
            if (*fired)
                return;
            *fired = true;
            if (dispatcher)
                QMetaObject::invokeMethod(
                    dispatcher, [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        QObject::connect(m_job, &Job::finished, m_job, resume);
        QObject::connect(m_job, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept { }

private:
    QPointer<Job> m_job;
};

} // namespace qbk
