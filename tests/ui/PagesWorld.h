#pragma once

// The pages' world under Qt Quick Test: a Bring back model over a chat.db of
// the test's choosing, drafts from the loopback back end and sends through
// the Messages stand-in; a dashboard over a web view that loads nothing; the
// agent page's model; and fakes at the accessibility and workspace seams.

#include "agent/ScreenAgentModel.h"
#include "app/Dashboard.h"
#include "base/Clock.h"
#include "bringback/RevealModel.h"
#include "platform/Accessibility.h"
#include "platform/ContactStore.h"
#include "platform/Notifier.h"
#include "platform/Workspace.h"
#include "support/MemoryAccessibility.h"
#include "support/PlatformFakes.h"
#include "support/TestServer.h"

#include <QObject>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <optional>

class StandinSetup;

class PagesWorld : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *reveal READ reveal NOTIFY revealChanged)
    Q_PROPERTY(QObject *dash READ dash CONSTANT)
    Q_PROPERTY(QObject *agent READ agent CONSTANT)
    Q_PROPERTY(QStringList opened READ opened) // addresses handed to the workspace
    Q_PROPERTY(QStringList panes READ panes)   // settings panes it was asked to open
    Q_PROPERTY(int dashOpens READ dashOpens)
    Q_PROPERTY(bool prompted READ prompted)
    Q_PROPERTY(QString reply READ reply)
public:
    PagesWorld();
    ~PagesWorld() override;

    QObject *reveal() const { return m_reveal.get(); }
    QObject *dash() const { return m_dash.get(); }
    QObject *agent() const { return m_agent.get(); }
    QStringList opened() const;
    QStringList panes() const { return QStringList(m_workspace.panes.begin(), m_workspace.panes.end()); }
    int dashOpens() const { return m_dashOpens; }
    bool prompted() const { return m_access.prompted; }
    QString reply() const { return m_reply; }

    // A new Bring back model over a chat.db: "missing" (none at all), "empty",
    // "twelve" (twelve equal leads) or "quiet" (the quiet-conversation fixture).
    // "standin" is the quiet fixture in the Messages stand-in's own chat.db,
    // which sends write into; the back end writes a draft for every lead.
    Q_INVOKABLE void makeReveal(const QString &db);
    // A key press and release as a window system may send it, to the window
    // of `item`: unlike the test library, Shift+Tab can come as Tab with Shift.
    Q_INVOKABLE void windowKey(QQuickItem *item, int key, int modifiers);
    Q_INVOKABLE void advance(int seconds);
    // Takes the card at `row` out of the Bring back model's list, or puts the
    // one taken back where it was: a neighbour's change, as the cards see it.
    Q_INVOKABLE void takeCard(int row);
    Q_INVOKABLE void putCardBack();
    // The texts the stand-in's chat.db holds from the user, as "chat: text", in order.
    Q_INVOKABLE QStringList sentTexts() const;

    // The loopback back end's address, and how many requests reached one of its paths.
    Q_INVOKABLE QString serverUrl() const { return m_server.url().toString(); }
    Q_INVOKABLE int requestsTo(const QString &path) const;
    // Whether the next Bring back model finds Contacts access granted.
    Q_INVOKABLE void setContactsAllowed(bool on);
    // The locale the views format for, by name ("en_GB").
    Q_INVOKABLE void setLocale(const QString &name);
    // The zone local times are in, as TZ names it; empty: the one the process started with.
    Q_INVOKABLE void setTimeZone(const QString &name);

    Q_INVOKABLE void setSnapshots(bool on);
    // Where to keep the pages' pictures for a person to look at; empty: nowhere.
    Q_INVOKABLE QString grabDir() const { return qEnvironmentVariable("ZIB_GRABS"); }
    Q_INVOKABLE void setTrusted(bool on) { m_access.trust = on; }
    Q_INVOKABLE void setDashState(const QString &state, const QString &message = QString());
    // A dashboard on the real web engine, made on first use, that signs in to nothing.
    Q_INVOKABLE QObject *webDash();
    // Loads a page of one colour into `webDash`'s view and calls the dashboard ready.
    Q_INVOKABLE void showColour(const QString &colour);
    // Sign-out's reset of `webDash`.
    Q_INVOKABLE void blankWebDash();

    // A run of the agent from a map: status, steps [{id, say, result, ok}],
    // pending {kind, text, detail}, summary, error; an empty map clears it.
    Q_INVOKABLE void setRun(const QVariantMap &run);
    // Starts a run that ends at once, so the model has an io; then holds a
    // wait on it, as the run would for an approval, recording the reply.
    Q_INVOKABLE void holdWait();
    Q_INVOKABLE bool ioStopped() const;

Q_SIGNALS:
    void revealChanged();

private:
    QTemporaryDir m_dir;
    MemoryAccessibility m_access;
    RecordingWorkspace m_workspace;
    MemoryContactStore m_contacts;
    RecordingNotifier m_notifier;
    VirtualClock m_clock;
    TestServer m_server;
    std::unique_ptr<StandinSetup> m_standin;
    std::unique_ptr<RevealModel> m_reveal;
    std::unique_ptr<DashboardModel> m_dash;
    std::unique_ptr<DashboardModel> m_webDash;
    std::optional<std::pair<int, RevealCard>> m_taken;
    std::unique_ptr<ScreenAgentModel> m_agent;
    int m_dashOpens = 0;
    QString m_reply;
    QString m_dbPath;
};
