#pragma once

// Runs one service call under the current session and, when the service
// answers 401, renews the session once and runs the call again.

#include "account/Session.h"
#include "base/Failure.h"

#include <QCoroTask>

#include <functional>
#include <optional>

using SessionProvider = std::function<QCoro::Task<std::optional<Session>>()>;

namespace renewal {
ZibError signInRanOut();
ZibError renewedToSameToken();
} // namespace renewal

template<typename T>
QCoro::Task<T> withRenewal(SessionProvider session, SessionProvider renew,
                           std::function<QCoro::Task<T>(Session)> request)
{
    const std::optional<Session> first = co_await session();
    if (!first)
        throw renewal::signInRanOut();

    std::optional<ZibError> refused;
    try {
        co_return co_await request(*first);
    } catch (const ZibError &error) {
        if (error.status != 401)
            throw;
        refused = error;
    }

    const std::optional<Session> renewed = co_await renew();
    if (!renewed)
        throw *refused;
    if (renewed->accessToken == first->accessToken)
        throw renewal::renewedToSameToken();
    co_return co_await request(*renewed);
}
