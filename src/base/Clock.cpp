#include "base/Clock.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QTimer>

#include <coroutine>
#include <memory>

#include <algorithm>

// One wait in progress. It finishes once; the waiter resumes from the event
// loop, never from inside whoever finished it, so no caller's stack frame
// outlives the objects the waiter owns.
struct ClockWait
{
    std::coroutine_handle<> waiter;
    bool finished = false;
    bool fullLength = true;
    QMetaObject::Connection wakeConnection;
};

namespace {

void finish(const std::shared_ptr<ClockWait> &state, bool fullLength)
{
    if (state->finished)
        return;
    state->finished = true;
    state->fullLength = fullLength;
    QObject::disconnect(state->wakeConnection);
    QTimer::singleShot(0, [state] {
        if (state->waiter)
            state->waiter.resume();
    });
}

struct WaitAwaiter
{
    std::shared_ptr<ClockWait> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    bool await_resume() const noexcept { return state->fullLength; }
};

std::shared_ptr<ClockWait> startWait(Wakeup *wakeup)
{
    auto state = std::make_shared<ClockWait>();
    if (wakeup) {
        if (wakeup->woken())
            finish(state, false);
        else
            state->wakeConnection = QObject::connect(wakeup, &Wakeup::woken_, [w = std::weak_ptr(state)] {
                if (auto s = w.lock())
                    finish(s, false);
            });
    }
    return state;
}

} // namespace

void Wakeup::wake()
{
    m_woken = true;
    Q_EMIT woken_();
}

template<>
Clock &Replaceable<Clock>::systemInstance()
{
    static SystemClock system;
    return system;
}

void Clock::limit(std::chrono::milliseconds duration, QObject *context, std::function<void()> passed)
{
    // The context's child, so it goes with the work it limits.
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, passed = std::move(passed)] {
        const std::function<void()> call = passed; // the work may end, and the timer with it, inside the call
        timer->deleteLater();
        call();
    });
    timer->start(duration);
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<bool> SystemClock::sleep(std::chrono::milliseconds duration, Wakeup *wakeup)
{
    auto state = startWait(wakeup);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [w = std::weak_ptr(state)] {
        if (auto s = w.lock())
            finish(s, true);
    });
    if (!state->finished)
        timer.start(duration);
    // A named awaiter: g++ 12 can destroy a braced temporary in co_await twice.
    WaitAwaiter awaiter{state};
    co_return co_await awaiter;
}

VirtualClock::VirtualClock(QDateTime start, QObject *parent)
    : QObject(parent)
    , m_now(std::move(start))
{}

VirtualClock::~VirtualClock()
{
    if (&Clock::standard() == this)
        Clock::setStandard(nullptr);
    if (!QCoreApplication::instance())
        return;
    // A wait already finished may still have its waiter's turn ahead: that runs now too.
    bool live = false;
    for (const std::weak_ptr<ClockWait> &held : m_held) {
        if (auto s = held.lock()) {
            finish(s, false);
            live = true;
        }
    }
    if (live)
        QCoreApplication::sendPostedEvents();
}

QCoro::Task<bool> VirtualClock::sleep(std::chrono::milliseconds duration, Wakeup *wakeup)
{
    m_sleeps.push_back(duration);
    Q_EMIT sleepRequested(duration);
    auto state = hold(wakeup);
    const QDateTime deadline = m_now.addMSecs(duration.count());
    if (m_autoAdvance) {
        // Finish on the next event-loop turn, as a short real timer would.
        QTimer::singleShot(0, this, [this, w = std::weak_ptr(state), deadline] {
            auto s = w.lock();
            if (!s || s->finished)
                return;
            if (deadline > m_now)
                m_now = deadline;
            finish(s, true);
        });
    } else {
        m_pending.push_back({deadline, state});
    }
    // A named awaiter: g++ 12 can destroy a braced temporary in co_await twice.
    WaitAwaiter awaiter{state};
    co_return co_await awaiter;
}

void VirtualClock::limit(std::chrono::milliseconds duration, QObject *context, std::function<void()> passed)
{
    m_pending.push_back({m_now.addMSecs(duration.count()), {}, context, std::move(passed)});
}

bool VirtualClock::Pending::over() const
{
    if (isLimit())
        return !context;
    const auto s = state.lock();
    return !s || s->finished;
}

std::shared_ptr<ClockWait> VirtualClock::hold(Wakeup *wakeup)
{
    auto state = startWait(wakeup);
    std::erase_if(m_held, [](const std::weak_ptr<ClockWait> &w) { return w.expired(); });
    m_held.push_back(state);
    return state;
}

void VirtualClock::advance(std::chrono::milliseconds by)
{
    finishDue(m_now.addMSecs(by.count()));
}

void VirtualClock::finishDue(const QDateTime &until)
{
    std::erase_if(m_pending, [](const Pending &p) { return p.over(); });
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Pending &a, const Pending &b) { return a.deadline < b.deadline; });
    while (!m_pending.empty() && m_pending.front().deadline <= until) {
        const Pending due = m_pending.front();
        m_pending.erase(m_pending.begin());
        if (due.deadline > m_now)
            m_now = due.deadline;
        if (due.isLimit()) {
            if (due.context)
                due.passed();
        } else if (auto s = due.state.lock()) {
            finish(s, true);
            // Let the waiter run now, at its own deadline, before later deadlines pass.
            QCoreApplication::sendPostedEvents();
        }
    }
    if (until > m_now)
        m_now = until;
}

int VirtualClock::pendingSleeps() const
{
    return int(std::count_if(m_pending.begin(), m_pending.end(), [](const Pending &p) { return !p.isLimit() && !p.over(); }));
}
