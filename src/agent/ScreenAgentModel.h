#pragma once

// The state behind the agent page: the goal the user types, the run as the
// agent loop publishes it, the answer to the run's question, whether this
// application may use the accessibility interface, and a note when a run
// cannot start. It starts runs, passes the user's replies on, and makes every
// service call of the agent under the user's session, renewed once on a 401.
// It knows nothing of the application's state object: the session, a forced
// renewal and the account id reach it through provider functions.

#include "account/Renewal.h"
#include "base/Clock.h"
#include "agent/MacScreenIO.h"
#include "agent/ScreenRun.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ScreenAgentModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString goal READ goal WRITE setGoal NOTIFY goalChanged)
    // The run as a map for views: "goal", "status" (its text), "steps" (maps of "id", "say",
    // "action", "result", "ok"), "apps" ("tab", "pid", "name"), "current", "pending" ("kind",
    // "text", "detail"), "summary", "error"; an invalid value before the first run.
    Q_PROPERTY(QVariant run READ runValue NOTIFY runChanged)
    Q_PROPERTY(QString answer READ answer WRITE setAnswer NOTIFY answerChanged)
    Q_PROPERTY(bool trusted READ trusted WRITE setTrusted NOTIFY trustedChanged)
    Q_PROPERTY(QString note READ noteText NOTIFY noteChanged) // empty when there is none
    Q_PROPERTY(bool busy READ busy NOTIFY runChanged)

public:
    using AccountIdProvider = std::function<QString()>;
    using Answer = std::pair<int, QByteArray>; // status (0: no reply) and body

    inline static const QString shortGoalNote = QStringLiteral("Say what Zib should do.");
    inline static const QString untrustedNote =
        QStringLiteral("Turn on Accessibility for Zib first, so it can use your apps.");
    inline static const QByteArray offlineBody =
        QByteArrayLiteral("{\"error\":\"Zib couldn't reach the internet. Check your connection.\"}");

    explicit ScreenAgentModel(QObject *parent = nullptr);
    // Stops the run and aborts its service call in flight, so that neither a
    // wait for the user nor a reply outlives the page and the run can finish.
    ~ScreenAgentModel() override;

    // Set once by the application's state object; until then there is no
    // session, no renewal and an empty account id.
    SessionProvider session;
    SessionProvider renew;
    AccountIdProvider accountId;

    QString goal() const { return m_goal; }
    void setGoal(const QString &goal);
    const std::optional<ScreenRun> &run() const { return m_run; }
    void setRun(const std::optional<ScreenRun> &run);
    QString answer() const { return m_answer; }
    void setAnswer(const QString &answer);
    bool trusted() const { return m_trusted; }
    void setTrusted(bool trusted);
    const std::optional<QString> &note() const { return m_note; }
    bool busy() const { return m_run && m_run->busy(); }
    // The io of the current or last run; null before the first.
    const std::shared_ptr<MacScreenIO> &io() const { return m_io; }

    // Starts a run for the trimmed goal, or sets the note saying why not.
    Q_INVOKABLE void start();
    // Hands the trimmed answer to the waiting run, and clears it.
    Q_INVOKABLE void sendAnswer();
    // The page's buttons: Stop ends the run at its next check; Approve and
    // Skip answer a pending approval.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void approve();
    Q_INVOKABLE void skip();

    // POST to the agent's API path ("step", "crm") with the session; a 401 is
    // tried once more after a forced renewal that gives a new token. Never
    // fails: no session gives (401, empty); no reply gives (0, offlineBody).
    QCoro::Task<Answer> post(QString path, QByteArray body);

Q_SIGNALS:
    void goalChanged();
    void runChanged();
    void answerChanged();
    void trustedChanged();
    void noteChanged();

private:
    QVariant runValue() const;
    QString noteText() const { return m_note.value_or(QString()); }
    void setNote(const std::optional<QString> &note);
    QCoro::Task<Answer> request(QString path, QByteArray body, QString accessToken);

    QString m_goal;
    std::optional<ScreenRun> m_run;
    QString m_answer;
    bool m_trusted = false;
    std::optional<QString> m_note;
    std::shared_ptr<MacScreenIO> m_io;
    bool m_closing = false; // the run's publications no longer reach a model being destroyed
    Wakeup m_leaving;       // woken on destruction: cancels the service calls in flight
};
