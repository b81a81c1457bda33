#pragma once

// Everything the agent loop does to the world outside its own run passes
// through one io: the service's step and CRM calls, opening and reading the
// agent's applications, acting on their windows, and waiting for the user.
// The loop holds the io for the whole run; every operation runs on the main
// thread, and the suspending ones suspend only the loop.

#include "agent/ScreenApps.h"
#include "agent/ScreenRun.h"
#include "agent/StepProtocol.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

// The outcome of an action on a window: whether it took, and one sentence.
struct ActResult
{
    bool ok = false;
    QString result;

    bool operator==(const ActResult &) const = default;
};

class ScreenIO
{
public:
    virtual ~ScreenIO() = default;

    // Set by the user's Stop; the loop ends at its next check.
    virtual bool stopped() const = 0;

    // Opens an application address ("app:" and a name) or a web address; fails
    // with a sentence for the user (a ZibError, or the platform's error).
    virtual QCoro::Task<ScreenApps::Opened> open(QString address) = 0;
    // What the app's window shows; nothing when it cannot be told.
    virtual QCoro::Task<std::optional<ScreenPage>> snapshot(AgentApp app) = 0;
    // Never fails: a failed call comes back as a reply whose error says why.
    virtual QCoro::Task<StepReply> step(StepRequest request) = 0;
    // Carries out "click", "type", "select" and "scroll".
    virtual QCoro::Task<ActResult> act(AgentApp app, ScreenAction action) = 0;
    // Never fails.
    virtual QCoro::Task<CrmReply> crm(ScreenAction action) = 0;
    // Until the user answers; nothing when the run was stopped.
    virtual QCoro::Task<std::optional<ScreenReply>> wait(ScreenRun::Pending pending) = 0;

    // What the last reading of the app's window knew of element `ref`.
    virtual std::optional<ElementInfo> inspect(const AgentApp &app, qint64 ref) const = 0;
    // Whether the last reading of the app's window named a secret anywhere.
    virtual bool namesSecret(const AgentApp &) const { return false; }
    // Publishes a copy of the run to whoever shows it.
    virtual void publish(const ScreenRun &run) = 0;
    // The title of the app's window (empty when it has none or no window);
    // nothing when the app's process no longer runs.
    virtual std::optional<QString> liveTitle(const AgentApp &app) = 0;

    virtual QString timeZone() const = 0; // an IANA time-zone name
    virtual QDateTime now() const = 0;
};
