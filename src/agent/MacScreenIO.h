#pragma once

// The io of one agent run on this machine: the service's step and CRM calls
// through the closure its page model gives, the windows of the agent's
// applications through the accessibility interface, and the user's replies
// from the agent page. Made fresh for every run; lives on the main thread.

#include "agent/ScreenIO.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

#include "platform/UINode.h"

class MacScreenIO : public ScreenIO
{
public:
    // Performs a service call: (path under the agent's API, JSON body) to (status, body).
    using Post = std::function<QCoro::Task<std::pair<int, QByteArray>>(QString path, QByteArray body)>;
    // Publishes a copy of the run.
    using Emit = std::function<void(const ScreenRun &)>;

    static constexpr std::chrono::milliseconds actionPause{700}; // lets the app settle before the next reading

    MacScreenIO(Post post, Emit emit);
    MacScreenIO(const MacScreenIO &) = delete;
    MacScreenIO &operator=(const MacScreenIO &) = delete;

    // The page's Stop sets this and then calls answer() with nothing.
    void setStopped(bool on) { m_stopped = on; }
    // Ends the wait the loop holds, with this reply (nothing for Stop); does
    // nothing when no wait is held.
    void answer(std::optional<ScreenReply> reply);

    bool stopped() const override { return m_stopped; }
    QCoro::Task<ScreenApps::Opened> open(QString address) override;
    QCoro::Task<std::optional<ScreenPage>> snapshot(AgentApp app) override;
    QCoro::Task<StepReply> step(StepRequest request) override;
    QCoro::Task<ActResult> act(AgentApp app, ScreenAction action) override;
    QCoro::Task<CrmReply> crm(ScreenAction action) override;
    QCoro::Task<std::optional<ScreenReply>> wait(ScreenRun::Pending pending) override;
    std::optional<ElementInfo> inspect(const AgentApp &app, qint64 ref) const override;
    bool namesSecret(const AgentApp &app) const override { return m_secret.value(app.pid); }
    void publish(const ScreenRun &run) override;
    std::optional<QString> liveTitle(const AgentApp &app) override;
    QString timeZone() const override;
    QDateTime now() const override;

    // What a step or CRM call's reply means, whatever carried it.
    static StepReply stepReply(int status, const QByteArray &body);
    static CrmReply crmReply(int status, const QByteArray &body);

protected:
    // Whether the app's process still runs.
    virtual bool running(qint32 pid) const;

private:
    struct Held; // the loop's suspended wait

    bool m_stopped = false;
    // Per process, the nodes and facts of the last reading's numbered elements:
    // entry i is element i + 1.
    QHash<qint32, QList<UINodePtr>> m_refs;
    QHash<qint32, QList<ElementInfo>> m_infos;
    QHash<qint32, QList<QStringList>> m_names; // what each element's node was called at the reading
    QHash<qint32, QList<QList<UINodePtr>>> m_sources; // the captions and texts inside each element
    QHash<qint32, bool> m_secret;             // the last reading named a secret
    std::shared_ptr<Held> m_reply;
    Post m_post;
    Emit m_emit;
};
