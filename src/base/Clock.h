#pragma once

// Injectable time. Production code asks a Clock for the moment and for waits;
// tests hand in a VirtualClock so that minutes of waiting take no real time.

#include "base/Replaceable.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

struct ClockWait; // one wait in progress

// Cuts short every wait that was handed this object, now and until reset.
class Wakeup : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void wake();
    void reset() { m_woken = false; }
    bool woken() const { return m_woken; }
Q_SIGNALS:
    void woken_();

private:
    bool m_woken = false;
};

class Clock : public Replaceable<Clock>
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Waits `duration`; true when it ran its full length, false when `wakeup` cut it short.
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, Wakeup *wakeup = nullptr) = 0;
    // Calls `passed` once `duration` has passed, unless `context` is gone by
    // then: a limit on other work (a deadline on a call) rather than a pause of
    // its own. Nothing waits on it, so nothing is left suspended when the
    // work ends first.
    virtual void limit(std::chrono::milliseconds duration, QObject *context, std::function<void()> passed);
};

template<>
Clock &Replaceable<Clock>::systemInstance();

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, Wakeup *wakeup = nullptr) override;
};

// Virtual time. With auto-advance on (the default), a wait finishes on the next
// turn of the event loop and moves `now` forward by its length; with it off,
// waits finish only when advance() passes their deadline. A limit never moves
// time: it passes only when advance() passes it, in either mode, and is left
// out of sleeps() and pendingSleeps().
class VirtualClock final : public QObject, public Clock
{
    Q_OBJECT
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC),
                          QObject *parent = nullptr);
    // Cuts short the waits it still holds and lets their waiters run on, so
    // that no task stays suspended, holding what it owns, once time is gone.
    ~VirtualClock() override;

    QDateTime now() const override { return m_now; }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, Wakeup *wakeup = nullptr) override;
    void limit(std::chrono::milliseconds duration, QObject *context, std::function<void()> passed) override;

    void setAutoAdvance(bool on) { m_autoAdvance = on; }
    void setNow(const QDateTime &t) { m_now = t; }
    // Moves time forward, finishing each wait whose deadline it passes, in deadline order.
    void advance(std::chrono::milliseconds by);

    // Every wait asked for so far, in order, with its requested length.
    const std::vector<std::chrono::milliseconds> &sleeps() const { return m_sleeps; }
    void clearSleeps() { m_sleeps.clear(); }
    int pendingSleeps() const;

Q_SIGNALS:
    void sleepRequested(std::chrono::milliseconds duration);

private:
    struct Pending
    {
        QDateTime deadline;
        std::weak_ptr<ClockWait> state; // a wait's; empty for a limit
        QPointer<QObject> context;      // a limit's, with what it calls
        std::function<void()> passed;
        bool isLimit() const { return bool(passed); }
        bool over() const;
    };
    std::shared_ptr<ClockWait> hold(Wakeup *wakeup);
    void finishDue(const QDateTime &until);

    QDateTime m_now;
    bool m_autoAdvance = true;
    std::vector<std::chrono::milliseconds> m_sleeps;
    std::vector<Pending> m_pending;
    std::vector<std::weak_ptr<ClockWait>> m_held; // every wait not yet ended, either mode
};
