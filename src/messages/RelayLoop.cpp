#include "messages/RelayLoop.h"

#include "account/Config.h"
#include "base/Tasks.h"
#include "messages/AppleTime.h"
#include "messages/RelayAPI.h"
#include "messages/RelayDB.h"
#include "messages/RelayOutcomes.h"
#include "platform/Defaults.h"
#include "platform/Host.h"
#include "platform/PowerAssertion.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto probeInterval = 300s;
constexpr int maxClaimsPerCycle = 3;
constexpr auto shortestLease = 30s;
constexpr int pageSize = 500;
constexpr int maxPages = 10;
constexpr auto startBefore = 300s;  // a new read position starts this long before the start moment
constexpr auto cursorBehind = 900s; // the closing ingest moves the service's cursor to this long ago
constexpr auto receiptWindow = 3600s;
constexpr int waitsBetweenCycles = 15;

const QString loggedIn = QStringLiteral("logged_in");
const QString queued = QStringLiteral("queued");

// Script runs (the probe, sending) may each block for up to a minute: they get
// the script pool, so a hung one never starves the database reads.
template<typename F>
auto onScriptPool(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    co_return co_await QtConcurrent::run(&Script::pool(), std::move(work));
}

// Apple-time nanoseconds of a moment, held within 64 bits: a far-off cursor
// from the service must not stop the loop.
qint64 clampedNanoseconds(const QDateTime &moment)
{
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1'000'000;
    const qint64 ms = moment.toMSecsSinceEpoch() - appleTime::referenceUnixSeconds * 1000;
    return std::clamp(ms, -limit, limit) * 1'000'000;
}

// How a step of the cycle ended. A coroutine cannot co_await inside a catch
// block, so each step runs through attempt() and is judged afterwards.
struct StepEnd
{
    std::exception_ptr error; // null: the step succeeded

    bool failed() const { return error != nullptr; }
    // The relay failure's case; nothing when the step succeeded or failed otherwise.
    std::optional<RelayFailure::Kind> kind() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const RelayFailure &f) {
            return f.kind;
        } catch (...) {
            return std::nullopt;
        }
    }
    bool retired() const { return kind() == RelayFailure::Kind::retired; }
};

QCoro::Task<StepEnd> attempt(QCoro::Task<void> step)
{
    try {
        co_await step;
    } catch (...) {
        co_return StepEnd{std::current_exception()};
    }
    co_return StepEnd{};
}

template<typename T>
QCoro::Task<StepEnd> attempt(QCoro::Task<T> step, std::optional<T> &result)
{
    try {
        result = co_await step;
    } catch (...) {
        co_return StepEnd{std::current_exception()};
    }
    co_return StepEnd{};
}

// How often each line was forgotten (unlinked). A loop remembers the count it
// was made under; once the line is forgotten after that, the loop's last cycle
// must not write its read position back: the next link starts afresh.
namespace forgetting {

QString key(const LineInfo &line)
{
    return line.accountId + u'.' + line.handle;
}

std::map<QString, quint64> &counts()
{
    static std::map<QString, quint64> forgotten; // the loops and their owner live on the main thread
    return forgotten;
}

quint64 count(const LineInfo &line)
{
    const auto it = counts().find(key(line));
    return it == counts().end() ? 0 : it->second;
}

} // namespace forgetting

} // namespace

struct RelayLoop::Impl
{
    Impl(LineInfo line, Report report, Stopped stopped, Environment environment)
        : line(std::move(line))
        , report(std::move(report))
        , stopped(std::move(stopped))
        , env(std::move(environment))
        , clock(env.clock ? env.clock : &Clock::standard())
        , forgottenAtStart(forgetting::count(this->line))
    {}
    // A task waiting between cycles learns at once that its loop is gone.
    ~Impl() { released.wake(); }

    const LineInfo line;
    const Report report;
    const Stopped stopped;
    const Environment env;
    Clock *const clock;
    const quint64 forgottenAtStart;

    bool taskRunning = false; // the long-running task exists and has not ended
    bool stopping = false;
    bool restart = false; // start() came while a finished task still ran: start again once it ends
    std::vector<std::function<void()>> endWaiters;
    RelayStatus status;
    std::map<QString, QDateTime> watching; // provider id -> when its report succeeded
    std::optional<QDateTime> signedInCheckedAt;
    std::unique_ptr<PowerAssertion::Hold> awake;
    bool notAllowed = false;
    bool offline = false;
    bool unreadable = false;
    bool serverTrouble = false;
    Wakeup released;

    static QCoro::Task<void> run(std::weak_ptr<Impl> weak);

    void savePosition(qint64 rowid) const
    {
        if (forgetting::count(line) == forgottenAtStart)
            RelayMark::save(line.accountId, line.handle, rowid);
    }

    void start(const std::shared_ptr<Impl> &self);
    void launch(const std::shared_ptr<Impl> &self);
    void ended(const std::shared_ptr<Impl> &self);
    void finish();
    std::optional<QString> problem() const;
    void publish();
    void retire();
    void onRetired();
    void reported(const RelayAPI::ReportBody &body);

    QCoro::Task<void> tick();
    QCoro::Task<void> sendReady(qint64 ready);
    QCoro::Task<void> reportRetrying(RelayAPI::ReportBody body);
    QCoro::Task<void> reportUnreported();
    QCoro::Task<void> replay(std::optional<QString> cursor);
    QCoro::Task<void> ingestSkippingBad(std::vector<RelayEvent> events);
    QCoro::Task<void> receipts();
};

RelayLoop::Environment RelayLoop::Environment::standard()
{
    Environment e;
    e.probe = [] { return Permissions::messagesProbe(); };
    e.send = [](const ClaimedSend &send) { return Sender::send(send); };
    return e;
}

RelayLoop::RelayLoop(LineInfo line, Report report, Stopped stopped, Environment environment)
    : d(std::make_shared<Impl>(std::move(line), std::move(report), std::move(stopped), std::move(environment)))
{}

RelayLoop::~RelayLoop() = default;

void RelayLoop::start()
{
    d->start(d);
}

void RelayLoop::finish()
{
    d->finish();
}

bool RelayLoop::alive() const
{
    return d->taskRunning;
}

void RelayLoop::whenEnded(std::function<void()> then)
{
    if (d->taskRunning)
        d->endWaiters.push_back(std::move(then));
    else
        then();
}

const RelayStatus &RelayLoop::status() const
{
    return d->status;
}

const LineInfo &RelayLoop::line() const
{
    return d->line;
}

const RelayLoop::Report &RelayLoop::report() const
{
    return d->report;
}

void RelayLoop::forget(const LineInfo &line)
{
    ++forgetting::counts()[forgetting::key(line)];
    RelayMark::clear(line.accountId, line.handle);
}

std::optional<QString> RelayLoop::problem() const
{
    return d->problem();
}

QCoro::Task<void> RelayLoop::tick()
{
    const std::shared_ptr<Impl> self = d; // the loop may be released while the cycle runs
    co_await self->tick();
}

void RelayLoop::Impl::start(const std::shared_ptr<Impl> &self)
{
    if (taskRunning) {
        // A finished task may still be in its last cycle; two tasks must never
        // replay and claim side by side, so the new one waits for it to end.
        if (stopping) {
            restart = true;
            status.running = true;
        }
        return;
    }
    launch(self);
}

void RelayLoop::Impl::launch(const std::shared_ptr<Impl> &self)
{
    stopping = false;
    restart = false;
    status.running = true;
    if (!awake)
        awake = PowerAssertion::standard().begin(activityReason);
    taskRunning = true;
    run(self); // runs on by itself; the task object is not kept
}

// The task has returned: the hold it kept ends with it, unless a start came meanwhile.
void RelayLoop::Impl::ended(const std::shared_ptr<Impl> &self)
{
    taskRunning = false;
    if (restart) {
        launch(self);
        return;
    }
    awake.reset();
    for (const auto &then : std::exchange(endWaiters, {}))
        then();
}

// The hold stays until the task ends: the cycle in progress may still be
// sending, or retrying a report for up to 26 s.
void RelayLoop::Impl::finish()
{
    stopping = true;
    restart = false;
    status.running = false;
}

QCoro::Task<void> RelayLoop::Impl::run(std::weak_ptr<Impl> weak)
{
    // The loop is held only while a cycle runs; a released loop ends the task.
    auto current = [&]() -> std::shared_ptr<Impl> {
        auto self = weak.lock();
        return self && !self->stopping ? self : nullptr;
    };
    for (bool going = true; going;) {
        if (auto self = current()) {
            try {
                co_await self->tick();
            } catch (...) {
                // A cycle never ends the loop; its steps report their own trouble.
            }
        } else {
            break;
        }
        for (int i = 0; i < waitsBetweenCycles; ++i) {
            auto self = current();
            if (!self) {
                going = false;
                break;
            }
            // The wait starts while the loop is held, then holds nothing: if
            // letting go ends the loop, its end cuts the wait short.
            QCoro::Task<bool> wait = self->clock->sleep(1s, &self->released);
            self.reset();
            co_await wait;
        }
    }
    if (auto self = weak.lock())
        self->ended(self);
}

std::optional<QString> RelayLoop::Impl::problem() const
{
    if (notAllowed)
        return QStringLiteral("Zib isn't allowed to control Messages. Turn it on in This Mac.");
    if (status.signedIn == false)
        return QStringLiteral("Messages isn't signed in on this Mac. Open Messages and sign in.");
    if (unreadable)
        return QStringLiteral("Zib can't read Messages on this Mac. Check Full Disk Access in This Mac.");
    if (offline)
        return QStringLiteral("Zib can't reach the internet. It keeps trying.");
    if (serverTrouble)
        return QStringLiteral("Zib's servers didn't take an update. It keeps trying.");
    return std::nullopt;
}

void RelayLoop::Impl::publish()
{
    status.problem = problem();
    if (report)
        report(status);
}

// The service took the line away. Its read position goes; what went out stays
// recorded: a later link may be handed the same send, and reports it.
void RelayLoop::Impl::retire()
{
    finish();
    forget(line);
    if (report)
        report(status);
    if (stopped)
        stopped(retiredSentence);
}

// A 401 that comes after the owner stopped the loop answers, most likely,
// the owner's own unlink: the service was not told, so nothing is forgotten
// here (the owner decides about the read position); the cycle just ends.
void RelayLoop::Impl::onRetired()
{
    if (stopping) {
        publish();
        return;
    }
    retire();
}

QCoro::Task<void> RelayLoop::Impl::tick()
{
    // 1. Messages, at most every 300 s: may it be controlled, and is it signed in?
    const QDateTime before = clock->now();
    if (!signedInCheckedAt || signedInCheckedAt->msecsTo(before) > std::chrono::milliseconds(probeInterval).count()) {
        const Permissions::ProbeResult probe = co_await onScriptPool(env.probe);
        signedInCheckedAt = clock->now();
        notAllowed = probe.state.kind == AutomationState::Kind::denied;
        status.signedIn = notAllowed ? std::nullopt : probe.signedIn;
    }

    // 2. Heartbeat.
    const QString word = !status.signedIn   ? QStringLiteral("error")
                         : *status.signedIn ? loggedIn
                                            : QStringLiteral("logged_out");
    RelayAPI::HeartbeatBody body{
        word,
        {{QStringLiteral("mac"), Host::standard().computerNameOrMac()}, {QStringLiteral("messages"), word}},
        Config::appVersion()};
    std::optional<HeartbeatAnswer> answer;
    if (const StepEnd beat = co_await attempt(RelayAPI::heartbeat(line.token, std::move(body)), answer);
        beat.failed()) {
        if (beat.retired()) {
            onRetired();
            co_return;
        }
        offline = true;
        publish();
        co_return;
    }
    offline = false;
    status.lastCheck = clock->now();
    status.lineOn = answer->channel_status == QLatin1String("active");

    // 3. Replay what the Messages database holds that the service has not seen.
    const StepEnd replayed = co_await attempt(replay(answer->inbound_cursor));
    if (replayed.retired()) {
        onRetired();
        co_return;
    }
    if (!replayed.failed()) {
        unreadable = false;
        serverTrouble = false;
    } else if (const auto kind = replayed.kind(); kind == RelayFailure::Kind::offline) {
        offline = true;
    } else if (kind == RelayFailure::Kind::unreadable) {
        unreadable = true;
    } else {
        serverTrouble = true; // refused, or a reply that did not decode
    }

    // 4. Outcomes earlier cycles could not report, before anything new is claimed.
    if (const StepEnd late = co_await attempt(reportUnreported()); late.retired()) {
        onRetired();
        co_return;
    } else if (late.failed()) {
        offline = true;
    }

    // 5. Send what is ready.
    if (word == loggedIn && !notAllowed && answer->ready && *answer->ready > 0) {
        const StepEnd sent = co_await attempt(sendReady(*answer->ready));
        if (sent.retired()) {
            onRetired();
            co_return;
        }
        if (sent.failed())
            offline = true;
    }

    // 6. Delivery receipts; any trouble but retirement waits for the next cycle.
    if (const StepEnd receipted = co_await attempt(receipts()); receipted.retired()) {
        onRetired();
        co_return;
    }

    publish();
}

QCoro::Task<void> RelayLoop::Impl::sendReady(qint64 ready)
{
    const qint64 rounds = std::min<qint64>(ready, maxClaimsPerCycle);
    for (qint64 round = 0; round < rounds; ++round) {
        if (stopping)
            co_return;
        const std::vector<ClaimedSend> sends = co_await RelayAPI::claim(line.token, 1);
        if (sends.empty())
            co_return;
        const ClaimedSend send = sends.front();

        // Handed out again (its lease ran out before the service took the
        // report, or the service refused it): tell it now, send nothing again.
        if (std::optional<RelayAPI::ReportBody> earlier = RelayOutcomes::sentBefore(send)) {
            co_await reportRetrying(std::move(*earlier));
            continue;
        }

        std::optional<QString> handBack;
        if (stopping) {
            handBack = QStringLiteral("sending was turned off on this Mac");
        } else if (const auto expiry = send.leaseExpiresAt ? RelayTime::parse(*send.leaseExpiresAt) : std::nullopt;
                   expiry && clock->now().msecsTo(*expiry) < std::chrono::milliseconds(shortestLease).count()) {
            handBack = QStringLiteral("lease too short to send");
        }
        if (handBack) {
            RelayAPI::ReportBody back{send.outboxId, send.leaseToken, queued, {}, handBack, std::nullopt};
            co_await reportRetrying(std::move(back));
            continue;
        }

        RelayOutcomes::sending(line, send, clock->now());
        const auto sender = env.send;
        auto work = [sender, send] { return sender(send); };
        const Sender::Delivery delivery = co_await onScriptPool(std::move(work));
        const Sender::Outcome &outcome = delivery.outcome;
        std::optional<QString> chatGuid;
        if (delivery.chatGuid && *delivery.chatGuid != send.chatGuid)
            chatGuid = delivery.chatGuid;
        RelayAPI::ReportBody report{send.outboxId, send.leaseToken, outcome.state,
                                    outcome.ids,   outcome.error,   chatGuid};
        co_await reportRetrying(std::move(report));

        if (outcome.notAllowed) {
            notAllowed = true;
            signedInCheckedAt.reset(); // ask Messages again next cycle
            co_return;
        }
    }
}

// Once the service has taken an outcome: a text that went out counts and is watched for its receipt.
void RelayLoop::Impl::reported(const RelayAPI::ReportBody &body)
{
    if (body.state == queued)
        return;
    ++status.sentToday;
    const QDateTime now = clock->now();
    for (const QString &id : body.providerIds)
        watching[id] = now;
}

QCoro::Task<void> RelayLoop::Impl::reportRetrying(RelayAPI::ReportBody body)
{
    co_await RelayOutcomes::reportRetrying(line, *clock, body);
    reported(body);
}

QCoro::Task<void> RelayLoop::Impl::reportUnreported()
{
    co_await RelayOutcomes::reportKept(line, [this](const RelayAPI::ReportBody &body) { reported(body); });
}

QCoro::Task<void> RelayLoop::Impl::replay(std::optional<QString> cursor)
{
    std::optional<qint64> position = RelayMark::load(line.accountId, line.handle);
    if (!position) {
        std::optional<QDateTime> from = cursor ? RelayTime::parse(*cursor) : std::nullopt;
        if (!from)
            from = clock->now();
        const qint64 before = clampedNanoseconds(from->addSecs(-startBefore.count()));
        auto work = [before] { return RelayDB::startRowid(before); };
        position = co_await offThread(std::move(work));
        if (!position)
            throw RelayFailure::unreadable();
        savePosition(*position);
    }

    for (int page = 0; page < maxPages; ++page) {
        const qint64 after = *position;
        auto work = [after] { return RelayDB::rows(after, pageSize); };
        const auto rows = co_await offThread(std::move(work));
        if (!rows)
            throw RelayFailure::unreadable();
        if (rows->empty())
            co_return;
        std::vector<RelayEvent> events;
        qint64 last = *position;
        for (const ChatRow &row : *rows) {
            if (auto event = RelayDB::event(row))
                events.push_back(std::move(*event));
            last = std::max(last, row.rowid);
        }
        co_await ingestSkippingBad(std::move(events));
        position = last;
        savePosition(last);

        if (rows->size() < size_t(pageSize)) {
            try {
                RelayAPI::IngestBody closing{{}, clock->now().addSecs(-cursorBehind.count())};
                co_await RelayAPI::ingest(line.token, std::move(closing));
            } catch (...) {
                // The cursor catches up with a later replay.
            }
            co_return;
        }
    }
}

QCoro::Task<void> RelayLoop::Impl::ingestSkippingBad(std::vector<RelayEvent> events)
{
    if (events.empty())
        co_return;
    try {
        RelayAPI::IngestBody body{events, std::nullopt};
        co_await RelayAPI::ingest(line.token, std::move(body));
        co_return;
    } catch (const RelayFailure &f) {
        if (f.kind != RelayFailure::Kind::refused || f.status != 400)
            throw;
    }
    // Refused with 400: some event in the batch is bad.
    if (events.size() == 1)
        co_return; // the one bad event is dropped
    const auto middle = events.begin() + qsizetype(events.size() / 2);
    std::vector<RelayEvent> first(events.begin(), middle), second(middle, events.end());
    co_await ingestSkippingBad(std::move(first));
    co_await ingestSkippingBad(std::move(second));
}

QCoro::Task<void> RelayLoop::Impl::receipts()
{
    const QDateTime now = clock->now();
    std::erase_if(watching, [&](const auto &entry) {
        return entry.second.msecsTo(now) >= std::chrono::milliseconds(receiptWindow).count();
    });
    if (watching.empty())
        co_return;
    QStringList guids;
    for (const auto &[guid, since] : watching)
        guids << guid;
    auto work = [guids] { return RelayDB::delivered(guids); };
    const QHash<QString, qint64> dates = co_await offThread(std::move(work));

    std::vector<RelayEvent> events;
    for (const QString &guid : guids) {
        const qint64 delivered = dates.value(guid, 0);
        if (delivered > 0)
            events.push_back(RelayEvent::delivered(guid, appleTime::moment(delivered)));
    }
    if (events.empty())
        co_return;
    co_await ingestSkippingBad(events);
    for (const RelayEvent &e : events)
        watching.erase(e.guid);
}
