#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <memory>
#include <utility>

namespace qbk {

// co_await FinishedAwaiter(job): resumes the awaiting coroutine once, either
// from its thread's event loop after `job` has finished, or at once when
// `job` is destroyed before that resumption ran (its owner went away).
//
// Resuming a finished job from the event loop keeps the coroutine out of
// the job's own signal emission. A destroyed job cannot wait for a turn of
// the event loop: its owner may go after the loop's last turn (the
// application's end deletes the store and with it its clients), and a
// resumption posted then is never delivered, which would leave the awaiting
// frames suspended for ever. So the coroutine resumes inside the job's
// destruction; it must then touch neither the job nor the owner being
// destroyed (a QPointer to the job, and to an owner deleting its children,
// is already null there).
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
        auto resumed = std::make_shared<bool>(false);
        auto resume = [handle, resumed] {
            if (!std::exchange(*resumed, true))
                handle.resume();
        };
        QPointer<QObject> dispatcher(QAbstractEventDispatcher::instance(QThread::currentThread()));
        QObject::connect(m_job, &Job::finished, m_job, [resume, dispatcher] {
            if (dispatcher)
                QMetaObject::invokeMethod(dispatcher, resume, Qt::QueuedConnection);
        });
        QObject::connect(m_job, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept { }

private:
    QPointer<Job> m_job;
};

} // namespace qbk
