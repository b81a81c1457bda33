#include "agent/MacScreenIO.h"

#include "agent/AX.h"
#include "agent/ScreenGate.h"
#include "agent/ScreenApps.h"
#include "agent/ScreenPolicy.h"
#include "agent/ScreenReader.h"
#include "base/Clock.h"
#include "base/Text.h"
#include "platform/Processes.h"

#include <QTimeZone>

namespace {

QString quoted(const QString &s)
{
    return u'"' + s + u'"';
}

QString address(const AgentApp &app)
{
    return QStringLiteral("app:") + app.name;
}

} // namespace

struct MacScreenIO::Held
{
    std::coroutine_handle<> handle;
    std::optional<ScreenReply> reply;
};

MacScreenIO::MacScreenIO(Post post, Emit emit)
    : m_post(std::move(post))
    , m_emit(std::move(emit))
{}

void MacScreenIO::answer(std::optional<ScreenReply> reply)
{
    const std::shared_ptr<Held> held = std::exchange(m_reply, nullptr);
    if (!held || !held->handle)
        return;
    held->reply = std::move(reply);
    // The loop runs on from here to its next suspension; this object may be gone after.
    held->handle.resume();
}

QCoro::Task<std::optional<ScreenReply>> MacScreenIO::wait(ScreenRun::Pending)
{
    if (m_stopped)
        co_return std::nullopt;
    // Suspends the loop until answer() hands it the user's reply. The awaiter
    // holds a plain pointer: this frame keeps the shared state alive.
    struct Awaiter
    {
        Held *held;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { held->handle = h; }
        std::optional<ScreenReply> await_resume() { return std::move(held->reply); }
    };
    const auto held = std::make_shared<Held>();
    m_reply = held;
    std::optional<ScreenReply> reply = co_await Awaiter{held.get()};
    co_return reply;
}

QCoro::Task<ScreenApps::Opened> MacScreenIO::open(QString address)
{
    co_return co_await ScreenApps::open(std::move(address));
}

QCoro::Task<std::optional<ScreenPage>> MacScreenIO::snapshot(AgentApp app)
{
    const UINodePtr window = AX::window(app.pid);
    if (!window) {
        co_return ScreenPage{
            app.tab, address(app), app.name, u'(' + app.name + QStringLiteral(" has no window open.)"), {}};
    }
    ScreenReader::Result reading = ScreenReader::read(window);
    const QString title = window->title();
    if (reading.url) {
        if (const auto reason = ScreenPolicy::checkURL(*reading.url)) {
            // Nothing of a refused page leaves the machine, and none of its elements can be acted on.
            m_refs[app.pid].clear();
            m_infos[app.pid].clear();
            m_names[app.pid].clear();
            m_sources[app.pid].clear();
            m_secret[app.pid] = false;
            co_return ScreenPage{app.tab,
                                 address(app),
                                 title,
                                 QStringLiteral("(This page is on the refused list and was not read: ") + *reason +
                                     u')',
                                 {}};
        }
    }
    m_refs[app.pid] = std::move(reading.refs);
    m_infos[app.pid] = std::move(reading.infos);
    m_names[app.pid] = std::move(reading.names);
    m_sources[app.pid] = std::move(reading.sources);
    // An address that names a secret is not sent either.
    const bool named = reading.url && !ScreenGate::withholdsAddress(*reading.url);
    m_secret[app.pid] = reading.namesSecret || (reading.url && !named);
    QString text = named ? QStringLiteral("Web page: ") + *reading.url + u'\n' + reading.text : reading.text;
    co_return ScreenPage{app.tab, address(app), title.isEmpty() ? app.name : title,
                         text::leftGraphemes(text, ScreenReader::textLimit), std::move(reading.elements)};
}

StepReply MacScreenIO::stepReply(int status, const QByteArray &body)
{
    StepReply reply = StepReply::decode(body).value_or(StepReply{});
    if (status == 401)
        return StepReply{{}, {}, QStringLiteral("Your sign in ran out. Sign in again.")};
    if (status < 200 || status > 299) {
        return StepReply{
            {}, {}, reply.error.value_or(QStringLiteral("Zib answered %1. Try again in a minute.").arg(status))};
    }
    return reply;
}

QCoro::Task<StepReply> MacScreenIO::step(StepRequest request)
{
    QByteArray bytes = request.encode();
    QString path = QStringLiteral("step");
    const std::pair<int, QByteArray> answer = co_await m_post(std::move(path), std::move(bytes));
    co_return stepReply(answer.first, answer.second);
}

CrmReply MacScreenIO::crmReply(int status, const QByteArray &body)
{
    const std::optional<CrmReply> reply = CrmReply::decode(body);
    if (reply && reply->result)
        return *reply;
    const QString standard = QStringLiteral("The CRM answered %1.").arg(status);
    if (reply && reply->error)
        return CrmReply{false, text::sentenceOr(reply->error, standard), {}};
    return CrmReply{false, standard, {}};
}

QCoro::Task<CrmReply> MacScreenIO::crm(ScreenAction action)
{
    QByteArray bytes = action.crmBody();
    QString path = QStringLiteral("crm");
    const std::pair<int, QByteArray> answer = co_await m_post(std::move(path), std::move(bytes));
    co_return crmReply(answer.first, answer.second);
}

QCoro::Task<ActResult> MacScreenIO::act(AgentApp app, ScreenAction action)
{
    const QString &kind = action.kind;
    if (kind == u"scroll") {
        const UINodePtr window = AX::window(app.pid);
        if (!window)
            co_return ActResult{false, app.name + QStringLiteral(" has no window open.")};
        if (!AXActor::scroll(window, action.direction != QStringLiteral("up")))
            co_return ActResult{false, QStringLiteral("This window doesn't scroll.")};
        co_return ActResult{true,
                            QStringLiteral("Scrolled %1.").arg(action.direction.value_or(QStringLiteral("down")))};
    }

    const qint64 ref = action.ref.value_or(0);
    const QList<UINodePtr> refs = m_refs.value(app.pid);
    const QString missing = QStringLiteral("There is no element [%1] in this window now.").arg(ref);
    if (ref < 1 || ref > refs.size())
        co_return ActResult{false, missing};
    const UINodePtr element = refs.at(ref - 1);
    // The window may have moved on since it was read (another page, a closed
    // menu): what no longer shows is not there to act on.
    if ((kind == u"click" || kind == u"type" || kind == u"select") && !element->showing())
        co_return ActResult{false, missing};
    // The rules judged the element as it was read; one renamed since then
    // ("Next" become "Place order", a field relabelled "Card number") may
    // now be something they would refuse or ask about, so it is left alone.
    const auto names = m_names.constFind(app.pid);
    if ((kind == u"click" || kind == u"type" || kind == u"select") && names != m_names.cend() &&
        ref <= names->size() &&
        ScreenReader::names(*element) + ScreenReader::shownBy(m_sources.value(app.pid).value(ref - 1)) !=
            names->at(ref - 1))
        co_return ActResult{false, QStringLiteral("Element [%1] changed after the window was read; nothing was done "
                                                  "to it.")
                                       .arg(ref)};
    const auto infos = m_infos.constFind(app.pid);
    // The result goes back to the service: a label that names a secret is not repeated.
    QString name = QStringLiteral("it");
    if (infos != m_infos.cend() && ref <= infos->size() && !ScreenGate::withholds(infos->at(ref - 1).label))
        name = infos->at(ref - 1).label;
    // In a window that names a secret, a label may be the secret itself (a copy button showing the code).
    if (m_secret.value(app.pid))
        name = ScreenGate::masked(name);

    bool ok = false;
    QString done;
    std::optional<QString> failed; // a failure with a sentence of its own
    if (kind == u"click") {
        ok = element->press();
        done = QStringLiteral("Clicked ") + quoted(name) + u'.';
    } else if (kind == u"type") {
        const bool submit = action.submit.value_or(false);
        const AXActor::Typed typed = AXActor::type(element, action.text.value_or(QString()), submit, app.pid);
        ok = typed == AXActor::Typed::typed;
        done = QStringLiteral("Typed into ") + quoted(name) +
               (submit ? QStringLiteral(" and pressed Return.") : QStringLiteral("."));
        if (typed == AXActor::Typed::keyRefused)
            failed = QStringLiteral("Typed into ") + quoted(name) + QStringLiteral(", but ") + app.name +
                     QStringLiteral(" didn't take the Return key.");
    } else if (kind == u"select") {
        const QString value = action.value.value_or(QString());
        ok = co_await AXActor::select(element, value);
        done = QStringLiteral("Picked ") + quoted(value) + QStringLiteral(" in ") + quoted(name) + u'.';
    } else {
        co_return ActResult{false, QStringLiteral("Zib Agent can't ") + quoted(kind) + QStringLiteral(" here.")};
    }
    co_await Clock::standard().sleep(actionPause);
    if (failed)
        co_return ActResult{false, *failed};
    if (!ok)
        co_return ActResult{false, app.name + QStringLiteral(" didn't take that on ") + quoted(name) + u'.'};
    co_return ActResult{true, done};
}

std::optional<ElementInfo> MacScreenIO::inspect(const AgentApp &app, qint64 ref) const
{
    const auto infos = m_infos.constFind(app.pid);
    if (infos == m_infos.cend() || ref < 1 || ref > infos->size())
        return std::nullopt;
    return infos->at(ref - 1);
}

void MacScreenIO::publish(const ScreenRun &run)
{
    m_emit(run);
}

std::optional<QString> MacScreenIO::liveTitle(const AgentApp &app)
{
    if (!running(app.pid))
        return std::nullopt;
    const UINodePtr window = AX::window(app.pid);
    return window ? window->title() : QString();
}

bool MacScreenIO::running(qint32 pid) const
{
    return Processes::running(pid);
}

QString MacScreenIO::timeZone() const
{
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

QDateTime MacScreenIO::now() const
{
    return Clock::standard().now();
}
