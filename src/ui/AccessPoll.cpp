#include "ui/AccessPoll.h"

#include "base/Clock.h"
#include "ui/Actions.h"

#include <QCoroTask>

using namespace std::chrono_literals;

namespace {

QCoro::Task<void> watch(QPointer<AccessPoll> poll, Wakeup *leaving, std::function<bool()> probe,
                        std::function<void()> counted)
{
    while (poll) {
        co_await Clock::standard().sleep(2s, leaving);
        if (!poll)
            co_return;
        if (probe())
            counted();
    }
}

} // namespace

void AccessPoll::componentComplete()
{
    if (Actions::snapshots())
        return;
    watch(
        this, &m_leaving, [this] { return Actions::pollAccessOnce(m_model); },
        [this] {
            ++m_started;
            Q_EMIT startedChanged();
        });
}
