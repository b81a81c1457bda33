#pragma once

// Blocking work handed to the thread pool and awaited, so that the awaiting
// coroutine resumes on its own thread with the result (or the exception).

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

// The work is taken by value into this frame first: g++ 12 may destroy a
// temporary in co_await twice.
template<typename F>
auto offThread(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    co_return co_await QtConcurrent::run(std::move(work));
}
