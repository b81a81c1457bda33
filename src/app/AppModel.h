#pragma once

// The application's state: which screen and page the main window shows, the
// signed-in session and account, the sending line and the relay's status, the
// setup checklist's flags, and the one busy flag, error and notice the user
// sees. Lives on the main thread for the life of the process; every published
// field announces its changes.

#include "account/Access.h"
#include "account/Renewal.h"
#include "account/Session.h"
#include "agent/ScreenAgentModel.h"
#include "app/Bridge.h"
#include "app/Dashboard.h"
#include "app/Readiness.h"
#include "app/Screen.h"
#include "app/Updater.h"
#include "base/Clock.h"
#include "bringback/RevealModel.h"
#include "messages/Line.h"
#include "messages/MessagesDB.h"
#include "messages/Permissions.h"
#include "messages/RelayLoop.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RenewalFlight;

class AppModel : public QObject
{
    Q_OBJECT
    friend struct AppModelTesting; // the view tests set published fields directly
    friend struct SnapshotSetters; // so do the snapshot pictures
    Q_PROPERTY(Screen screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(Tab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(bool notificationsOn READ notificationsOn NOTIFY notificationsOnChanged)
    Q_PROPERTY(bool opensAtLogin READ opensAtLogin NOTIFY opensAtLoginChanged)
    Q_PROPERTY(bool connecting READ connecting WRITE setConnecting NOTIFY connectingChanged)
    Q_PROPERTY(QString ownHandle READ ownHandleText NOTIFY ownHandleChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY sessionChanged)
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountNameChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(QVariant kept READ keptValue NOTIFY keptChanged)
    Q_PROPERTY(DashboardModel *dash READ dash CONSTANT)
    Q_PROPERTY(int setupLeft READ setupLeft NOTIFY setupChanged)
    Q_PROPERTY(RevealModel *reveal READ reveal CONSTANT)
    Q_PROPERTY(ScreenAgentModel *agent READ agent CONSTANT)
    Q_PROPERTY(Updater *updater READ updater CONSTANT)
    // Read-only views of the records above, for the views.
    Q_PROPERTY(QString email READ email NOTIFY sessionChanged)
    Q_PROPERTY(bool hasLine READ hasLine NOTIFY lineChanged)
    Q_PROPERTY(bool relayRunning READ relayRunning NOTIFY relayChanged)
    Q_PROPERTY(QString relayProblem READ relayProblem NOTIFY relayChanged)
    Q_PROPERTY(int relaySent READ relaySent NOTIFY relayChanged)
    Q_PROPERTY(QVariant relayLastCheck READ relayLastCheck NOTIFY relayChanged)
    Q_PROPERTY(QString lineHandle READ lineHandle NOTIFY lineChanged)
    Q_PROPERTY(int automationKind READ automationKind NOTIFY automationChanged)
    Q_PROPERTY(QString automationText READ automationText NOTIFY automationChanged)
    Q_PROPERTY(QVariant scanSent READ scanSent NOTIFY scanChanged)
    Q_PROPERTY(QVariant scanSamples READ scanSamples NOTIFY scanChanged)

public:
    // The freshness check's answer.
    struct Renewal
    {
        enum class Kind { fresh, stale, signedOut };
        Kind kind = Kind::signedOut;
        std::optional<Session> session; // fresh and stale
        static Renewal fresh(Session s) { return {Kind::fresh, std::move(s)}; }
        static Renewal stale(Session s) { return {Kind::stale, std::move(s)}; }
        static Renewal signedOut() { return {}; }
    };

    // What the model reaches outside itself; the process's own by default.
    struct Environment
    {
        QStringList arguments;     // the process's arguments, program path first
        bool snapshotMode = false; // ZIB_SNAPSHOTS is set, whatever its value
        QString bundlePath;        // the running bundle, or the executable outside any bundle
        QString home;
        // A new relay loop for a line; the real loop unless a test replaces it.
        std::function<std::unique_ptr<RelayLoop>(LineInfo, RelayLoop::Report, RelayLoop::Stopped)> makeLoop;
        // Removes the dashboard's website data.
        std::function<QCoro::Task<void>()> clearWebSignIn;
        // Starts the local control server with this model as its handler.
        std::function<void(AppModel &)> startLocalControl;
        // Rewrites the status file from this model.
        std::function<void(const AppModel &)> writeStatus;
        // What the Bring back model reaches outside itself.
        RevealModel::Environment reveal;
        // What the updater reaches outside itself.
        Updater::Environment updater;
        // The system's Applications folder, where a move puts the application
        // when this user may write there; else it goes to the user's own.
        QString applicationsFolder;
        // Whether this user may write into a folder; the file system's answer
        // (writableFolder) when not set. Called off the main thread.
        std::function<bool(const QString &folder)> mayWrite;
        static bool writableFolder(const QString &path);
        // Starts the application bundle at a path as a new process; false when it did not start.
        std::function<bool(const QString &bundle)> launch;
        // Ends this process.
        std::function<void()> quit;
        // Gives up (false) or takes back (true) the session-bus name a running copy holds.
        std::function<void(bool held)> holdInstanceName;

        static Environment process();
    };

    explicit AppModel(Environment environment = Environment::process(), QObject *parent = nullptr);
    // Starts reading what the first screen depends on, the stored session and
    // link, off the main thread while the rest of the application starts.
    static void readStoredAhead();
    struct Still
    {};
    // Sets the fields and starts nothing, whatever the environment.
    explicit AppModel(Still, Environment environment = Environment::process(), QObject *parent = nullptr);
    ~AppModel() override;

    // Published state.
    const Screen &screen() const { return m_screen; }
    void setScreen(const Screen &screen);
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    DashboardModel *dash() const { return m_dash; }
    RevealModel *reveal() const { return m_reveal; }
    ScreenAgentModel *agent() const { return m_agent; }
    Updater *updater() const { return m_updater; }
    // The menu's and the settings page's update actions.
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void installUpdate();
    const AutomationState &automation() const { return m_automation; }
    bool notificationsOn() const { return m_notificationsOn; }
    bool opensAtLogin() const { return m_opensAtLogin; }
    const std::optional<LineInfo> &line() const { return m_line; }
    const RelayStatus &relay() const { return m_relay; }
    bool connecting() const { return m_connecting; }
    void setConnecting(bool on);
    const std::optional<QString> &ownHandle() const { return m_ownHandle; }
    QString ownHandleText() const { return m_ownHandle.value_or(QString()); }
    const std::optional<Session> &session() const { return m_session; }
    bool signedIn() const { return m_session.has_value(); }
    const QString &accountName() const { return m_accountName; }
    const QString &accountId() const { return m_accountId; }
    const std::optional<MessagesScan> &scan() const { return m_scan; }
    // A user-started operation runs; a sign-out counts until it has ended.
    bool busy() const { return m_busy || m_signingOut; }
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    const std::optional<QString> &notice() const { return m_notice; }
    QString noticeText() const { return m_notice.value_or(QString()); }
    std::optional<qint64> kept() const { return m_kept; }
    QVariant keptValue() const { return m_kept ? QVariant(*m_kept) : QVariant(); }
    bool hasLoop() const { return m_loop != nullptr; }
    QString email() const { return m_session ? m_session->email : QString(); }
    bool hasLine() const { return m_line.has_value(); }
    bool relayRunning() const { return m_relay.running; }
    QString relayProblem() const { return m_relay.problem.value_or(QString()); }
    int relaySent() const { return m_relay.sentToday; }
    QVariant relayLastCheck() const { return m_relay.lastCheck ? QVariant(*m_relay.lastCheck) : QVariant(); }
    QString lineHandle() const { return m_line ? m_line->handle : QString(); }
    int automationKind() const { return int(m_automation.kind); }
    QString automationText() const { return m_automation.text; }
    QVariant scanSent() const { return m_scan ? QVariant(m_scan->sent) : QVariant(); }
    QVariant scanSamples() const { return m_scan ? QVariant(qsizetype(m_scan->samples.size())) : QVariant(); }
    // The views clear the sentences they showed.
    void clearMessages(bool error, bool notice);
    bool testMode() const { return m_testMode; }

    // Guards the Full Disk Access page sets as well.
    bool readingAccess = false;
    bool checkingMessages = false;

    // Start-up and checks.
    QCoro::Task<void> boot();
    QCoro::Task<void> check(bool quiet);

    // Session freshness: the session to use, or nothing when signed out.
    QCoro::Task<std::optional<Session>> freshSession(bool force);
    // Providers for the models below the application; they hold this model weakly.
    SessionProvider sessionProvider();
    SessionProvider renewalProvider();
    std::function<QString()> accountIdProvider();

    // Sign-in and sign-out.
    QCoro::Task<bool> sendCode(QString email);
    QCoro::Task<void> verify(QString email, QString code);
    QCoro::Task<void> signIn(QString email, QString password);
    QCoro::Task<void> signOut();
    // For the views: start an operation and return at once.
    Q_INVOKABLE void startSignOut();
    Q_INVOKABLE void startSignIn(const QString &email, const QString &password);
    Q_INVOKABLE void startConnectLine(const QString &handle);
    QCoro::Task<void> disconnectLine();
    // The connect sheet's Cancel: a link still on its way is dropped (and unlinked) when it lands.
    void cancelConnect();
    // "Turn on sending" runs: a link of this Mac may be on its way.
    bool connectUnderWay() const { return m_connectsUnderWay > 0; }

    // Sending.
    void handleBridge(const BridgeMessage &message);
    void startRelayIfReady();
    QCoro::Task<bool> connectLine(QString handle);

    // The setup checklist, permissions and the Messages database.
    Readiness readiness() const;
    int setupLeft() const;
    void writeStatus() const;
    QCoro::Task<void> refreshChecklist();
    QCoro::Task<void> refreshAutomation();
    QCoro::Task<void> allowMessages();
    QCoro::Task<void> askNotifications();
    Q_INVOKABLE void setOpensAtLogin(bool on);
    Q_INVOKABLE void checkMessages();
    Q_INVOKABLE void pollAccess();
    Q_INVOKABLE void openFullDiskAccessSettings();
    Q_INVOKABLE void openAutomationSettings();

    // Moving into place and starting again.
    Q_INVOKABLE void moveToApplications();
    Q_INVOKABLE void skipMove();
    Q_INVOKABLE void showAppInFinder();
    Q_INVOKABLE void restart();
    QCoro::Task<void> relaunch(QString path, QString otherwise);

    // Voice teaching.
    void rescan();
    QCoro::Task<void> teach();

Q_SIGNALS:
    void screenChanged();
    void tabChanged();
    void automationChanged();
    void notificationsOnChanged();
    void opensAtLoginChanged();
    void lineChanged();
    void relayChanged();
    void connectingChanged();
    void ownHandleChanged();
    void sessionChanged();
    void accountNameChanged();
    void scanChanged();
    void busyChanged();
    void errorChanged();
    void noticeChanged();
    void keptChanged();
    void setupChanged();
    // Something the Bring back model publishes changed.
    void revealChanged();
    // Something the updater publishes changed.
    void updaterChanged();

private:
    void initialise();
    void wire();
    void onScreenChanged();
    void offerReadiness();

    // Setters that announce.
    void setSession(std::optional<Session> session);
    void setLine(std::optional<LineInfo> line);
    void setRelay(RelayStatus relay);
    void setAccountName(QString name);
    void setScan(std::optional<MessagesScan> scan);
    void setBusy(bool on);
    void setError(std::optional<QString> text);
    void setNotice(std::optional<QString> text);
    void setKept(std::optional<qint64> kept);
    void setOwnHandle(std::optional<QString> handle);
    void setAutomation(AutomationState state);
    void setNotificationsOn(bool on);
    void setOpensAtLoginFlag(bool on);
    bool namesAllowed() const;
    void openPane(const QString &address);

    // Checks.
    QCoro::Task<Access> fetchAccess(Session session);
    void afterAccess();
    void offline(bool quiet);
    void nudge(std::chrono::seconds after);
    void watchWakeAndFront();
    void schedulePeriodicCheck();

    // Renewal.
    QCoro::Task<Renewal> renewed(bool force);
    QCoro::Task<Renewal> renew(Session old);
    template<typename T>
    QCoro::Task<T> signedInCall(std::function<QCoro::Task<T>(Session)> body);
    void wipe();

    // Sign-in.
    QCoro::Task<void> run(std::function<QCoro::Task<Session>()> body);
    void stopSending();
    void dropLineLocally();
    static QCoro::Task<void> forgetLineAndUnlink(std::optional<Session> session);
    static QCoro::Task<void> unlinkDevice(std::optional<Session> session);
    QCoro::Task<void> dropLateLink();
    // Whether the signed-in life a flow began in is still the current one: a
    // life ends when sign-out starts, so nothing links, teaches or checks for it meanwhile.
    bool inSession(quint64 generation) const { return generation == m_sessionGeneration && !m_signingOut; }
    void setSigningOut(bool on);
    // Removes the session item and the cached account details.
    void forgetStoredAccount();
    // The stored line is on its way out: it starts no loop.
    bool lineBeingRemoved() const;
    void endRemoval(quint64 line);

    // Relay callbacks, tied to the loop that raised them.
    void relayReported(quint64 loopId, const RelayStatus &status);
    void relayStopped(quint64 loopId, const QString &sentence);
    void startLoop(quint64 loopId);
    void letLoopEnd(std::unique_ptr<RelayLoop> loop);
    void loopEnded(const RelayLoop *loop);

    QCoro::Task<std::optional<MessagesScan>> readMessages();
    // The Messages check's work, for the signed-in life it began in.
    QCoro::Task<void> applyMessagesAccess(Screen before, quint64 generation);

    Environment m_env;
    bool m_testMode = false;

    Screen m_screen;
    Tab m_tab = Tab::mac;
    DashboardModel *m_dash = nullptr;
    RevealModel *m_reveal = nullptr;
    ScreenAgentModel *m_agent = nullptr;
    Updater *m_updater = nullptr;
    AutomationState m_automation;
    bool m_notificationsOn = false;
    bool m_opensAtLogin = false;
    std::optional<LineInfo> m_line;
    RelayStatus m_relay;
    bool m_connecting = false;
    std::optional<QString> m_ownHandle;
    std::unique_ptr<RelayLoop> m_loop;
    quint64 m_loopId = 0;                    // of the current loop; callbacks of any other are ignored
    std::unique_ptr<RelayLoop> m_endingLoop; // stopped, still in its last cycle; the next loop starts after it
    quint64 m_lineSerial = 0;                // changes with every change of the line, so a flow knows its own
    std::vector<quint64> m_linesBeingRemoved; // lines (by serial) whose unlink is under way: they start no loop
    int m_linksInFlight = 0;                 // links asked for and not yet answered
    int m_connectsUnderWay = 0;              // connectLine calls that have not ended
    quint64 m_sendingWord = 0; // changes when the user turns sending off or cancels: a link on its way is dropped
    std::optional<Session> m_session;
    quint64 m_sessionGeneration = 0; // changes whenever a signed-in life begins or ends
    bool m_signingOut = false;       // a sign-out is under way; only one at a time
    bool m_unlinkOwed = false;       // a link landed while a sign-out could still unlink it
    quint64 m_messagesCheckLife = 0; // the life the running Messages check belongs to
    QString m_accountName;
    QString m_accountId;
    std::optional<MessagesScan> m_scan;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    std::optional<qint64> m_kept;
    std::shared_ptr<RenewalFlight> m_renewing;
    std::optional<QDateTime> m_lastCheckAt;
    bool m_nudgePending = false;
    bool m_watching = false;
    Wakeup m_leaving; // woken on destruction: the model's own waits end with it
};
