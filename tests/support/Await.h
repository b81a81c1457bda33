#pragma once

// Runs a task to its end inside a test, spinning the event loop meanwhile.
// (QCoro::waitFor never returns when the task throws, so tests use these.)

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace awaitdetail {

template<typename T>
struct Outcome
{
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template<typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, Outcome<T> &out, QEventLoop &loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out.value = true;
        } else {
            out.value = co_await std::move(task);
        }
    } catch (...) {
        out.error = std::current_exception();
    }
    out.done = true;
    loop.quit();
}

template<typename T>
Outcome<T> run(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    Outcome<T> out;
    auto driver = drive(std::move(task), out, loop);
    if (!out.done)
        loop.exec();
    return out;
}

} // namespace awaitdetail

// The task's result; rethrows what it threw.
template<typename T>
T await(QCoro::Task<T> &&task)
{
    auto out = awaitdetail::run(std::move(task));
    if (out.error)
        std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out.value);
}

// The exception a task ended with, or nullptr when it finished normally.
template<typename T>
std::exception_ptr awaitFailure(QCoro::Task<T> &&task)
{
    return awaitdetail::run(std::move(task)).error;
}

// The thrown value as E (valid while `error` lives), or nullptr when it is something else.
template<typename E>
const E *failureAs(const std::exception_ptr &error)
{
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return &e;
    } catch (...) {
        return nullptr;
    }
}

// Runs the event loop until `done` holds, or a generous real-time limit passes
// (real sockets, threads and processes take their own time); answers `done`.
inline bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count())
        QTest::qWait(1);
    return done();
}
