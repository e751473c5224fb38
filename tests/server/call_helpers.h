#pragma once

#include <QtTest/QtTest>

#include <QCoro/QCoroTask>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace qbk::test {

namespace detail {
template <class T>
QCoro::Task<> captureInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out,
                          std::shared_ptr<std::function<void()>> onDone)
{
    out->emplace(co_await std::move(task));
    if (*onDone)
        (*onDone)();
}
} // namespace detail

// Starts awaiting `task`; the result lands in the returned slot.
template <class T>
std::shared_ptr<std::optional<T>> startCall(QCoro::Task<T> task,
                                            std::shared_ptr<std::function<void()>> onDone = nullptr)
{
    auto out = std::make_shared<std::optional<T>>();
    if (!onDone)
        onDone = std::make_shared<std::function<void()>>();
    detail::captureInto(std::move(task), out, onDone);
    return out;
}

// Runs an event loop until `task` is done (at most `timeoutMs`). A real
// event loop, not QTest::qWaitFor: GLib-based work (the Secret Service
// through libsecret) only completes while the loop blocks in exec().
template <class T>
std::optional<T> finishCall(QCoro::Task<T> task, int timeoutMs = 5000)
{
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    auto onDone = std::make_shared<std::function<void()>>([guard] {
        if (guard)
            guard->quit();
    });
    auto out = startCall(std::move(task), onDone);
    if (!out->has_value()) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    *onDone = nullptr;
    return *out;
}

} // namespace qbk::test
