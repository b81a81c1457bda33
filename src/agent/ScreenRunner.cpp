#include "agent/ScreenRunner.h"

#include "agent/Cut.h"
#include "agent/ScreenGate.h"
#include "agent/ScreenPolicy.h"
#include "agent/ScreenReader.h"
#include "base/Failure.h"
#include "base/Text.h"

namespace ScreenRunner {

namespace {

QString quoted(const QString &s)
{
    return u'"' + s + u'"';
}

// The state of one run, private to one call of run().
class Runner
{
public:
    Runner(QString goal, std::shared_ptr<ScreenIO> io)
        : m_run(ScreenRun::started(goal))
        , m_io(std::move(io))
    {}

    QCoro::Task<ScreenRun> go();

private:
    std::optional<AgentApp> currentApp() const { return app(m_run, m_run.current); }

    // Drops the app from the run; the current app moves to the first one left.
    void forget(const std::function<bool(const AgentApp &)> &gone)
    {
        const std::optional<AgentApp> current = currentApp();
        m_run.apps.removeIf(gone);
        if (current && gone(*current))
            m_run.current = m_run.apps.isEmpty() ? std::nullopt : std::optional<int>(m_run.apps.first().tab);
    }

    void log(const ScreenAction &action, const QString &result, bool ok)
    {
        const QString described = action.described();
        m_run.steps.append(
            ScreenRun::Step::logged(int(m_run.steps.size()), action.say.value_or(QString()), described, result, ok));
        m_history.append(StepRequest::Done::of(described, result));
        m_io->publish(m_run);
    }

    QCoro::Task<StepRequest> request(qint64 step);
    ScreenRun end();
    ScreenRun fail(const std::optional<QString> &error);

    QCoro::Task<void> ask(ScreenAction action);
    QCoro::Task<void> open(ScreenAction action);
    QCoro::Task<void> onElement(ScreenAction action);
    QCoro::Task<std::optional<ScreenReply>> waitFor(ScreenRun::Status status, ScreenRun::Pending pending);

    ScreenRun m_run;
    std::shared_ptr<ScreenIO> m_io;
    QList<StepRequest::Done> m_history;
    int m_nextTab = 0;
};

QCoro::Task<ScreenRun> Runner::go()
{
    m_io->publish(m_run);
    for (qint64 step = 1;; ++step) {
        if (m_io->stopped() || step > maxSteps)
            co_return end();

        StepRequest next = co_await request(step);
        const StepReply reply = co_await m_io->step(std::move(next));

        if (m_io->stopped())
            co_return end();
        if (!reply.action || reply.error)
            co_return fail(reply.error);
        const ScreenAction &action = *reply.action;
        if (reply.refused) {
            log(action, QStringLiteral("Refused: ") + *reply.refused, false);
            continue;
        }
        if (const auto reason = ScreenPolicy::refuse(action, m_run.apps, m_run.current)) {
            log(action, QStringLiteral("Refused: ") + *reason, false);
            continue;
        }

        const QString &kind = action.kind;
        if (kind == u"done") {
            m_run.status = ScreenRun::Status::done;
            const bool said = action.summary && outside::shows(*action.summary);
            m_run.summary = agent::cut(said ? *action.summary : QStringLiteral("Done."), summaryLimit);
            log(action, m_run.summary, true);
            co_return m_run;
        }
        if (kind == u"ask") {
            co_await ask(action);
        } else if (kind == u"open" || kind == u"navigate") {
            co_await open(action);
        } else if (kind == u"switch") {
            m_run.current = int(*action.tab);
            log(action, QStringLiteral("Now on app %1.").arg(*action.tab), true);
        } else if (kind == u"close") {
            const qint64 tab = *action.tab;
            forget([tab](const AgentApp &a) { return a.tab == tab; });
            log(action, QStringLiteral("Stopped working in app %1. It is still open.").arg(tab), true);
        } else if (kind == u"scroll") {
            const AgentApp app = *currentApp();
            const ActResult done = co_await m_io->act(app, action);
            log(action, done.result, done.ok);
        } else if (kind == u"click" || kind == u"type" || kind == u"select") {
            co_await onElement(action);
        } else if (kind == u"crm_find" || kind == u"crm_note" || kind == u"crm_task" || kind == u"crm_lead") {
            const CrmReply crm = co_await m_io->crm(action);
            log(action, crm.result.value_or(crm.error.value_or(QStringLiteral("The CRM did not answer."))),
                crm.ok.value_or(false));
        } else {
            log(action, QStringLiteral("Refused: Zib Agent can't ") + quoted(kind) + u'.', false);
        }
    }
}

QCoro::Task<StepRequest> Runner::request(qint64 step)
{
    // Apps whose process has ended leave the run before the service hears of them.
    QList<StepRequest::TabInfo> tabs;
    const QList<AgentApp> apps = m_run.apps;
    for (const AgentApp &a : apps) {
        if (const std::optional<QString> title = m_io->liveTitle(a))
            tabs.append(StepRequest::TabInfo::of(a.tab, a.name, *title));
        else
            forget([&a](const AgentApp &other) { return other == a; });
    }

    std::optional<ScreenPage> page;
    bool namesSecret = false;
    if (const std::optional<AgentApp> current = currentApp()) {
        if (const auto reason = ScreenPolicy::checkApp(current->name)) {
            page = ScreenPage{current->tab,
                              QStringLiteral("app:") + current->name,
                              current->name,
                              QStringLiteral("(This app is on the refused list and was not read: ") + *reason + u')',
                              {}};
        } else {
            page = co_await m_io->snapshot(*current);
            if (page)
                page->tab = current->tab;
            namesSecret = m_io->namesSecret(*current);
        }
    }

    // Everything the request carries from this machine passes the one gate here.
    co_return ScreenGate::outgoing(
        StepRequest{m_run.goal, step, tabs, page, m_history, m_io->timeZone(), StepRequest::timestamp(m_io->now())},
        namesSecret);
}

ScreenRun Runner::end()
{
    m_run.pending.reset();
    if (m_io->stopped()) {
        m_run.status = ScreenRun::Status::stopped;
        m_run.summary = QStringLiteral("Stopped. Nothing else will run.");
    } else {
        m_run.status = ScreenRun::Status::done;
        m_run.summary =
            QStringLiteral("Stopped after %1 steps without finishing. Check the apps it opened.").arg(maxSteps);
    }
    m_io->publish(m_run);
    return m_run;
}

ScreenRun Runner::fail(const std::optional<QString> &error)
{
    m_run.status = ScreenRun::Status::error;
    // The service's sentence, when a person could read it.
    m_run.error = text::sentenceOr(error, QStringLiteral("Zib could not be reached."));
    m_io->publish(m_run);
    return m_run;
}

QCoro::Task<std::optional<ScreenReply>> Runner::waitFor(ScreenRun::Status status, ScreenRun::Pending pending)
{
    m_run.status = status;
    m_run.pending = pending;
    m_io->publish(m_run);
    std::optional<ScreenReply> reply = co_await m_io->wait(std::move(pending));
    // Back to running without a publication of its own: the next one carries it.
    m_run.status = ScreenRun::Status::running;
    m_run.pending.reset();
    co_return reply;
}

QCoro::Task<void> Runner::ask(ScreenAction action)
{
    ScreenRun::Pending question{ScreenRun::Pending::Kind::ask, action.question.value_or(QString()), QString()};
    const std::optional<ScreenReply> reply = co_await waitFor(ScreenRun::Status::asking, std::move(question));
    if (m_io->stopped() || !reply)
        co_return;
    const QString answer =
        reply->answer.isEmpty() ? QStringLiteral("(no answer)") : agent::cut(reply->answer, answerLimit);
    log(action, QStringLiteral("The seller answered: ") + answer, true);
}

QCoro::Task<void> Runner::open(ScreenAction action)
{
    ScreenApps::Opened opened;
    QString address = action.url.value_or(QString());
    try {
        opened = co_await m_io->open(std::move(address));
    } catch (...) {
        log(action, QStringLiteral("That did not open: ") + describe(std::current_exception()), false);
        co_return;
    }
    for (const AgentApp &a : std::as_const(m_run.apps)) {
        if (a.pid == opened.pid) {
            m_run.current = a.tab;
            log(action, QStringLiteral("Opened in %1, app %2.").arg(opened.name).arg(a.tab), true);
            co_return;
        }
    }
    const int tab = m_nextTab++;
    m_run.apps.append(AgentApp{tab, opened.pid, opened.name});
    m_run.current = tab;
    log(action, QStringLiteral("Opened %1 as app %2.").arg(opened.name).arg(tab), true);
}

QCoro::Task<void> Runner::onElement(ScreenAction action)
{
    const AgentApp app = *currentApp();
    const qint64 ref = action.ref.value_or(0);
    const std::optional<ElementInfo> info = m_io->inspect(app, ref);
    if (!info) {
        log(action, QStringLiteral("There is no element [%1] in this window now.").arg(ref), false);
        co_return;
    }
    if (action.kind != u"click") {
        if (ScreenReader::sensitiveField(*info)) {
            log(action, QStringLiteral("Refused: Zib Agent never fills password, card or code fields."), false);
            co_return;
        }
    }

    const std::optional<QString> approval = ScreenPolicy::approval(action, info);
    if (!approval) {
        const ActResult done = co_await m_io->act(app, action);
        log(action, done.result, done.ok);
        co_return;
    }

    const QString detail = action.kind == u"type"
                               ? agent::shown(action.text.value_or(QString()), ScreenRun::Pending::detailField)
                               : QString();
    ScreenRun::Pending ok{ScreenRun::Pending::Kind::approve, *approval, detail};
    const std::optional<ScreenReply> reply = co_await waitFor(ScreenRun::Status::waiting, std::move(ok));
    if (m_io->stopped())
        co_return;
    if (reply && reply->approve) {
        const ActResult done = co_await m_io->act(app, action);
        log(action, done.result + QStringLiteral(" (approved by the seller)"), done.ok);
        co_return;
    }
    log(action, QStringLiteral("The seller skipped this. Do not try it again; carry on or finish."), false);
}

} // namespace

QCoro::Task<ScreenRun> run(QString goal, std::shared_ptr<ScreenIO> io)
{
    Runner runner(std::move(goal), std::move(io));
    co_return co_await runner.go();
}

} // namespace ScreenRunner
