#pragma once

#include <QtTest/QtTest>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace qbk::test {

namespace detail {
template <class T>
QCoro::Task<> captureInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    out->emplace(co_await std::move(task));
}
} // namespace detail

// Starts awaiting `task`; the result lands in the returned slot.
template <class T>
std::shared_ptr<std::optional<T>> startCall(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    detail::captureInto(std::move(task), out);
    return out;
}

// Runs the event loop until `task` is done (at most `timeoutMs`).
template <class T>
std::optional<T> finishCall(QCoro::Task<T> task, int timeoutMs = 5000)
{
    auto out = startCall(std::move(task));
    QTest::qWaitFor([&] { return out->has_value(); }, timeoutMs);
    return *out;
}

} // namespace qbk::test
