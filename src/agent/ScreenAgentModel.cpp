#include "agent/ScreenAgentModel.h"

#include "account/Config.h"
#include "account/Service.h"
#include "agent/AX.h"
#include "agent/ScreenRunner.h"
#include "base/Text.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

ScreenAgentModel::ScreenAgentModel(QObject *parent)
    : QObject(parent)
    , session([]() -> QCoro::Task<std::optional<Session>> { co_return std::nullopt; })
    , renew([]() -> QCoro::Task<std::optional<Session>> { co_return std::nullopt; })
    , accountId([] { return QString(); })
    , m_trusted(AX::trusted())
{}

ScreenAgentModel::~ScreenAgentModel()
{
    m_closing = true;
    stop();
    m_leaving.wake();
}

void ScreenAgentModel::setGoal(const QString &goal)
{
    if (goal == m_goal)
        return;
    m_goal = goal;
    Q_EMIT goalChanged();
}

void ScreenAgentModel::setRun(const std::optional<ScreenRun> &run)
{
    if (run == m_run)
        return;
    m_run = run;
    Q_EMIT runChanged();
}

void ScreenAgentModel::setAnswer(const QString &answer)
{
    if (answer == m_answer)
        return;
    m_answer = answer;
    Q_EMIT answerChanged();
}

void ScreenAgentModel::setTrusted(bool trusted)
{
    if (trusted == m_trusted)
        return;
    m_trusted = trusted;
    Q_EMIT trustedChanged();
}

void ScreenAgentModel::setNote(const std::optional<QString> &note)
{
    if (note == m_note)
        return;
    m_note = note;
    Q_EMIT noteChanged();
}

void ScreenAgentModel::start()
{
    const QString goal = m_goal.trimmed();
    if (busy())
        return;
    if (text::graphemeCount(goal) < 2) {
        setNote(shortGoalNote);
        return;
    }
    setTrusted(AX::trusted());
    if (!m_trusted) {
        setNote(untrustedNote);
        return;
    }
    setNote(std::nullopt);

    // The io's closures hold the model weakly: a run never keeps it alive.
    const QPointer<ScreenAgentModel> self(this);
    m_io = std::make_shared<MacScreenIO>(
        [self](QString path, QByteArray body) -> QCoro::Task<Answer> {
            if (!self || self->m_closing)
                co_return Answer{0, QByteArray()};
            co_return co_await self->post(std::move(path), std::move(body));
        },
        [self](const ScreenRun &run) {
            if (self && !self->m_closing)
                self->setRun(run);
        });
    // The task runs on by itself; what it returns was already published.
    ScreenRunner::run(goal, m_io);
}

void ScreenAgentModel::sendAnswer()
{
    if (m_io)
        m_io->answer(ScreenReply{false, m_answer.trimmed()});
    setAnswer(QString());
}

void ScreenAgentModel::stop()
{
    if (!m_io)
        return;
    m_io->setStopped(true);
    m_io->answer(std::nullopt);
}

void ScreenAgentModel::approve()
{
    if (m_io)
        m_io->answer(ScreenReply{true, QString()});
}

void ScreenAgentModel::skip()
{
    if (m_io)
        m_io->answer(ScreenReply{false, QString()});
}

QCoro::Task<ScreenAgentModel::Answer> ScreenAgentModel::post(QString path, QByteArray body)
{
    // withRenewal reports by throwing; the agent's calls report by status, so
    // each attempt's answer is kept here and a refusal maps back to it.
    std::vector<Answer> attempts;
    const auto attempt = [this, path, body, &attempts](Session s) -> QCoro::Task<Answer> {
        attempts.push_back(co_await request(path, body, s.accessToken));
        if (attempts.back().first == 401)
            throw ZibError(QString(), 401);
        co_return attempts.back();
    };
    std::function<QCoro::Task<Answer>(Session)> call = attempt;
    try {
        co_return co_await withRenewal<Answer>(session, renew, std::move(call));
    } catch (const ZibError &) {
        // No session: nothing was asked. A renewal that gave nothing new leaves the
        // first refusal; a second 401 is given as it came.
        co_return attempts.empty() ? Answer{401, QByteArray()} : attempts.back();
    }
}

QCoro::Task<ScreenAgentModel::Answer> ScreenAgentModel::request(QString path, QByteArray body, QString accessToken)
{
    http::Request req = Service::request("POST", Service::agentPrefix + path, Service::longTimeout, accessToken);
    req.setJsonBody(std::move(body));
    req.cancel = &m_leaving;
    QByteArray account = accountId().toUtf8();
    if (account.isNull())
        account = QByteArray("", 0); // an empty account id is still sent, as an empty header
    req.setHeader("X-Zib-Account", account);
    req.setHeader("X-Client-Info", "ZibForMac/" + Config::appVersion().toUtf8());
    try {
        const http::Reply reply = co_await http::send(std::move(req));
        co_return Answer{reply.status, reply.body};
    } catch (const http::TransportError &) {
        co_return Answer{0, offlineBody};
    }
}

QVariant ScreenAgentModel::runValue() const
{
    if (!m_run)
        return QVariant();
    const ScreenRun &r = *m_run;
    QVariantList steps;
    for (const ScreenRun::Step &s : r.steps) {
        steps.append(QVariantMap{{QStringLiteral("id"), s.id},
                                 {QStringLiteral("say"), s.say},
                                 {QStringLiteral("action"), s.action},
                                 {QStringLiteral("result"), s.result},
                                 {QStringLiteral("ok"), s.ok}});
    }
    QVariantList apps;
    for (const AgentApp &a : r.apps) {
        apps.append(QVariantMap{
            {QStringLiteral("tab"), a.tab}, {QStringLiteral("pid"), a.pid}, {QStringLiteral("name"), a.name}});
    }
    QVariant pending;
    if (r.pending) {
        const bool approve = r.pending->kind == ScreenRun::Pending::Kind::approve;
        pending = QVariantMap{{QStringLiteral("kind"), approve ? QStringLiteral("approve") : QStringLiteral("ask")},
                              {QStringLiteral("text"), r.pending->text},
                              {QStringLiteral("detail"), r.pending->detail}};
    }
    return QVariantMap{
        {QStringLiteral("goal"), r.goal},
        {QStringLiteral("status"), ScreenRun::rawValue(r.status)},
        {QStringLiteral("steps"), steps},
        {QStringLiteral("apps"), apps},
        {QStringLiteral("current"), r.current ? QVariant(*r.current) : QVariant()},
        {QStringLiteral("pending"), pending},
        {QStringLiteral("summary"), r.summary},
        {QStringLiteral("error"), r.error},
    };
}
