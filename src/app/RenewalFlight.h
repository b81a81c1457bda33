#pragma once

// One renewal in flight, which every caller that needs a renewal meanwhile joins.

#include "app/AppModel.h"

#include <QCoreApplication>

#include <coroutine>
#include <optional>
#include <vector>

class RenewalFlight
{
public:
    std::optional<AppModel::Renewal> result;

    // Waiters resume on the next turn of the event loop, never inside land()'s caller.
    void land(AppModel::Renewal renewal)
    {
        result = std::move(renewal);
        for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    // The flight's answer, waiting for it when it has not landed yet.
    static QCoro::Task<AppModel::Renewal> answer(std::shared_ptr<RenewalFlight> flight)
    {
        co_return co_await Landing{flight.get()};
    }

private:
    struct Landing
    {
        RenewalFlight *flight;
        bool await_ready() const noexcept { return flight->result.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { flight->m_waiters.push_back(waiter); }
        AppModel::Renewal await_resume() const { return *flight->result; }
    };
    std::vector<std::coroutine_handle<>> m_waiters;
};
