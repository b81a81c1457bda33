#include "base/Clock.h"

#include <QCoroSignal>
#include <QTimer>

#include <algorithm>

namespace {

// Carries the outcome of one wait as a signal a coroutine can await.
class WaitDone : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void finished(bool fullLength);
};

SystemClock g_system;
Clock *g_standard = nullptr;

// Awaits `done` unless `wakeup` already fired; hooks the wakeup to finish it early.
QCoro::Task<bool> awaitWait(WaitDone *done, Wakeup *wakeup)
{
    if (wakeup) {
        if (wakeup->woken())
            co_return false;
        QObject::connect(wakeup, &Wakeup::woken_, done, [done] { Q_EMIT done->finished(false); });
    }
    co_return co_await qCoro(done, &WaitDone::finished);
}

} // namespace

void Wakeup::wake()
{
    m_woken = true;
    Q_EMIT woken_();
}

Clock &Clock::standard()
{
    return g_standard ? *g_standard : g_system;
}

void Clock::setStandard(Clock *clock)
{
    g_standard = clock;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<bool> SystemClock::sleep(std::chrono::milliseconds duration, Wakeup *wakeup)
{
    auto done = std::make_unique<WaitDone>();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, done.get(), [d = done.get()] { Q_EMIT d->finished(true); });
    timer.start(duration);
    co_return co_await awaitWait(done.get(), wakeup);
}

VirtualClock::VirtualClock(QDateTime start, QObject *parent) : QObject(parent), m_now(std::move(start)) {}

QCoro::Task<bool> VirtualClock::sleep(std::chrono::milliseconds duration, Wakeup *wakeup)
{
    m_sleeps.push_back(duration);
    Q_EMIT sleepRequested(duration);
    auto done = std::make_unique<WaitDone>();
    const QDateTime deadline = m_now.addMSecs(duration.count());
    if (m_autoAdvance) {
        // Finish on the next event-loop turn, as a short real timer would.
        QTimer::singleShot(0, done.get(), [this, d = done.get(), deadline] {
            if (deadline > m_now)
                m_now = deadline;
            Q_EMIT d->finished(true);
        });
    } else {
        m_pending.push_back({deadline, done.get()});
    }
    co_return co_await awaitWait(done.get(), wakeup);
}

void VirtualClock::advance(std::chrono::milliseconds by)
{
    finishDue(m_now.addMSecs(by.count()));
}

void VirtualClock::finishDue(const QDateTime &until)
{
    for (;;) {
        std::erase_if(m_pending, [](const Pending &p) { return p.done.isNull(); });
        auto next = std::min_element(m_pending.begin(), m_pending.end(),
                                     [](const Pending &a, const Pending &b) { return a.deadline < b.deadline; });
        if (next == m_pending.end() || next->deadline > until)
            break;
        const Pending due = *next;
        m_pending.erase(next);
        if (due.deadline > m_now)
            m_now = due.deadline;
        // Resuming the waiter may add new waits, which the loop then considers too.
        Q_EMIT static_cast<WaitDone *>(due.done.data())->finished(true);
    }
    if (until > m_now)
        m_now = until;
}

#include "Clock.moc"
