#pragma once

// The relay loop of one linked line. Cycle after cycle it checks Messages
// (at most every 300 s), tells the service it is alive, reports new rows of the
// Messages database, claims the texts queued for this Mac and sends them
// through Messages, reports each outcome and the delivery receipts of the last
// hour, then hands its status on. It lives on the main thread; the blocking
// work (the Messages probe, sending, database reads) runs on the thread pool.

#include "base/Clock.h"
#include "messages/ClaimedSend.h"
#include "messages/Line.h"
#include "messages/Permissions.h"
#include "messages/Sender.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the loop reports after every cycle.
struct RelayStatus
{
    bool running = false;
    bool lineOn = false;                // the service says the line is active
    std::optional<bool> signedIn;       // absent when Messages can't be asked or may not be controlled
    std::optional<QDateTime> lastCheck; // the last successful heartbeat
    int sentToday = 0;                  // sends reported other than "queued" since this loop was made
    std::optional<QString> problem;     // one sentence

    bool operator==(const RelayStatus &) const = default;
};

class RelayLoop
{
public:
    using Report = std::function<void(const RelayStatus &)>;
    using Stopped = std::function<void(const QString &sentence)>;

    // What the loop needs from the world; tests replace the blocking parts.
    struct Environment
    {
        Clock *clock = nullptr;                                    // Clock::standard() when null
        std::function<Permissions::ProbeResult()> probe;           // blocks; Permissions::messagesProbe
        std::function<Sender::Delivery(const ClaimedSend &)> send; // blocks; Sender::send

        static Environment standard();
    };

    inline static const QString retiredSentence = QStringLiteral("Sending was turned off for this Mac.");
    inline static const QString activityReason = QStringLiteral("Zib is sending texts from this Mac");

    RelayLoop(LineInfo line, Report report, Stopped stopped, Environment environment = Environment::standard());
    // Releasing a loop stops nothing by itself: finish() it first. A cycle in
    // progress runs to its end; the task then ends.
    ~RelayLoop();
    RelayLoop(const RelayLoop &) = delete;
    RelayLoop &operator=(const RelayLoop &) = delete;

    // Starts the cycles and holds off idle sleep. Does nothing while a task
    // runs; after finish(), a task still in its last cycle ends first and the
    // new one starts after it.
    void start();
    // Stops the cycles: the cycle in progress claims nothing further and hands
    // back a send it claimed but has not started; the task ends at its next
    // check, and the power assertion with it. Does not report.
    void finish();

    // Whether the long-running task still runs (it may outlast finish() by the
    // rest of its cycle).
    bool alive() const;
    // Calls `then` once the task has ended and no start waits to begin another;
    // at once when no task runs. The loop must be kept until then.
    void whenEnded(std::function<void()> then);

    const RelayStatus &status() const;
    const LineInfo &line() const;
    // The function the loop reports through; its owner calls it once more after finish().
    const Report &report() const;
    // The sentence for the loop's current trouble, or nothing.
    std::optional<QString> problem() const;

    // Forgets the read position of a line that is gone (retired or unlinked):
    // a line linked later starts reading afresh. What went out stays recorded
    // (RelayOutcomes): a send that a new link's claim hands back is reported,
    // not sent again.
    static void forget(const LineInfo &line);

    // One cycle; start() runs these, tests run single ones.
    QCoro::Task<void> tick();

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};
