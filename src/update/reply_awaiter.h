#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <memory>

namespace qbk {

// co_await ReplyAwaiter(reply): resumes the awaiting coroutine from its
// thread's event loop once the reply has finished, or once it is destroyed
// (its owner went away). Resuming from the event loop keeps the coroutine
// out of the reply's and its owner's own signal emissions and destructors.
class ReplyAwaiter {
public:
    explicit ReplyAwaiter(QNetworkReply *reply) : m_reply(reply) { }
    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }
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
        QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume);
        QObject::connect(m_reply, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept { }

private:
    QPointer<QNetworkReply> m_reply;
};

} // namespace qbk
