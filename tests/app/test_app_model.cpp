// The application state against the loopback back end, a fixture Messages
// database and virtual time: start-up, access and offline grace, renewal,
// sign-in and sign-out, the screen's side effects, and voice teaching.

#include "account/Config.h"
#include "account/Keychain.h"
#include "app/AppModel.h"
#include "app/Install.h"
#include "app/StatusFile.h"
#include "messages/sending_support.h"
#include "platform/AutomationPermission.h"
#include "platform/Defaults.h"
#include "platform/FileProbe.h"
#include "platform/LoginItem.h"
#include "platform/Notifier.h"
#include "platform/RunningInstances.h"
#include "platform/SecretStore.h"
#include "platform/SystemEvents.h"
#include "platform/Workspace.h"
#include "support/Await.h"
#include "support/ChatDbFixture.h"
#include "support/PlatformFakes.h"
#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSignalSpy>
#include <QCoroTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(BridgeMessage)
using namespace std::chrono_literals;

namespace {

const QString tokenPath = u"/auth/v1/token"_s;
const QString membersPath = u"/rest/v1/account_members"_s;
const QString logoutPath = u"/auth/v1/logout"_s;
const QString linePath = u"/api/mac/line"_s;
const QString uploadPath = u"/api/mac/history"_s;
const QString ranOut = u"Your sign in ran out. Sign in again."_s;

QJsonArray members(const char *accountStatus, const QString &id = u"acc-1"_s, const QString &name = u"Acme"_s)
{
    return {QJsonObject{
        {u"status"_s, u"active"_s},
        {u"account_id"_s, id},
        {u"accounts"_s, QJsonObject{{u"id"_s, id}, {u"name"_s, name}, {u"status"_s, QLatin1String(accountStatus)}}}}};
}

// The real file system, except that the first look waits for the test to open the gate.
class GatedFileProbe final : public FileProbe
{
public:
    mutable QSemaphore open;
    bool isDirectory(const QString &path) const override
    {
        std::call_once(m_once, [this] { open.acquire(); });
        return m_real.isDirectory(path);
    }
    bool exists(const QString &path) const override { return m_real.exists(path); }
    bool readable(const QString &path) const override { return m_real.readable(path); }
    std::optional<QStringList> list(const QString &folder) const override { return m_real.list(folder); }

private:
    mutable std::once_flag m_once;
    SystemFileProbe m_real;
};

// Removing the dashboard's website data, held while `*held` is true.
QCoro::Task<void> heldWebClear(int *calls, const bool *held)
{
    ++*calls;
    while (*held)
        co_await QCoro::sleepFor(1ms);
}

// Starts a sign-out and goes on at once; `*done` turns true when it ends.
QCoro::Task<void> beginSignOut(AppModel &model, bool *done)
{
    co_await model.signOut();
    *done = true;
}

} // namespace

// What the demo pictures do: set the session through the model's own setter.
struct AppModelTesting
{
    static void signIn(AppModel &model, Session session) { model.setSession(std::move(session)); }
    static void setError(AppModel &model, QString text) { model.setError(std::move(text)); }
    static void setRelay(AppModel &model, RelayStatus relay) { model.setRelay(std::move(relay)); }
    static void setLine(AppModel &model, LineInfo line) { model.setLine(std::move(line)); }
};

class TestAppModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<MemoryDefaults> m_defaults;
    std::unique_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<MemoryLoginItem> m_login;
    std::unique_ptr<SystemEvents> m_events;
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<ChatDbFixture> m_chat;
    std::unique_ptr<RecordingNotifier> m_notifier;
    std::unique_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<FixedAutomationPermission> m_automation;
    std::unique_ptr<FixedRunningInstances> m_instances;
    QStringList m_launched;
    int m_quits = 0;
    int m_statusWrites = 0;
    int m_loopsMade = 0;
    // Removals of the dashboard's website data, and whether they wait.
    int m_webClears = 0;
    bool m_holdWebClear = false;
    // What the relay loops' Messages probe answers; it runs on a worker thread.
    std::function<Permissions::ProbeResult()> m_relayProbe;

    Session session(const QString &user = u"user-1"_s, qint64 secondsLeft = 3600, const QString &access = u"acc-tok"_s)
    {
        return {access, u"ref-tok"_s, m_clock->now().addSecs(secondsLeft), user, u"ana@zib.test"_s};
    }

    LineInfo line(const QString &user = u"user-1"_s) { return {u"+15550001111"_s, u"line-tok"_s, u"acc-1"_s, user}; }

    void storeLine(const LineInfo &l) { Keychain::saveItem(u"line"_s, l.toJson()); }

    AppModel::Environment environment(QStringList arguments = {u"zib"_s}, bool snapshots = false)
    {
        AppModel::Environment env;
        env.arguments = std::move(arguments);
        env.snapshotMode = snapshots;
        env.bundlePath = u"/opt/Zib.app"_s;
        env.home = m_home->path();
        env.makeLoop = [this](LineInfo l, RelayLoop::Report report, RelayLoop::Stopped stopped) {
            ++m_loopsMade;
            RelayLoop::Environment relayEnv;
            // Loops of earlier tests may still be finishing a cycle: their clock outlives every test.
            static VirtualClock relayClock;
            relayClock.setAutoAdvance(false);
            relayEnv.clock = &relayClock;
            relayEnv.probe = m_relayProbe;
            relayEnv.send = [](const ClaimedSend &) { return Sender::Delivery{}; };
            return std::make_unique<RelayLoop>(std::move(l), std::move(report), std::move(stopped), relayEnv);
        };
        env.clearWebSignIn = []() -> QCoro::Task<void> { co_return; };
        env.writeStatus = [this](const AppModel &) { ++m_statusWrites; };
        env.applicationsFolder = m_home->filePath(u"opt"_s);
        env.launch = [this](const QString &bundle) {
            m_launched << bundle;
            return true;
        };
        env.quit = [this] { ++m_quits; };
        return env;
    }

    // A fresh sign-in answer from the hosted back end.
    void scriptToken(const QString &access, const QString &refresh, const QString &user = u"user-1"_s)
    {
        m_server->script("POST", tokenPath,
                         {ScriptedReply::json(200, TestServer::tokenReply(access, refresh, 3600, std::nullopt, user,
                                                                          u"ana@zib.test"_s))});
    }

    int countPath(const QString &path) const
    {
        int n = 0;
        for (const auto &r : m_server->requests())
            n += r.path == path;
        return n;
    }

    // Starts "Turn on sending" and returns once its link request waits at the
    // service (held until released); `linked` gets the answer.
    bool linkOnItsWay(AppModel &model, std::optional<bool> &linked)
    {
        m_server->hold("POST", linePath);
        [](AppModel &m, std::optional<bool> &out) -> QCoro::Task<void> {
            out = co_await m.connectLine(u"+15550001111"_s);
        }(model, linked);
        return spinUntil([&] { return m_server->requests("POST", linePath).size() == 1; });
    }

    std::unique_ptr<AppModel> started(AppModel::Environment env)
    {
        auto model = std::make_unique<AppModel>(std::move(env));
        spinUntil([&] { return !model->screen().is(Screen::Kind::loading) && !model->checkingMessages; });
        return model;
    }

private Q_SLOTS:
    void initTestCase() { Config::overrideSupabaseKey(u"test-publishable-key"_s); }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toUtf8());
        QDir().mkpath(m_home->filePath(u"Library/Messages"_s));
        m_chat = std::make_unique<ChatDbFixture>(m_home->filePath(u"Library/Messages/chat.db"_s));
        const qint64 h = m_chat->addHandle(u"+15552010001"_s);
        const qint64 c = m_chat->addChat({u"iMessage;-;+15552010001"_s}, {h});
        m_chat->addMessage(
            {.text = u"Thanks for today, talk soon!"_s, .date = 700000000, .fromMe = true, .handleId = h, .chatId = c});

        m_server = std::make_unique<TestServer>();
        Config::overrideSupabaseURL(m_server->url());
        m_defaults = std::make_unique<MemoryDefaults>();
        Defaults::setStandard(m_defaults.get());
        m_defaults->setText(QLatin1String(Config::siteOverrideKey), m_server->url().toString());
        m_secrets = std::make_unique<MemorySecretStore>();
        SecretStore::setStandard(m_secrets.get());
        m_login = std::make_unique<MemoryLoginItem>();
        LoginItem::setStandard(m_login.get());
        m_events = std::make_unique<SystemEvents>();
        SystemEvents::setStandard(m_events.get());
        m_notifier = std::make_unique<RecordingNotifier>();
        Notifier::setStandard(m_notifier.get());
        m_workspace = std::make_unique<RecordingWorkspace>();
        Workspace::setStandard(m_workspace.get());
        m_automation = std::make_unique<FixedAutomationPermission>();
        AutomationPermission::setStandard(m_automation.get());
        m_instances = std::make_unique<FixedRunningInstances>();
        RunningInstances::setStandard(m_instances.get());
        m_launched.clear();
        m_quits = 0;
        m_clock = std::make_unique<VirtualClock>();
        m_clock->setAutoAdvance(false);
        Clock::setStandard(m_clock.get());
        m_statusWrites = 0;
        m_loopsMade = 0;
        m_webClears = 0;
        m_holdWebClear = false;
        m_relayProbe = [] { return Permissions::ProbeResult{AutomationState::allowed(), true}; };
        m_server->script("GET", membersPath, {ScriptedReply::json(200, members("active"))});
        m_server->script("DELETE", linePath, {ScriptedReply::json(200, QByteArray("{}"))});
        m_server->script("POST", logoutPath, {ScriptedReply::json(204, QByteArray())});
        m_server->script("POST", linePath,
                         {ScriptedReply::json(200, QJsonObject{{u"handle"_s, u"+15550001111"_s},
                                                               {u"token"_s, u"line-tok"_s},
                                                               {u"account_id"_s, u"acc-1"_s}})});
    }

    void cleanup()
    {
        m_holdWebClear = false;
        // The test's models are gone: let their waiting tasks (relay cycles, the
        // periodic check) wake, see that, and end before their clock goes.
        spinUntil([&] {
            m_clock->advance(3600s);
            return m_clock->pendingSleeps() == 0;
        });
    }

    // ---- Construction ----

    void testModesStartNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("snapshots");
        QTest::newRow("snapshots, empty value") << QStringList{u"zib"_s} << true;
        QTest::newRow("--selftest anywhere") << QStringList{u"zib"_s, u"-v"_s, u"--selftest"_s} << false;
    }

    // The line stored for the signed-in user would start sending in normal use.

    void testModesStartNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, snapshots);
        Keychain::save(session());
        storeLine(line());
        m_defaults->setInteger(u"lastKept"_s, 12);
        AppModel model(environment(arguments, snapshots));
        QTest::qWait(20);
        QVERIFY(model.testMode());
        QCOMPARE(model.line(), std::optional(line()));
        QCOMPARE(model.kept(), std::optional<qint64>(12));
        QCOMPARE(model.tab(), Tab::mac);
        QVERIFY(model.screen().is(Screen::Kind::loading));
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(m_clock->pendingSleeps(), 0);
        AppModelTesting::signIn(model, session());
        model.setScreen(Screen::ready());
        QCOMPARE(m_statusWrites, 0);
        model.startRelayIfReady();
        QCOMPARE(m_loopsMade, 0);
        QVERIFY(!model.hasLoop());
    }

    void stillModelStartsNoLoop()
    {
        Keychain::save(session(u"u"_s));
        storeLine(line(u"u"_s));
        AppModel model(AppModel::Still{}, environment());
        AppModelTesting::signIn(model, session(u"u"_s));
        model.setScreen(Screen::ready());
        model.startRelayIfReady();
        QCOMPARE(m_loopsMade, 0);
    }

    void keptOpensBringBack_data()
    {
        QTest::addColumn<bool>("asInteger");
        QTest::addColumn<bool>("opensBringBack");
        QTest::newRow("whole number") << true << true;
        QTest::newRow("text") << false << false;
    }

    void keptOpensBringBack()
    {
        QFETCH(bool, asInteger);
        QFETCH(bool, opensBringBack);
        if (asInteger)
            m_defaults->setInteger(u"lastKept"_s, 12);
        else
            m_defaults->setText(u"lastKept"_s, u"12"_s);
        AppModel model(environment());
        QCOMPARE(model.tab(), opensBringBack ? Tab::reveal : Tab::mac);
        QCOMPARE(model.kept().has_value(), opensBringBack);
    }

    // ---- Start-up check and access ----

    void accessDecision_data()
    {
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<QList<ScriptedReply>>("refreshReplies");
        QTest::addColumn<QList<ScriptedReply>>("memberReplies");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("lineKept");
        QTest::addColumn<bool>("signedIn");

        const auto json = [](int status, const QJsonArray &rows) { return ScriptedReply::json(status, rows); };
        const ScriptedReply fresh = ScriptedReply::json(
            200, TestServer::tokenReply(u"acc-new"_s, u"ref-new"_s, 3600, std::nullopt, u"user-1"_s, std::nullopt));
        using K = Screen::Kind;
        QTest::newRow("active") << qint64(3600) << QList<ScriptedReply>{} << QList{json(200, members("active"))}
                                << int(K::ready) << QString() << true << true;
        QTest::newRow("paused") << qint64(3600) << QList<ScriptedReply>{} << QList{json(200, members("paused"))}
                                << int(K::paused) << QString() << true << true;
        QTest::newRow("revoked") << qint64(3600) << QList<ScriptedReply>{} << QList{json(200, QJsonArray{})}
                                 << int(K::revoked) << QString() << false << false;
        QTest::newRow("signed out, renewal gives a new token, then active")
            << qint64(3600) << QList{fresh} << QList{json(401, {}), json(200, members("active"))} << int(K::ready)
            << QString() << true << true;
        QTest::newRow("signed out, renewal gives the same token: not asked again")
            << qint64(3600)
            << QList{ScriptedReply::json(200, TestServer::tokenReply(u"acc-tok"_s, u"ref-new"_s, 3600, std::nullopt,
                                                                     u"user-1"_s, std::nullopt))}
            << QList{json(401, {}), json(200, members("active"))} << int(K::signIn) << ranOut << true << false;
        QTest::newRow("signed out twice") << qint64(3600) << QList{fresh} << QList{json(401, {}), json(403, {})}
                                          << int(K::signIn) << ranOut << true << false;
        QTest::newRow("signed out, renewal stale: offline path")
            << qint64(3600) << QList{ScriptedReply::json(503, QByteArray("{}"))} << QList{json(401, {})}
            << int(K::offline) << QString() << true << true;
        QTest::newRow("unreachable, no cached check") << qint64(3600) << QList<ScriptedReply>{} << QList{json(500, {})}
                                                      << int(K::offline) << QString() << true << true;
        QTest::newRow("stale with 59 s left: offline without asking")
            << qint64(59) << QList{ScriptedReply::json(503, QByteArray("{}"))} << QList{json(200, members("active"))}
            << int(K::offline) << QString() << true << true;
        QTest::newRow("stale with 60 s left: still asks")
            << qint64(60) << QList{ScriptedReply::json(503, QByteArray("{}"))} << QList{json(200, members("active"))}
            << int(K::ready) << QString() << true << true;
        QTest::newRow("refresh refused") << qint64(100) << QList{ScriptedReply::json(400, QByteArray("{}"))}
                                         << QList{json(200, members("active"))} << int(K::signIn) << ranOut << true
                                         << false;
    }

    void accessDecision()
    {
        QFETCH(qint64, secondsLeft);
        QFETCH(QList<ScriptedReply>, refreshReplies);
        QFETCH(QList<ScriptedReply>, memberReplies);
        QFETCH(int, screen);
        QFETCH(QString, error);
        QFETCH(bool, lineKept);
        QFETCH(bool, signedIn);

        Keychain::save(session(u"user-1"_s, secondsLeft));
        storeLine(line());
        if (!refreshReplies.isEmpty())
            m_server->script("POST", tokenPath, refreshReplies);
        m_server->script("GET", membersPath, memberReplies);
        auto model = started(environment());
        QCOMPARE(int(model->screen().kind), screen);
        QCOMPARE(model->errorText(), error);
        QCOMPARE(model->line().has_value(), lineKept);
        QCOMPARE(Keychain::loadItem(u"line"_s).has_value(), lineKept);
        QCOMPARE(model->signedIn(), signedIn);
        QCOMPARE(Keychain::load().has_value(), signedIn);
        if (screen == int(Screen::Kind::ready)) {
            QCOMPARE(model->accountId(), u"acc-1"_s);
            QCOMPARE(m_defaults->text(u"lastAccountUser"_s), std::optional(u"user-1"_s));
            QVERIFY(model->hasLoop()); // a line of this user, on a ready screen
        }
        if (screen == int(Screen::Kind::revoked))
            QCOMPARE(countPath(linePath), 0); // the service is not told
    }

    void noSessionMakesNoCall()
    {
        auto model = started(environment());
        QVERIFY(model->screen().is(Screen::Kind::signIn));
        QVERIFY(m_server->requests().isEmpty());
    }

    // An unlink the service has not confirmed is retried by an active check, unless a line is stored again.
    void activeCheckRetriesPendingUnlink_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("lineStored");
        QTest::addColumn<bool>("retried");
        QTest::newRow("pending, no line") << true << false << true;
        QTest::newRow("pending, a line stored") << true << true << false;
        QTest::newRow("nothing pending") << false << false << false;
    }

    void activeCheckRetriesPendingUnlink()
    {
        QFETCH(bool, pending);
        QFETCH(bool, lineStored);
        QFETCH(bool, retried);
        if (pending)
            m_defaults->setBoolean(u"lineUnlinkPending"_s, true);
        Keychain::save(session());
        if (lineStored)
            storeLine(line());
        auto model = started(environment());
        const QList<RecordedRequest> unlinks = m_server->requests("DELETE", linePath);
        QCOMPARE(unlinks.size(), retried ? 1 : 0);
        if (retried)
            QCOMPARE(unlinks.first().header("Authorization"), std::optional<QByteArray>("Bearer acc-tok"));
        QCOMPARE(m_defaults->contains(u"lineUnlinkPending"_s), pending && !retried);
    }

    // A quiet check with an active seat leaves these three screens alone; from any other it checks Messages again.
    void quietActiveCheck_data()
    {
        QTest::addColumn<Screen>("from");
        QTest::addColumn<bool>("checksMessages");
        QTest::newRow("ready") << Screen::ready() << false;
        QTest::newRow("move") << Screen::moveToApplications() << false;
        QTest::newRow("Full Disk Access") << Screen::fullDiskAccess(MessagesAccess::needsFullDiskAccess) << false;
        QTest::newRow("offline") << Screen::offline() << true;
    }

    void quietActiveCheck()
    {
        QFETCH(Screen, from);
        QFETCH(bool, checksMessages);
        Keychain::save(session());
        auto model = started(environment());
        model->setScreen(from);
        await(model->check(true));
        // On a busy machine the messages check may already be over when the
        // access check returns; then only its outcome shows.
        if (checksMessages)
            QVERIFY(model->checkingMessages || model->screen() == Screen::ready());
        else
            QVERIFY(!model->checkingMessages);
        QVERIFY(spinUntil([&] { return !model->checkingMessages; }));
        QCOMPARE(model->screen(), checksMessages ? Screen::ready() : from);
    }

    // Waking or coming to the front while signed out checks nothing, so the revoked screen stays.
    void noNudgeWhileSignedOut()
    {
        Keychain::save(session());
        m_server->script("GET", membersPath, {ScriptedReply::json(200, QJsonArray{})});
        auto model = started(environment());
        QVERIFY(model->screen().is(Screen::Kind::revoked));
        m_clock->advance(61s);
        Q_EMIT m_events->woke();
        Q_EMIT m_events->becameActive();
        m_clock->advance(5s);
        QTest::qWait(20);
        QVERIFY(model->screen().is(Screen::Kind::revoked));
    }

    // Every 900 s, give or take the 300 s the scheduler may add.
    void periodicCheck()
    {
        Keychain::save(session());
        auto model = started(environment());
        const int afterBoot = countPath(membersPath);
        m_clock->advance(899s);
        QTest::qWait(20);
        QCOMPARE(countPath(membersPath), afterBoot);
        m_clock->advance(301s);
        QVERIFY(spinUntil([&] { return countPath(membersPath) == afterBoot + 1; }));
    }

    // Finding the database readable moves on only from the Full Disk Access screen.
    void pollAccessHandsOver_data()
    {
        QTest::addColumn<Screen>("from");
        QTest::addColumn<bool>("handsOver");
        QTest::newRow("Full Disk Access") << Screen::fullDiskAccess(MessagesAccess::needsFullDiskAccess) << true;
        QTest::newRow("offline") << Screen::offline() << false;
    }

    void pollAccessHandsOver()
    {
        QFETCH(Screen, from);
        QFETCH(bool, handsOver);
        Keychain::save(session());
        auto model = started(environment());
        model->setScreen(from);
        model->pollAccess();
        QVERIFY(spinUntil([&] { return !model->readingAccess; }));
        QVERIFY(spinUntil([&] { return !model->checkingMessages; }));
        QCOMPARE(model->screen(), handsOver ? Screen::ready() : from);
    }

    void offlineGrace_data()
    {
        QTest::addColumn<qint64>("sinceGood");
        QTest::addColumn<QString>("cachedUser");
        QTest::addColumn<bool>("carriesOn");
        QTest::addColumn<QString>("accountId");
        QTest::newRow("86,399 s") << qint64(86399) << u"user-1"_s << true << u"acc-cached"_s;
        QTest::newRow("86,400 s") << qint64(86400) << u"user-1"_s << false << QString();
        QTest::newRow("another user's cache") << qint64(10) << u"user-2"_s << true << QString();
    }

    void offlineGrace()
    {
        QFETCH(qint64, sinceGood);
        QFETCH(QString, cachedUser);
        QFETCH(bool, carriesOn);
        QFETCH(QString, accountId);
        m_defaults->setDate(u"lastGoodCheck"_s, m_clock->now().addSecs(-sinceGood));
        m_defaults->setText(u"lastAccountId"_s, u"acc-cached"_s);
        m_defaults->setText(u"lastAccountName"_s, u"Cached Co"_s);
        m_defaults->setText(u"lastAccountUser"_s, cachedUser);
        Keychain::save(session());
        m_server->script("GET", membersPath, {ScriptedReply::drop()});
        auto model = started(environment());
        QCOMPARE(model->screen().is(Screen::Kind::ready), carriesOn);
        QCOMPARE(model->screen().is(Screen::Kind::offline), !carriesOn);
        QCOMPARE(model->accountId(), accountId);
        QVERIFY(!model->error());
    }

    void pausedStaysPausedOffline()
    {
        Keychain::save(session());
        m_server->script("GET", membersPath,
                         {ScriptedReply::json(200, members("paused")), ScriptedReply::json(500, QByteArray("[]"))});
        auto model = started(environment());
        QCOMPARE(model->screen(), Screen::paused(u"Acme"_s));
        QVERIFY(!m_defaults->contains(u"lastGoodCheck"_s));
        await(model->check(false));
        QCOMPARE(model->screen(), Screen::paused(u"Acme"_s));
    }

    void userSwitchDropsAnswer()
    {
        Keychain::save(session());
        m_server->script("GET", membersPath,
                         {ScriptedReply{200,
                                        {{"Content-Type", "application/json"}},
                                        QJsonDocument(members("paused")).toJson(),
                                        ScriptedReply::Kind::Answer,
                                        30}});
        auto model = std::make_unique<AppModel>(environment());
        QVERIFY(spinUntil([&] { return countPath(membersPath) == 1; }));
        // Another user signs in while the first user's check waits.
        scriptToken(u"acc-b"_s, u"ref-b"_s, u"user-2"_s);
        m_server->script("GET", membersPath, {ScriptedReply::json(200, members("active", u"acc-b"_s, u"Beta"_s))});
        await(model->signIn(u"b@zib.test"_s, u"pw"_s));
        QVERIFY(spinUntil([&] { return !model->checkingMessages; }));
        QTest::qWait(40);
        QVERIFY(model->screen().is(Screen::Kind::ready)); // not paused: that answer was the first user's
        QCOMPARE(model->accountName(), u"Beta"_s);
    }

    void nudges()
    {
        Keychain::save(session());
        auto model = started(environment());
        const int afterBoot = countPath(membersPath);
        m_clock->advance(61s);
        Q_EMIT m_events->woke();
        m_clock->advance(5s);
        QVERIFY(spinUntil([&] { return countPath(membersPath) == afterBoot + 1; }));
        m_clock->advance(30s);
        Q_EMIT m_events->woke(); // 30 s after the last check began: throttled
        m_clock->advance(5s);
        QTest::qWait(20);
        QCOMPARE(countPath(membersPath), afterBoot + 1);
        m_clock->advance(31s); // 61 s after that check began
        Q_EMIT m_events->becameActive();
        QVERIFY(spinUntil([&] { return countPath(membersPath) == afterBoot + 2; }));
    }

    void activationSignedOutMakesNoCheck()
    {
        auto model = started(environment());
        Q_EMIT m_events->becameActive();
        QTest::qWait(20);
        QVERIFY(m_server->requests().isEmpty());
    }

    void moveGate_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("moveScreen");
        QTest::newRow("downloads") << u"HOME/Downloads/Zib.app"_s << false << true;
        QTest::newRow("downloads, skipped") << u"HOME/Downloads/Zib.app"_s << true << false;
        QTest::newRow("user's applications") << u"HOME/Applications/Zib.app"_s << false << false;
        QTest::newRow("system applications") << u"/opt/Zib.app"_s << false << false;
        QTest::newRow("translocated") << u"/private/var/AppTranslocation/X/d/Zib.app"_s << false << true;
        QTest::newRow("no bundle") << u"HOME/build/zib"_s << false << false;
    }

    void moveGate()
    {
        QFETCH(QString, bundle);
        QFETCH(bool, skip);
        QFETCH(bool, moveScreen);
        if (skip)
            m_defaults->setBoolean(u"skipMoveToApplications"_s, true);
        Keychain::save(session());
        AppModel::Environment env = environment();
        env.bundlePath = bundle.replace(u"HOME"_s, m_home->path());
        auto model = started(env);
        QCOMPARE(model->screen().is(Screen::Kind::moveToApplications), moveScreen);
        QCOMPARE(model->screen().is(Screen::Kind::ready), !moveScreen);
    }

    // ---- Renewal ----

    void renewalMargin_data()
    {
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("1500 s: fresh") << qint64(1500) << 0;
        QTest::newRow("1499 s: renewed") << qint64(1499) << 1;
    }

    void renewalMargin()
    {
        QFETCH(qint64, secondsLeft);
        QFETCH(int, refreshes);
        Keychain::save(session(u"user-1"_s, secondsLeft));
        scriptToken(u"acc-new"_s, u"ref-new"_s);
        auto model = started(environment());
        QCOMPARE(countPath(tokenPath), refreshes);
        QCOMPARE(model->session()->accessToken, refreshes ? u"acc-new"_s : u"acc-tok"_s);
        QCOMPARE(Keychain::load()->accessToken, model->session()->accessToken);
    }

    void refreshFailures_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("signsOut");
        for (int status : {400, 401, 403})
            QTest::newRow(qPrintable(QString::number(status)))
                << ScriptedReply::json(status, QByteArray(R"({"error":"invalid_grant"})")) << true;
        for (int status : {429, 503})
            QTest::newRow(qPrintable(QString::number(status)))
                << ScriptedReply::json(status, QByteArray("{}")) << false;
        QTest::newRow("transport") << ScriptedReply::drop() << false;
    }

    void refreshFailures()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, signsOut);
        Keychain::save(session());
        auto model = started(environment());
        QVERIFY(model->screen().is(Screen::Kind::ready));
        m_server->script("POST", tokenPath, {reply});
        const std::optional<Session> got = await(model->freshSession(true));
        QCOMPARE(got.has_value(), !signsOut);
        QCOMPARE(model->signedIn(), !signsOut);
        QCOMPARE(model->screen().is(Screen::Kind::signIn), signsOut);
        QCOMPARE(model->errorText(), signsOut ? ranOut : QString());
        if (!signsOut)
            QCOMPARE(got->accessToken, u"acc-tok"_s);
    }

    void twoForcedCallersShareOneRefresh()
    {
        Keychain::save(session());
        auto model = started(environment());
        m_server->script("POST", tokenPath,
                         {ScriptedReply{200,
                                        {{"Content-Type", "application/json"}},
                                        QJsonDocument(TestServer::tokenReply(u"acc-2"_s, u"ref-2"_s, 3600, std::nullopt,
                                                                             u"user-1"_s, std::nullopt))
                                            .toJson(),
                                        ScriptedReply::Kind::Answer,
                                        5}});
        std::optional<Session> a, b;
        [](AppModel *m, std::optional<Session> &out) -> QCoro::Task<void> {
            out = co_await m->freshSession(true);
        }(model.get(), a);
        [](AppModel *m, std::optional<Session> &out) -> QCoro::Task<void> {
            out = co_await m->freshSession(true);
        }(model.get(), b);
        QVERIFY(spinUntil([&] { return a && b; }));
        QCOMPARE(countPath(tokenPath), 1);
        QCOMPARE(a->accessToken, u"acc-2"_s);
        QCOMPARE(*a, *b);
    }

    void signOutDuringRefresh()
    {
        Keychain::save(session());
        auto model = started(environment());
        m_server->script("POST", tokenPath,
                         {ScriptedReply{200,
                                        {{"Content-Type", "application/json"}},
                                        QJsonDocument(TestServer::tokenReply(u"acc-late"_s, u"ref-late"_s, 3600,
                                                                             std::nullopt, u"user-1"_s, std::nullopt))
                                            .toJson(),
                                        ScriptedReply::Kind::Answer,
                                        20}});
        std::optional<std::optional<Session>> got;
        [](AppModel *m, std::optional<std::optional<Session>> &out) -> QCoro::Task<void> {
            out = co_await m->freshSession(true);
        }(model.get(), got);
        await(model->signOut());
        QVERIFY(spinUntil([&] { return got.has_value(); }));
        QVERIFY(!got->has_value());
        QVERIFY(!Keychain::load());
        // The refreshed tokens are logged out too.
        QVERIFY(spinUntil([&] {
            for (const auto &r : m_server->requests("POST", logoutPath))
                if (r.header("Authorization") == std::optional<QByteArray>("Bearer acc-late"))
                    return true;
            return false;
        }));
    }

    // Session A's refresh is refused only after A signed out and B signed in:
    // the refusal ends A, which has ended already, and leaves B signed in.
    void lateRefusalLeavesTheNewSessionAlone()
    {
        Keychain::save(session());
        auto model = started(environment());
        m_server->script("POST", tokenPath,
                         {ScriptedReply::json(400, QByteArray(R"({"error":"invalid_grant"})")),
                          ScriptedReply::json(200, TestServer::tokenReply(u"acc-b"_s, u"ref-b"_s, 3600, std::nullopt,
                                                                          u"user-2"_s, u"bo@zib.test"_s))});
        m_server->script("GET", membersPath, {ScriptedReply::json(200, members("active", u"acc-b"_s, u"Beta"_s))});
        m_server->hold("POST", tokenPath);
        bool answered = false;
        [](AppModel &m, bool &done) -> QCoro::Task<void> {
            co_await m.freshSession(true);
            done = true;
        }(*model, answered);
        QVERIFY(spinUntil([&] { return m_server->requests("POST", tokenPath).size() == 1; }));
        m_server->stopHolding("POST", tokenPath);
        await(model->signOut());
        await(model->signIn(u"bo@zib.test"_s, u"pw"_s));
        QVERIFY(spinUntil([&] { return model->screen().is(Screen::Kind::ready); }));

        m_server->release("POST", tokenPath);
        QVERIFY(spinUntil([&] { return answered; }));
        QVERIFY(model->signedIn());
        QCOMPARE(model->session()->accessToken, u"acc-b"_s);
        QCOMPARE(Keychain::load()->accessToken, u"acc-b"_s);
        QVERIFY(model->screen().is(Screen::Kind::ready));
        QCOMPARE(model->errorText(), QString());
        QCOMPARE(model->accountId(), u"acc-b"_s);
    }

    void wipeRemovesExactly()
    {
        Keychain::save(session());
        storeLine(line());
        for (const char *key :
             {"lastGoodCheck", "lastKept", "lastAccountId", "lastAccountName", "lastAccountUser", "lineUnlinkPending",
              "relayRowid.acc-1.+15550001111", "skipMoveToApplications", "deviceId", "revealSent", "revealTold"})
            m_defaults->setText(QLatin1String(key), u"x"_s);
        m_server->script("GET", membersPath, {ScriptedReply::json(200, QJsonArray{})}); // revoked: wipes
        auto model = started(environment());
        for (const char *key : {"lastGoodCheck", "lastKept", "lastAccountId", "lastAccountName", "lastAccountUser",
                                "revealSent", "revealTold"})
            QVERIFY2(!m_defaults->contains(QLatin1String(key)), key);
        for (const char *key :
             {"lineUnlinkPending", "relayRowid.acc-1.+15550001111", "skipMoveToApplications", "deviceId", "ZibSiteURL"})
            QVERIFY2(m_defaults->contains(QLatin1String(key)), key);
        QVERIFY(!Keychain::load());
        QCOMPARE(model->tab(), Tab::mac);
        QVERIFY(model->accountId().isEmpty());
        QVERIFY(!model->kept());
    }

    // ---- Sign-in and sign-out ----

    void signInTrims_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("code request") << "sendCode" << QByteArray(R"({"email":"ana@zib.test","create_user":false})");
        QTest::newRow("code") << "verify" << QByteArray(R"({"type":"email","email":"ana@zib.test","token":"123456"})");
        QTest::newRow("password") << "signIn" << QByteArray(R"({"email":"ana@zib.test","password":" pw \n"})");
    }

    void signInTrims()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, body);
        m_server->script("POST", u"/auth/v1/otp"_s, {ScriptedReply::json(200, QByteArray("{}"))});
        m_server->script("POST", u"/auth/v1/verify"_s,
                         {ScriptedReply::json(200, TestServer::tokenReply(u"a"_s, u"r"_s, 3600, std::nullopt,
                                                                          u"user-1"_s, std::nullopt))});
        scriptToken(u"a"_s, u"r"_s);
        auto model = started(environment());
        const QString email = u"  ana@zib.test\n"_s;
        if (call == u"sendCode"_s)
            QVERIFY(await(model->sendCode(email)));
        else if (call == u"verify"_s)
            await(model->verify(email, u" 123456 \n"_s));
        else
            await(model->signIn(email, u" pw \n"_s));
        const RecordedRequest &sent = m_server->requests().first();
        QCOMPARE(QJsonDocument::fromJson(sent.body).object(), QJsonDocument::fromJson(body).object());
        if (call == u"sendCode"_s)
            QCOMPARE(model->noticeText(), u"Check your email for a 6 digit code."_s);
        else
            QVERIFY(spinUntil([&] { return model->screen().is(Screen::Kind::ready); }));
    }

    void signInFailures_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("refused") << TestServer::authError(TestServer::ErrorShape::ErrorDescription, 400,
                                                          u"Invalid login credentials"_s)
                                 << u"That email and password don't match."_s;
        QTest::newRow("no connection") << ScriptedReply::drop()
                                       << u"Zib couldn't reach the internet. Check your connection."_s;
    }

    void signInFailures()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, error);
        storeLine(line());
        m_server->script("POST", tokenPath, {reply});
        auto model = started(environment());
        await(model->signIn(u"ana@zib.test"_s, u"pw"_s));
        QVERIFY(!model->busy());
        QVERIFY(!model->signedIn());
        QVERIFY(model->line());
        if (!error.startsWith(u"That"_s))
            QCOMPARE(model->errorText(), error);
        else
            QVERIFY(!model->errorText().isEmpty());
    }

    void signInOfAnotherUserDropsLine_data()
    {
        QTest::addColumn<QString>("lineUser");
        QTest::addColumn<bool>("kept");
        QTest::newRow("another user's line") << u"user-9"_s << false;
        QTest::newRow("own line") << u"user-1"_s << true;
    }

    void signInOfAnotherUserDropsLine()
    {
        QFETCH(QString, lineUser);
        QFETCH(bool, kept);
        storeLine(line(lineUser));
        scriptToken(u"a"_s, u"r"_s);
        auto model = started(environment());
        bool busyWhenChecked = false;
        connect(m_server.get(), &TestServer::requestReceived, this, [&](const RecordedRequest &r) {
            if (r.path == membersPath)
                busyWhenChecked = model->busy();
        });
        await(model->signIn(u"ana@zib.test"_s, u"pw"_s));
        QVERIFY(spinUntil([&] { return model->screen().is(Screen::Kind::ready); }));
        QCOMPARE(model->line().has_value(), kept);
        QCOMPARE(Keychain::loadItem(u"line"_s).has_value(), kept);
        QVERIFY(busyWhenChecked); // still busy through the first check
        QCOMPARE(model->hasLoop(), kept);
    }

    void signOutInOrder()
    {
        Keychain::save(session());
        storeLine(line());
        auto model = started(environment());
        QVERIFY(model->hasLoop());
        m_defaults->setInteger(u"relayRowid.acc-1.+15550001111"_s, 42);
        model->setConnecting(true);
        m_server->clearRequests();
        await(model->signOut());
        QStringList order;
        for (const auto &r : m_server->requests())
            if (r.path == linePath || r.path == logoutPath)
                order << QString::fromLatin1(r.method) + u' ' + r.path;
        QCOMPARE(order, (QStringList{u"DELETE /api/mac/line"_s, u"POST /auth/v1/logout"_s}));
        QVERIFY(!model->hasLoop());
        QVERIFY(!model->relay().running);
        QVERIFY(!model->line());
        QVERIFY(!Keychain::loadItem(u"line"_s));
        QVERIFY(!Keychain::load());
        QVERIFY(!m_defaults->contains(u"lineUnlinkPending"_s)); // the service confirmed the unlink
        QCOMPARE(m_defaults->integer(u"relayRowid.acc-1.+15550001111"_s), std::optional<qint64>(42));
        QVERIFY(!model->connecting()); // the connect sheet goes with the account
        QVERIFY(model->screen().is(Screen::Kind::signIn));
    }

    void disconnectLineForgetsOnlyItsReadPosition()
    {
        Keychain::save(session());
        storeLine(line());
        m_defaults->setInteger(u"relayRowid.acc-1.+15550001111"_s, 42);
        m_defaults->setInteger(u"relayRowid.acc-2.+15559999999"_s, 7);
        m_server->script("DELETE", linePath, {ScriptedReply::json(500, QByteArray("{}"))});
        auto model = started(environment());
        const Screen before = model->screen();
        await(model->disconnectLine());
        QVERIFY(!m_defaults->contains(u"relayRowid.acc-1.+15550001111"_s));
        QVERIFY(m_defaults->contains(u"relayRowid.acc-2.+15559999999"_s));
        QCOMPARE(m_defaults->boolean(u"lineUnlinkPending"_s), std::optional(true)); // the unlink failed
        QVERIFY(!model->line());
        QCOMPARE(model->relay(), RelayStatus{});
        QCOMPARE(model->screen(), before);
        QVERIFY(model->signedIn());
    }

    // ---- Work that outlives its session ----

    // The link's answer arrives after its session ended: while sign-out still
    // waits on its logout, after it, or after a new sign-in. It is stored
    // nowhere and starts nothing; the service is told under a session that can
    // still unlink (never under the one that was logged out: the next sign-in's
    // check does it then), and never over a newer link of this Mac.
    void linkAnsweredAfterSignOut_data()
    {
        QTest::addColumn<QString>("after");           // what happens before the answer lands
        QTest::addColumn<bool>("duringLogout");       // it lands while sign-out waits on its logout
        QTest::addColumn<QByteArray>("unlinkedUnder"); // the access token of the unlink it causes; empty: none
        QTest::newRow("signed out: left pending") << u"nothing"_s << false << QByteArray();
        QTest::newRow("while sign-out waits on its logout: left pending") << u"nothing"_s << true << QByteArray();
        QTest::newRow("the same user signed in again: under the new session")
            << u"same user"_s << false << QByteArray("acc-again");
        QTest::newRow("another user signed in: under that user's session")
            << u"another user"_s << false << QByteArray("acc-b");
        QTest::newRow("the same user linked again: the newer link stays")
            << u"same user links again"_s << false << QByteArray();
    }

    void linkAnsweredAfterSignOut()
    {
        QFETCH(QString, after);
        QFETCH(bool, duringLogout);
        QFETCH(QByteArray, unlinkedUnder);
        const bool linksAgain = after == u"same user links again"_s;
        StandinSetup standin;
        standin.settings({{u"automation"_s, u"allowed"_s}});
        Keychain::save(session());
        const auto lineReply = [](const QString &token) {
            return ScriptedReply::json(200, QJsonObject{{u"handle"_s, u"+15550001111"_s}, {u"token"_s, token}});
        };
        m_server->script("POST", linePath, {lineReply(u"line-tok"_s), lineReply(u"line-tok-2"_s)});
        auto model = started(environment());
        std::optional<bool> linked;
        QVERIFY(linkOnItsWay(*model, linked));
        m_server->stopHolding("POST", linePath); // only the first link answers late

        if (duringLogout)
            m_server->hold("POST", logoutPath);
        bool signedOut = false;
        beginSignOut(*model, &signedOut);
        if (duringLogout) {
            QVERIFY(spinUntil([&] { return m_server->requests("POST", logoutPath).size() == 1; }));
            m_server->release("POST", linePath);
            QVERIFY(spinUntil([&] { return linked.has_value(); }));
            m_server->release("POST", logoutPath);
        }
        QVERIFY(spinUntil([&] { return signedOut; }));
        if (after == u"another user"_s) {
            scriptToken(u"acc-b"_s, u"ref-b"_s, u"user-2"_s);
            m_server->script("GET", membersPath, {ScriptedReply::json(200, members("active", u"acc-b"_s, u"Beta"_s))});
        } else if (after != u"nothing"_s) {
            scriptToken(u"acc-again"_s, u"ref-again"_s);
        }
        if (after != u"nothing"_s) {
            await(model->signIn(u"ana@zib.test"_s, u"pw"_s));
            QVERIFY(spinUntil([&] { return model->screen().is(Screen::Kind::ready); }));
        }
        if (linksAgain) {
            QVERIFY(await(model->connectLine(u"+15550001111"_s)));
            QVERIFY(model->hasLoop());
        }
        const qsizetype unlinksBefore = m_server->requests("DELETE", linePath).size();
        m_server->release("POST", linePath);
        QVERIFY(spinUntil([&] { return linked.has_value() && !model->busy(); }));
        QTest::qWait(5);

        QVERIFY(!*linked);
        QCOMPARE(model->screen().is(Screen::Kind::ready), after != u"nothing"_s);
        const QList<RecordedRequest> unlinks = m_server->requests("DELETE", linePath).mid(unlinksBefore);
        QCOMPARE(unlinks.size(), unlinkedUnder.isEmpty() ? 0 : 1);
        if (!unlinkedUnder.isEmpty())
            QCOMPARE(unlinks.first().header("Authorization"), std::optional<QByteArray>("Bearer " + unlinkedUnder));
        const std::optional<QJsonObject> stored = Keychain::loadItem(u"line"_s);
        if (linksAgain) {
            QCOMPARE(model->line()->token, u"line-tok-2"_s);
            QVERIFY(stored);
            QCOMPARE(stored->value(u"token"_s).toString(), u"line-tok-2"_s);
            QVERIFY(model->hasLoop());
            QVERIFY(!m_defaults->contains(u"lineUnlinkPending"_s));
            return;
        }
        QVERIFY(!model->line());
        QVERIFY(!stored);
        QVERIFY(!model->hasLoop());
        QCOMPARE(m_loopsMade, 0);
        if (!unlinkedUnder.isEmpty()) {
            QVERIFY(!m_defaults->contains(u"lineUnlinkPending"_s));
            return;
        }
        // Left pending: the next sign-in's check unlinks under its own session.
        QCOMPARE(m_defaults->boolean(u"lineUnlinkPending"_s), std::optional(true));
        scriptToken(u"acc-next"_s, u"ref-next"_s);
        await(model->signIn(u"ana@zib.test"_s, u"pw"_s));
        QVERIFY(spinUntil([&] { return model->screen().is(Screen::Kind::ready); }));
        const QList<RecordedRequest> later = m_server->requests("DELETE", linePath).mid(unlinksBefore);
        QCOMPARE(later.size(), 1);
        QCOMPARE(later.first().header("Authorization"), std::optional<QByteArray>("Bearer acc-next"));
        QVERIFY(!m_defaults->contains(u"lineUnlinkPending"_s));
    }

    // Closing the window while "Turn on sending" waits quits the application,
    // and the service may link a Mac that stored nothing: that link's unlink
    // is pending from the start, and the next start tells the service.
    void quitWhileLinkingLeavesTheUnlinkPending()
    {
        Keychain::save(session());
        auto model = started(environment());
        QVERIFY(!m_defaults->contains(u"lineUnlinkPending"_s));
        m_server->hold("POST", linePath);
        [](AppModel &m) -> QCoro::Task<void> { co_await m.connectLine(u"+15550001111"_s); }(*model);
        QVERIFY(spinUntil([&] { return m_server->requests("POST", linePath).size() == 1; }));
        QCOMPARE(m_defaults->boolean(u"lineUnlinkPending"_s), std::optional(true));
        model.reset(); // the last window closed: no line stored, so the application quits
        auto next = started(environment());
        QVERIFY(spinUntil([&] { return m_server->requests("DELETE", linePath).size() == 1; }));
        QVERIFY(spinUntil([&] { return !m_defaults->contains(u"lineUnlinkPending"_s); }));
        m_server->release("POST", linePath);
    }

    // A link the service answered without linking leaves no unlink behind, and
    // settles none that was owed before it.
    void refusedLinkLeavesNothingPending_data()
    {
        QTest::addColumn<bool>("pendingBefore");
        QTest::newRow("nothing owed before") << false;
        QTest::newRow("an unlink owed before") << true;
    }

    void refusedLinkLeavesNothingPending()
    {
        QFETCH(bool, pendingBefore);
        Keychain::save(session());
        m_server->script("POST", linePath, {ScriptedReply::json(403, QJsonObject{{u"error"_s, u"No seat."_s}})});
        m_server->script("DELETE", linePath, {ScriptedReply::json(500, QByteArray("{}"))});
        if (pendingBefore)
            m_defaults->setBoolean(u"lineUnlinkPending"_s, true);
        auto model = started(environment());
        QVERIFY(!await(model->connectLine(u"+15550001111"_s)));
        QCOMPARE(model->errorText(), u"No seat."_s);
        QCOMPARE(m_defaults->contains(u"lineUnlinkPending"_s), pendingBefore);
    }

    // A check while a link is on its way unlinks nothing: the unlink is for
    // the whole Mac and would end that link.
    void checkLeavesALinkOnItsWayAlone()
    {
        Keychain::save(session());
        auto model = started(environment());
        std::optional<bool> linked;
        QVERIFY(linkOnItsWay(*model, linked));
        QCOMPARE(m_defaults->boolean(u"lineUnlinkPending"_s), std::optional(true));
        await(model->check(false));
        QCOMPARE(m_server->requests("DELETE", linePath).size(), 0);
        m_server->release("POST", linePath);
        QVERIFY(spinUntil([&] { return linked.has_value(); }));
        QVERIFY(*linked);
        QVERIFY(!m_defaults->contains(u"lineUnlinkPending"_s));
    }

    // A late answer to an older request settles nothing owed after it left:
    // each sequence below would end with the service holding a link of this
    // Mac that the Mac neither stores nor owes an unlink for.
    void staleAnswerKeepsTheUnlinkOwed_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::newRow("an old unlink answers while a newer link is on its way") << u"unlink, link"_s;
        QTest::newRow("an old unlink answers after a newer unlink failed") << u"unlink, link, unlink"_s;
        QTest::newRow("an old link is refused after a newer link got no answer") << u"link, link"_s;
    }

    void staleAnswerKeepsTheUnlinkOwed()
    {
        QFETCH(QString, sequence);
        StandinSetup standin;
        standin.settings({{u"automation"_s, u"allowed"_s}});
        Keychain::save(session());
        if (sequence.startsWith(u"unlink"_s))
            storeLine(line());
        auto model = started(environment());
        const QByteArray first = sequence.startsWith(u"unlink"_s) ? "DELETE" : "POST";
        if (sequence == u"unlink, link, unlink"_s)
            m_server->script("DELETE", linePath,
                             {ScriptedReply::json(200, QByteArray("{}")), ScriptedReply::json(500, QByteArray("{}")),
                              ScriptedReply::json(200, QByteArray("{}"))});
        if (sequence == u"link, link"_s)
            m_server->script("POST", linePath,
                             {ScriptedReply::json(409, QJsonObject{{u"error"_s, u"Busy."_s}}), ScriptedReply::drop()});

        // The older request leaves, and its answer waits.
        m_server->hold(first, linePath);
        bool olderDone = false;
        [](AppModel &m, bool unlink, bool &done) -> QCoro::Task<void> {
            if (unlink)
                co_await m.disconnectLine();
            else
                co_await m.connectLine(u"+15550001111"_s);
            done = true;
        }(*model, first == "DELETE", olderDone);
        QVERIFY(spinUntil([&] { return m_server->requests(first, linePath).size() == 1; }));
        m_server->stopHolding(first, linePath);

        // Newer requests, and what becomes of them.
        if (sequence == u"unlink, link"_s) {
            m_server->script("POST", linePath, {ScriptedReply::drop()}); // the service may have linked; no answer came
            m_server->hold("POST", linePath);
            std::optional<bool> linked;
            [](AppModel &m, std::optional<bool> &out) -> QCoro::Task<void> {
                out = co_await m.connectLine(u"+15550001111"_s);
            }(*model, linked);
            QVERIFY(spinUntil([&] { return m_server->requests("POST", linePath).size() == 1; }));
            m_server->release(first, linePath);
            QVERIFY(spinUntil([&] { return olderDone; }));
            QCOMPARE(m_defaults->boolean(u"lineUnlinkPending"_s), std::optional(true)); // the link is on its way
            m_server->release("POST", linePath);
            QVERIFY(spinUntil([&] { return linked.has_value(); }));
            QVERIFY(!*linked);
        } else if (sequence == u"unlink, link, unlink"_s) {
            QVERIFY(await(model->connectLine(u"+15550001111"_s)));
            await(model->disconnectLine()); // answered 500: owed
            m_server->release(first, linePath);
        } else {
            QVERIFY(!await(model->connectLine(u"+15550001111"_s)));
            m_server->release(first, linePath);
        }
        QVERIFY(spinUntil([&] { return olderDone && !model->busy(); }));

        QVERIFY(!model->line());
        QCOMPARE(m_defaults->boolean(u"lineUnlinkPending"_s), std::optional(true));
        // Still owed, so the next check tells the service.
        const qsizetype unlinks = m_server->requests("DELETE", linePath).size();
        await(model->check(false));
        QCOMPARE(m_server->requests("DELETE", linePath).size(), unlinks + 1);
        QVERIFY(!m_defaults->contains(u"lineUnlinkPending"_s));
    }

    // "Stop sending" whose unlink answers late, while the user signs out, in
    // again and turns sending on: the new line starts, and the old unlink ends
    // only the line it set out to remove.
    void lateStopSendingUnlinkKeepsTheNewerLine()
    {
        StandinSetup standin;
        standin.settings({{u"automation"_s, u"allowed"_s}});
        Keychain::save(session());
        storeLine(line());
        m_server->script("POST", linePath,
                         {ScriptedReply::json(200, QJsonObject{{u"handle"_s, u"+15550001111"_s},
                                                               {u"token"_s, u"line-tok-2"_s}})});
        auto model = started(environment());
        QVERIFY(model->hasLoop());
        m_server->hold("DELETE", linePath);
        bool stopped = false;
        [](AppModel &m, bool &done) -> QCoro::Task<void> {
            co_await m.disconnectLine();
            done = true;
        }(*model, stopped);
        QVERIFY(spinUntil([&] { return m_server->requests("DELETE", linePath).size() == 1; }));
        m_server->stopHolding("DELETE", linePath);
        await(model->signOut());
        scriptToken(u"acc-again"_s, u"ref-again"_s);
        await(model->signIn(u"ana@zib.test"_s, u"pw"_s));
        QVERIFY(spinUntil([&] { return model->screen().is(Screen::Kind::ready); }));
        QVERIFY(await(model->connectLine(u"+15550001111"_s)));
        QVERIFY(model->hasLoop()); // the old removal does not hold the new line back
        m_server->release("DELETE", linePath);
        QVERIFY(spinUntil([&] { return stopped; }));
        QVERIFY(model->line());
        QCOMPARE(model->line()->token, u"line-tok-2"_s);
        const std::optional<QJsonObject> stored = Keychain::loadItem(u"line"_s);
        QVERIFY(stored);
        QCOMPARE(stored->value(u"token"_s).toString(), u"line-tok-2"_s);
        QVERIFY(model->hasLoop());
    }

    // "Stop sending" or the connect sheet's Cancel while the link is on its
    // way: the user's word wins. The link that lands after it is stored
    // nowhere, starts nothing and is unlinked; no error is shown.
    void offWhileLinkingWins_data()
    {
        QTest::addColumn<bool>("cancel"); // else "Stop sending"
        QTest::newRow("stop sending") << false;
        QTest::newRow("cancel") << true;
    }

    void offWhileLinkingWins()
    {
        QFETCH(bool, cancel);
        StandinSetup standin;
        standin.settings({{u"automation"_s, u"allowed"_s}});
        Keychain::save(session());
        auto model = started(environment());
        std::optional<bool> linked;
        QVERIFY(linkOnItsWay(*model, linked));
        if (cancel)
            model->cancelConnect();
        else
            await(model->disconnectLine());
        const qsizetype unlinks = m_server->requests("DELETE", linePath).size();
        m_server->release("POST", linePath);
        QVERIFY(spinUntil([&] { return linked.has_value() && !model->busy(); }));

        QVERIFY(!*linked);
        QVERIFY(!model->line());
        QVERIFY(!Keychain::loadItem(u"line"_s));
        QVERIFY(!model->hasLoop());
        QCOMPARE(m_loopsMade, 0);
        QCOMPARE(m_server->requests("DELETE", linePath).size(), unlinks + 1);
        QVERIFY(!m_defaults->contains(u"lineUnlinkPending"_s));
        QCOMPARE(model->errorText(), QString());
        // The word applies to that link only: the next one links and sends.
        QVERIFY(await(model->connectLine(u"+15550001111"_s)));
        QVERIFY(model->hasLoop());
    }

    // A link that lands while sign-out waits on the line's unlink is unlinked
    // too, under the ending session and before its logout.
    void linkLandingDuringSignOutsUnlinkIsUnlinked()
    {
        StandinSetup standin;
        standin.settings({{u"automation"_s, u"allowed"_s}});
        Keychain::save(session());
        storeLine(line());
        m_server->script("POST", linePath,
                         {ScriptedReply::json(200, QJsonObject{{u"handle"_s, u"+15550001111"_s},
                                                               {u"token"_s, u"line-tok-2"_s}})});
        auto model = started(environment());
        std::optional<bool> linked;
        QVERIFY(linkOnItsWay(*model, linked));
        m_server->hold("DELETE", linePath);
        bool signedOut = false;
        beginSignOut(*model, &signedOut);
        QVERIFY(spinUntil([&] { return m_server->requests("DELETE", linePath).size() == 1; }));
        m_server->stopHolding("DELETE", linePath);
        m_server->release("POST", linePath);
        QVERIFY(spinUntil([&] { return linked.has_value(); }));
        QVERIFY(!*linked);
        m_server->release("DELETE", linePath);
        QVERIFY(spinUntil([&] { return signedOut; }));

        QStringList order;
        for (const auto &r : m_server->requests())
            if ((r.method == "DELETE" && r.path == linePath) || r.path == logoutPath)
                order << QString::fromLatin1(r.method) + u' ' + r.path;
        QCOMPARE(order, (QStringList{u"DELETE /api/mac/line"_s, u"DELETE /api/mac/line"_s, u"POST /auth/v1/logout"_s}));
        for (const auto &r : m_server->requests("DELETE", linePath))
            QCOMPARE(r.header("Authorization"), std::optional<QByteArray>("Bearer acc-tok"));
        QVERIFY(!m_defaults->contains(u"lineUnlinkPending"_s));
        QVERIFY(!model->line());
        QVERIFY(!Keychain::loadItem(u"line"_s));
    }

    // While sign-out waits on its logout, "Turn on sending" and teaching do
    // nothing, and the controls show the model busy: nothing is linked past
    // the sign-out, so no line is stored, closing the window quits, and the
    // next sign-in starts sending nothing unasked.
    void nothingStartsWhileSignOutRuns_data()
    {
        QTest::addColumn<bool>("teach"); // else "Turn on sending"
        QTest::newRow("turn on sending") << false;
        QTest::newRow("teach") << true;
    }

    void nothingStartsWhileSignOutRuns()
    {
        QFETCH(bool, teach);
        StandinSetup standin;
        standin.settings({{u"automation"_s, u"allowed"_s}});
        Keychain::save(session());
        m_server->script("POST", uploadPath, {ScriptedReply::json(200, QByteArray(R"({"kept":1})"))});
        auto model = started(environment());
        QVERIFY(spinUntil([&] { return !model->busy(); }));
        m_server->hold("POST", logoutPath);
        bool signedOut = false;
        beginSignOut(*model, &signedOut);
        QVERIFY(spinUntil([&] { return m_server->requests("POST", logoutPath).size() == 1; }));
        QVERIFY(model->busy());
        if (teach)
            await(model->teach());
        else
            QVERIFY(!await(model->connectLine(u"+15550001111"_s)));
        QVERIFY(model->busy());
        m_server->release("POST", logoutPath);
        QVERIFY(spinUntil([&] { return signedOut; }));
        QVERIFY(!model->busy());

        QCOMPARE(m_server->requests("POST", linePath).size(), 0);
        QCOMPARE(countPath(uploadPath), 0);
        QVERIFY(!model->line());
        QVERIFY(!Keychain::loadItem(u"line"_s));
        QVERIFY(!m_defaults->contains(u"lineUnlinkPending"_s));
        QVERIFY(!model->kept());
        scriptToken(u"acc-again"_s, u"ref-again"_s);
        await(model->signIn(u"ana@zib.test"_s, u"pw"_s));
        QVERIFY(spinUntil([&] { return model->screen().is(Screen::Kind::ready); }));
        QVERIFY(!model->hasLoop());
        QCOMPARE(m_loopsMade, 0);
    }

    // One sign-out at a time, and its wipe ends only the session it set out
    // to end: a second sign-out meanwhile does nothing, and whoever signs in
    // meanwhile stays signed in.
    void signOutEndsOnlyItsOwnSession_data()
    {
        QTest::addColumn<bool>("signInMeanwhile"); // else a second sign-out meanwhile
        QTest::newRow("a second sign-out meanwhile") << false;
        QTest::newRow("a sign-in meanwhile") << true;
    }

    void signOutEndsOnlyItsOwnSession()
    {
        QFETCH(bool, signInMeanwhile);
        Keychain::save(session());
        AppModel::Environment env = environment();
        env.clearWebSignIn = [this] { return heldWebClear(&m_webClears, &m_holdWebClear); };
        m_holdWebClear = true;
        auto model = started(env);
        const auto signOut = [](AppModel &m, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            co_await m.signOut();
            *done = true;
        };
        const auto done = std::make_shared<bool>(false);
        signOut(*model, done);
        QVERIFY(spinUntil([&] { return m_webClears == 1; }));
        scriptToken(u"acc-again"_s, u"ref-again"_s);
        if (signInMeanwhile) {
            await(model->signIn(u"ana@zib.test"_s, u"pw"_s));
        } else {
            const auto second = std::make_shared<bool>(false);
            signOut(*model, second);
            QVERIFY(*second); // returned at once, having done nothing
            QCOMPARE(m_webClears, 1);
        }
        m_holdWebClear = false;
        QVERIFY(spinUntil([&] { return *done; }));
        if (!signInMeanwhile) {
            QCOMPARE(model->screen(), Screen::signIn());
            await(model->signIn(u"ana@zib.test"_s, u"pw"_s));
        }
        QVERIFY(spinUntil([&] { return model->screen().is(Screen::Kind::ready) && !model->busy(); }));
        QVERIFY(model->signedIn());
        QCOMPARE(Keychain::load()->accessToken, u"acc-again"_s);
        QCOMPARE(countPath(logoutPath), 1);
    }

    // Quit while sign-out waits on its logout: the session item and the
    // account's details went when it started, so the next start is signed out.
    void quitDuringSignOutStartsSignedOut()
    {
        Keychain::save(session());
        auto model = started(environment());
        QVERIFY(m_defaults->contains(u"lastAccountId"_s));
        m_server->hold("POST", logoutPath);
        [](AppModel &m) -> QCoro::Task<void> { co_await m.signOut(); }(*model);
        QVERIFY(spinUntil([&] { return m_server->requests("POST", logoutPath).size() == 1; }));
        QVERIFY(!Keychain::load());
        for (const char *key : {"lastGoodCheck", "lastAccountId", "lastAccountName", "lastAccountUser"})
            QVERIFY2(!m_defaults->contains(QLatin1String(key)), key);
        model.reset(); // the user quits
        auto next = started(environment());
        QCOMPARE(next->screen(), Screen::signIn());
        QVERIFY(!next->signedIn());
        m_server->release("POST", logoutPath);
    }

    // Sending turned on again in the same run, after "Stop sending" or after a
    // sign-out that removed a line: the removal is over, and the loop starts.
    void sendingOnAgainAfterRemoval_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("after stop sending") << false;
        QTest::newRow("after a sign-out with a line") << true;
    }

    void sendingOnAgainAfterRemoval()
    {
        QFETCH(bool, signOut);
        StandinSetup standin;
        standin.settings({{u"automation"_s, u"allowed"_s}});
        Keychain::save(session());
        storeLine(line());
        auto model = started(environment());
        QVERIFY(model->hasLoop());
        if (signOut) {
            await(model->signOut());
            scriptToken(u"acc-again"_s, u"ref-again"_s);
            await(model->signIn(u"ana@zib.test"_s, u"pw"_s));
            QVERIFY(spinUntil([&] { return model->screen().is(Screen::Kind::ready); }));
        } else {
            await(model->disconnectLine());
        }
        QVERIFY(!model->line());
        QVERIFY(await(model->connectLine(u"+15550001111"_s)));
        QVERIFY(model->line());
        QVERIFY(model->hasLoop());
        QCOMPARE(m_loopsMade, 2);
    }

    // While the unlink is on its way the line is still stored, but no new loop
    // may start for it ("Allow" in settings, the page's permission button).
    void lineBeingRemovedStartsNoLoop_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("stop sending") << false;
        QTest::newRow("sign out") << true;
    }

    void lineBeingRemovedStartsNoLoop()
    {
        QFETCH(bool, signOut);
        Keychain::save(session());
        storeLine(line());
        auto model = started(environment());
        QVERIFY(model->hasLoop());
        m_server->hold("DELETE", linePath);
        bool done = false;
        [](AppModel &m, bool signOut, bool &done) -> QCoro::Task<void> {
            if (signOut)
                co_await m.signOut();
            else
                co_await m.disconnectLine();
            done = true;
        }(*model, signOut, done);
        QVERIFY(spinUntil([&] { return m_server->requests("DELETE", linePath).size() == 1; }));
        const bool stillStored = model->line().has_value();
        model->startRelayIfReady();
        const bool startedMeanwhile = model->hasLoop();
        m_server->release("DELETE", linePath);
        QVERIFY(spinUntil([&] { return done; }));
        QVERIFY(stillStored); // the line stays while the service is told
        QVERIFY(!startedMeanwhile);
        QVERIFY(!model->hasLoop());
        QCOMPARE(m_loopsMade, 1);
    }

    // A check that began before a sign-out moves the signed-out window nowhere.
    void checkAnsweredAfterSignOut_data()
    {
        QTest::addColumn<QString>("held"); // the call the check waits on when the user signs out
        QTest::addColumn<QString>("bundle");
        QTest::newRow("access check, unreachable") << membersPath << u"/opt/Zib.app"_s;
        QTest::newRow("pending unlink, then the move gate") << linePath << u"HOME/Downloads/Zib.app"_s;
    }

    void checkAnsweredAfterSignOut()
    {
        QFETCH(QString, held);
        QFETCH(QString, bundle);
        Keychain::save(session());
        AppModel::Environment env = environment();
        env.bundlePath = bundle.replace(u"HOME"_s, m_home->path());
        auto model = started(env);
        const QByteArray method = held == linePath ? "DELETE" : "GET";
        m_server->script("GET", membersPath, {ScriptedReply::json(500, QByteArray("[]"))});
        if (held == linePath) {
            m_server->script("GET", membersPath, {ScriptedReply::json(200, members("active"))});
            m_defaults->setBoolean(u"lineUnlinkPending"_s, true);
        }
        m_server->hold(method, held);
        bool done = false;
        [](AppModel &m, bool &done) -> QCoro::Task<void> {
            co_await m.check(false);
            done = true;
        }(*model, done);
        QVERIFY(spinUntil([&] { return m_server->requests(method, held).size() == 1; }));
        await(model->signOut());
        m_server->release(method, held);
        QVERIFY(spinUntil([&] { return done; }));
        QTest::qWait(10);
        QCOMPARE(model->screen(), Screen::signIn());
        QVERIFY(!model->signedIn());
        QVERIFY(!model->checkingMessages);
    }

    // Teaching that finishes after a sign-out keeps nothing for the next user.
    void teachAnsweredAfterSignOut()
    {
        Keychain::save(session());
        auto model = started(environment());
        QVERIFY(spinUntil([&] { return model->scan().has_value() && !model->busy(); }));
        m_server->script("POST", uploadPath, {ScriptedReply::json(200, QByteArray(R"({"kept":1})"))});
        m_server->hold("POST", uploadPath);
        bool done = false;
        [](AppModel &m, bool &done) -> QCoro::Task<void> {
            co_await m.teach();
            done = true;
        }(*model, done);
        QVERIFY(spinUntil([&] { return m_server->requests("POST", uploadPath).size() == 1; }));
        await(model->signOut());
        m_server->release("POST", uploadPath);
        QVERIFY(spinUntil([&] { return done; }));
        QVERIFY(!model->kept());
        QVERIFY(!m_defaults->contains(u"lastKept"_s));
        QCOMPARE(model->tab(), Tab::mac);
        QVERIFY(!model->busy());
    }

    // A Messages check that began before a sign-out moves nothing; a user who
    // signs in meanwhile gets a check of their own.
    void messagesCheckAnsweredAfterSignOut_data()
    {
        QTest::addColumn<bool>("anotherSignsIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("another user signed in") << true;
    }

    void messagesCheckAnsweredAfterSignOut()
    {
        QFETCH(bool, anotherSignsIn);
        Keychain::save(session());
        auto model = started(environment());
        QVERIFY(model->screen().is(Screen::Kind::ready));
        GatedFileProbe gated;
        FileProbe::setStandard(&gated);
        model->checkMessages();
        await(model->signOut());
        if (anotherSignsIn) {
            scriptToken(u"acc-b"_s, u"ref-b"_s, u"user-2"_s);
            m_server->script("GET", membersPath, {ScriptedReply::json(200, members("active", u"acc-b"_s, u"Beta"_s))});
            await(model->signIn(u"b@zib.test"_s, u"pw"_s));
        }
        gated.open.release();
        QVERIFY(spinUntil([&] { return !model->checkingMessages && !model->busy(); }));
        FileProbe::setStandard(nullptr);
        QCOMPARE(model->screen().is(Screen::Kind::ready), anotherSignsIn);
        QCOMPARE(model->screen().is(Screen::Kind::signIn), !anotherSignsIn);
        QCOMPARE(model->scan().has_value(), anotherSignsIn);
    }

    // A reading of Messages that lands after a sign-out shows the next
    // session nothing: no counts, no error.
    void readingAnsweredAfterSignOut_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("read") << false;
        QTest::newRow("unreadable") << true;
    }

    void readingAnsweredAfterSignOut()
    {
        QFETCH(bool, unreadable);
        Keychain::save(session());
        auto model = started(environment());
        QVERIFY(spinUntil([&] { return model->scan().has_value() && !model->busy(); }));
        // The reading waits behind a task that holds the only worker until the test lets it go.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        auto gate = std::make_shared<QSemaphore>();
        static_cast<void>(QtConcurrent::run([gate] { gate->acquire(); }));
        model->rescan();
        await(model->signOut());
        if (unreadable)
            QFile::remove(m_chat->path());
        gate->release();
        const bool ended = spinUntil([&] { return !model->busy(); });
        pool->setMaxThreadCount(threads);
        QVERIFY(ended);
        QVERIFY(!model->scan());
        QCOMPARE(model->errorText(), QString());
    }

    // Teaching and "Turn on sending" check first; when another user signs in
    // while that check runs, the flow stops: nothing is uploaded or linked on
    // the first user's word.
    void flowStopsWhenAnotherUserSignsInDuringItsCheck_data()
    {
        QTest::addColumn<bool>("teach"); // else "Turn on sending"
        QTest::newRow("teach") << true;
        QTest::newRow("turn on sending") << false;
    }

    void flowStopsWhenAnotherUserSignsInDuringItsCheck()
    {
        QFETCH(bool, teach);
        StandinSetup standin;
        standin.settings({{u"automation"_s, u"allowed"_s}});
        // The first session is near its end: every check renews it first.
        Keychain::save(session(u"user-1"_s, 600));
        m_server->script("POST", tokenPath,
                         {ScriptedReply::json(200, TestServer::tokenReply(u"acc-tok"_s, u"ref-tok"_s, 600, std::nullopt,
                                                                          u"user-1"_s, u"ana@zib.test"_s))});
        m_server->script("POST", uploadPath, {ScriptedReply::json(200, QByteArray(R"({"kept":1})"))});
        auto model = started(environment());
        QVERIFY(model->screen().is(Screen::Kind::ready));
        QVERIFY(spinUntil([&] { return !model->busy(); }));
        const qsizetype renewals = m_server->requests("POST", tokenPath).size();
        m_server->hold("POST", tokenPath);
        bool done = false;
        [](AppModel &m, bool teach, bool &done) -> QCoro::Task<void> {
            if (teach)
                co_await m.teach();
            else
                co_await m.connectLine(u"+15550001111"_s);
            done = true;
        }(*model, teach, done);
        QVERIFY(spinUntil([&] { return m_server->requests("POST", tokenPath).size() == renewals + 1; }));
        await(model->signOut());
        m_server->script("POST", u"/auth/v1/verify"_s,
                         {ScriptedReply::json(200, TestServer::tokenReply(u"acc-b"_s, u"ref-b"_s, 3600, std::nullopt,
                                                                          u"user-2"_s, u"b@zib.test"_s))});
        m_server->script("GET", membersPath, {ScriptedReply::json(200, members("active", u"acc-b"_s, u"Beta"_s))});
        await(model->verify(u"b@zib.test"_s, u"123456"_s));
        QVERIFY(spinUntil([&] { return model->screen().is(Screen::Kind::ready) && !model->checkingMessages; }));
        m_server->release("POST", tokenPath);
        QVERIFY(spinUntil([&] { return done && !model->busy(); }));
        QCOMPARE(countPath(uploadPath), 0);
        QVERIFY(!model->kept());
        QCOMPARE(model->tab(), Tab::mac);
        QCOMPARE(m_server->requests("POST", linePath).size(), 0);
        QVERIFY(!model->line());
        QCOMPARE(model->accountName(), u"Beta"_s);
    }

    // Ready, offline, ready while the stopped loop's cycle still waits on
    // Messages: the new loop begins only once that cycle has ended.
    void newLoopWaitsForTheStoppedOnesLastCycle()
    {
        Keychain::save(session());
        storeLine(line());
        auto gate = std::make_shared<QSemaphore>();
        auto probes = std::make_shared<std::atomic<int>>(0);
        m_relayProbe = [gate, probes] {
            ++*probes;
            gate->acquire();
            gate->release();
            return Permissions::ProbeResult{AutomationState::allowed(), true};
        };
        auto model = started(environment());
        QVERIFY(spinUntil([&] { return *probes == 1; }));
        model->setScreen(Screen::offline());
        model->setScreen(Screen::ready());
        QVERIFY(model->hasLoop());
        QCOMPARE(m_loopsMade, 2);
        QTest::qWait(20);
        QCOMPARE(*probes, 1); // the new loop has not begun
        gate->release();
        QVERIFY(spinUntil([&] { return *probes == 2; }));
        QVERIFY(model->hasLoop());
    }

    // The line is retired while the loop's last cycle still runs: a line linked
    // again starts its loop only once that cycle has ended.
    void newLoopWaitsForTheRetiredOnesLastCycle()
    {
        StandinSetup standin;
        standin.settings({{u"automation"_s, u"allowed"_s}});
        Keychain::save(session());
        storeLine(line());
        auto gate = std::make_shared<QSemaphore>();
        auto probes = std::make_shared<std::atomic<int>>(0);
        m_relayProbe = [gate, probes] {
            ++*probes;
            gate->acquire();
            gate->release();
            return Permissions::ProbeResult{AutomationState::allowed(), true};
        };
        RelayLoop::Stopped firstStopped;
        AppModel::Environment env = environment();
        const auto realMake = env.makeLoop;
        env.makeLoop = [&](LineInfo l, RelayLoop::Report r, RelayLoop::Stopped s) {
            if (!firstStopped)
                firstStopped = s;
            return realMake(std::move(l), std::move(r), std::move(s));
        };
        auto model = started(env);
        QVERIFY(spinUntil([&] { return *probes == 1; }));
        firstStopped(RelayLoop::retiredSentence);
        QVERIFY(spinUntil([&] { return !model->line(); }));
        QVERIFY(!model->hasLoop());
        QVERIFY(await(model->connectLine(u"+15550001111"_s)));
        QVERIFY(model->hasLoop());
        QCOMPARE(m_loopsMade, 2);
        QTest::qWait(20);
        QCOMPARE(*probes, 1); // the new loop has not begun
        gate->release();
        QVERIFY(spinUntil([&] { return *probes == 2; }));
    }

    // ---- The screen's side effects ----

    void screenTransitions_data()
    {
        QTest::addColumn<Screen>("from");
        QTest::addColumn<Screen>("to");
        QTest::addColumn<int>("effects"); // readiness offers and status writes, each
        QTest::addColumn<bool>("loopAfter");
        QTest::newRow("ready to ready") << Screen::ready() << Screen::ready() << 0 << true;
        QTest::newRow("ready to loading") << Screen::ready() << Screen::loading() << 1 << true;
        QTest::newRow("ready to offline") << Screen::ready() << Screen::offline() << 1 << false;
        QTest::newRow("paused A to paused B") << Screen::paused(u"A"_s) << Screen::paused(u"B"_s) << 1 << false;
        QTest::newRow("paused to paused, same") << Screen::paused(u"A"_s) << Screen::paused(u"A"_s) << 0 << false;
        QTest::newRow("sign-in to ready") << Screen::signIn() << Screen::ready() << 1 << true;
    }

    void screenTransitions()
    {
        QFETCH(Screen, from);
        QFETCH(Screen, to);
        QFETCH(int, effects);
        QFETCH(bool, loopAfter);
        Keychain::save(session());
        storeLine(line());
        auto model = started(environment());
        QVERIFY(model->screen().is(Screen::Kind::ready));
        model->setScreen(from);
        QCOMPARE(model->hasLoop(), from.is(Screen::Kind::ready));
        QSignalSpy offers(model->dash(), &DashboardModel::readinessOffered);
        const int writesBefore = m_statusWrites;
        const int loopsBefore = m_loopsMade;
        model->setScreen(to);
        QCOMPARE(offers.count() > 0 ? 1 : 0, effects);
        QCOMPARE(m_statusWrites - writesBefore, effects);
        QCOMPARE(model->hasLoop(), loopAfter);
        QCOMPARE(m_loopsMade - loopsBefore, !from.is(Screen::Kind::ready) && to.is(Screen::Kind::ready) ? 1 : 0);
        if (!loopAfter)
            QVERIFY(!model->relay().running);
    }

    void lateReportOfAnOldLoopIsIgnored()
    {
        Keychain::save(session());
        storeLine(line());
        RelayLoop::Report oldReport;
        RelayLoop::Stopped oldStopped;
        AppModel::Environment env = environment();
        const auto realMake = env.makeLoop;
        env.makeLoop = [&](LineInfo l, RelayLoop::Report r, RelayLoop::Stopped s) {
            if (!oldReport) {
                oldReport = r;
                oldStopped = s;
            }
            return realMake(std::move(l), std::move(r), std::move(s));
        };
        auto model = started(env);
        model->setScreen(Screen::offline());
        model->setScreen(Screen::ready()); // a newer loop runs now
        QVERIFY(model->hasLoop());
        RelayStatus late;
        late.problem = u"old"_s;
        oldReport(late);
        oldStopped(u"Sending was turned off for this Mac."_s);
        QTest::qWait(10);
        QVERIFY(model->hasLoop());
        QVERIFY(model->line());
        QVERIFY(model->relay().problem != std::optional(u"old"_s));
    }

    // ---- Sending control ----

    void startRelayConditions_data()
    {
        QTest::addColumn<QString>("lineUser");
        QTest::addColumn<QString>("lineAccount");
        QTest::addColumn<QString>("checkedAccount");
        QTest::addColumn<bool>("starts");
        QTest::newRow("same user, same account") << u"user-1"_s << u"acc-1"_s << u"acc-1"_s << true;
        QTest::newRow("another user's line") << u"user-9"_s << u"acc-1"_s << u"acc-1"_s << false;
        QTest::newRow("another account") << u"user-1"_s << u"acc-2"_s << u"acc-1"_s << false;
        QTest::newRow("account not known yet") << u"user-1"_s << u"acc-2"_s << QString() << true;
    }

    void startRelayConditions()
    {
        QFETCH(QString, lineUser);
        QFETCH(QString, lineAccount);
        QFETCH(QString, checkedAccount);
        QFETCH(bool, starts);
        Keychain::save(session());
        LineInfo l = line(lineUser);
        l.accountId = lineAccount;
        storeLine(l);
        if (checkedAccount.isEmpty()) {
            // Unreachable within the grace, with no cached account: the account stays unknown.
            m_defaults->setDate(u"lastGoodCheck"_s, m_clock->now());
            m_server->script("GET", membersPath, {ScriptedReply::drop()});
        }
        auto model = started(environment());
        QVERIFY(model->screen().is(Screen::Kind::ready));
        QCOMPARE(model->accountId(), checkedAccount);
        QCOMPARE(model->hasLoop(), starts);
        model->startRelayIfReady();
        QCOMPARE(m_loopsMade, starts ? 1 : 0); // a second call makes no second loop
    }

    void connectLine_data()
    {
        QTest::addColumn<QList<ScriptedReply>>("memberReplies");
        QTest::addColumn<QString>("automation"); // what the stand-in answers the probe
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QString>("error");
        const auto active = ScriptedReply::json(200, members("active"));
        QTest::newRow("linked and allowed") << QList{active} << u"allowed"_s << true << true << QString();
        QTest::newRow("linked, Messages refused") << QList{active} << u"denied"_s << true << false << QString();
        QTest::newRow("sign-in ran out") << QList{active, ScriptedReply::json(401, QByteArray("{}"))} << u"allowed"_s
                                         << false << false << ranOut;
    }

    void connectLine()
    {
        QFETCH(QList<ScriptedReply>, memberReplies);
        QFETCH(QString, automation);
        QFETCH(bool, linked);
        QFETCH(bool, loop);
        QFETCH(QString, error);
        StandinSetup standin;
        standin.settings({{u"automation"_s, automation}});
        Keychain::save(session());
        m_server->script("GET", membersPath, memberReplies);
        m_server->script("POST", tokenPath, {ScriptedReply::json(400, QByteArray("{}"))});
        auto model = started(environment());
        const bool answer = await(model->connectLine(u"  +1 555 000 1111\n"_s));
        QCOMPARE(answer, linked);
        QCOMPARE(model->line().has_value(), linked);
        QCOMPARE(model->hasLoop(), loop);
        QCOMPARE(model->errorText(), error);
        QVERIFY(!model->busy());
        if (linked) {
            QCOMPARE(m_server->requests("POST", linePath).first().json()[u"handle"_s].toString(), u"+1 555 000 1111"_s);
            QCOMPARE(model->automation().kind,
                     automation == u"allowed"_s ? AutomationState::Kind::allowed : AutomationState::Kind::denied);
        }
    }

    void retiredLine_data()
    {
        QTest::addColumn<bool>("notificationsAllowed");
        QTest::newRow("notifications on") << true;
        QTest::newRow("notifications off") << false;
    }

    void retiredLine()
    {
        QFETCH(bool, notificationsAllowed);
        m_notifier->allow = notificationsAllowed;
        Keychain::save(session());
        storeLine(line());
        RelayLoop::Stopped stopped;
        AppModel::Environment env = environment();
        const auto realMake = env.makeLoop;
        env.makeLoop = [&](LineInfo l, RelayLoop::Report r, RelayLoop::Stopped s) {
            stopped = s;
            return realMake(std::move(l), std::move(r), std::move(s));
        };
        auto model = started(env);
        QVERIFY(spinUntil([&] { return model->notificationsOn() == notificationsAllowed; }));
        stopped(u"Sending was turned off for this Mac."_s);
        QVERIFY(spinUntil([&] { return !model->hasLoop(); }));
        QVERIFY(!model->line());
        QVERIFY(!Keychain::loadItem(u"line"_s));
        QCOMPARE(model->relay().problem, std::optional(u"Sending was turned off for this Mac."_s));
        QVERIFY(!model->relay().running);
        QCOMPARE(model->relay().sentToday, 0);
        QTest::qWait(10);
        QCOMPARE(m_notifier->posts.size(), notificationsAllowed ? size_t(1) : size_t(0));
        if (notificationsAllowed)
            QCOMPARE(m_notifier->posts.front().title, u"Zib stopped sending"_s);
    }

    void disconnectedLineKeepsNoReadPosition()
    {
        Keychain::save(session());
        storeLine(line());
        auto model = started(environment());
        QVERIFY(model->hasLoop());
        await(model->disconnectLine());
        QTest::qWait(20); // the finished loop's last cycle ends meanwhile
        QVERIFY(!m_defaults->contains(u"relayRowid.acc-1.+15550001111"_s));
    }

    void handleBridge_data()
    {
        QTest::addColumn<BridgeMessage>("message");
        QTest::addColumn<bool>("denied"); // Messages control refused earlier
        QTest::addColumn<bool>("lineStored");
        QTest::addColumn<QString>("pane"); // the settings pane opened, if any
        QTest::addColumn<bool>("probed");  // Messages was asked
        QTest::addColumn<bool>("posted");  // a notification went out
        QTest::addColumn<bool>("forced");  // readiness pushed even when unchanged
        QTest::addColumn<bool>("sheet");   // the connect sheet raised
        using P = BridgeMessage::Permission;
        const QString fda = u"x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"_s;
        const QString automation = u"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"_s;
        QTest::newRow("Full Disk Access") << BridgeMessage::openPermission(P::fullDiskAccess) << false << false << fda
                                          << false << false << false << false;
        QTest::newRow("Messages, refused before: the pane, no probe")
            << BridgeMessage::openPermission(P::messagesAutomation) << true << false << automation << false << false
            << false << false;
        QTest::newRow("Messages: probe") << BridgeMessage::openPermission(P::messagesAutomation) << false << false
                                         << QString() << true << false << false << false;
        QTest::newRow("notify, notifications off") << BridgeMessage::notify(u"Hi"_s, u"There"_s, u"/app"_s) << false
                                                   << false << QString() << false << true << false << false;
        QTest::newRow("readiness") << BridgeMessage::readiness() << false << false << QString() << false << false
                                   << true << false;
        QTest::newRow("enable sending, line stored")
            << BridgeMessage::enableSending() << false << true << QString() << false << false << true << false;
        QTest::newRow("enable sending, no line")
            << BridgeMessage::enableSending() << false << false << QString() << false << false << false << true;
    }

    void handleBridge()
    {
        QFETCH(BridgeMessage, message);
        QFETCH(bool, denied);
        QFETCH(bool, lineStored);
        QFETCH(QString, pane);
        QFETCH(bool, probed);
        QFETCH(bool, posted);
        QFETCH(bool, forced);
        QFETCH(bool, sheet);
        StandinSetup standin;
        standin.settings({{u"automation"_s, u"allowed"_s}});
        m_notifier->allow = false;
        if (lineStored)
            storeLine(line());
        AppModel model(AppModel::Still{}, environment());
        if (denied) {
            m_automation->current = AutomationPermission::State::Denied;
            await(model.refreshAutomation());
        }
        AppModelTesting::setError(model, u"Earlier trouble."_s);
        QSignalSpy offers(model.dash(), &DashboardModel::readinessOffered);
        model.handleBridge(message);
        const auto wasForced = [&] {
            return std::any_of(offers.cbegin(), offers.cend(),
                               [](const QList<QVariant> &o) { return o.at(0).toBool(); });
        };
        QVERIFY(spinUntil([&] { return !model.busy(); }));
        // The readiness answer waits for a checklist refresh that runs off the main thread.
        if (forced)
            QVERIFY(spinUntil(wasForced));
        QTest::qWait(20);
        QCOMPARE(m_workspace->panes, pane.isEmpty() ? std::vector<QString>{} : std::vector<QString>{pane});
        QCOMPARE(model.automation().kind == AutomationState::Kind::allowed, probed);
        QCOMPARE(m_notifier->posts.size(), posted ? size_t(1) : size_t(0));
        QCOMPARE(wasForced(), forced);
        QCOMPARE(model.connecting(), sheet);
        QCOMPARE(model.errorText(), sheet ? QString() : u"Earlier trouble."_s); // the sheet opens clean
    }

    // ---- Checklist ----

    void readiness_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("databaseReadable");
        QTest::addColumn<bool>("fullDiskAccess");
        QTest::newRow("ready: no probe needed") << true << false << true;
        QTest::newRow("not ready, readable") << false << true << true;
        QTest::newRow("not ready, unreadable") << false << false << false;
    }

    void readiness()
    {
        QFETCH(bool, ready);
        QFETCH(bool, databaseReadable);
        QFETCH(bool, fullDiskAccess);
        AppModel model(AppModel::Still{}, environment());
        model.setScreen(ready ? Screen::ready() : Screen::signIn());
        if (!databaseReadable)
            QFile::remove(m_chat->path());
        const Readiness r = model.readiness();
        QCOMPARE(r.fullDiskAccess, fullDiskAccess);
        QCOMPARE(r.app, u"mac"_s);
        QCOMPARE(r.version, u"dev"_s);
        QVERIFY(!r.messagesAutomation && !r.notifications && !r.sendingEnabled && !r.lineLive);
    }

    // What the relay's status shows on the page and in the status file.
    void whatTheRelayShows_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("signedIn"); // Messages signed in: 1, 0, or -1 when it could not be asked
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("messagesAutomation");
        QTest::addColumn<bool>("lineLive");
        QTest::addColumn<QString>("lastError");
        QTest::newRow("running, Messages answered") << true << 1 << QString() << QString() << true << true << QString();
        QTest::newRow("running, Messages signed out") << true << 0 << QString() << QString() << true << true << QString();
        QTest::newRow("running, Messages not asked") << true << -1 << QString() << QString() << false << true
                                                     << QString();
        QTest::newRow("running with a problem") << true << 1 << u"P"_s << QString() << true << false << u"P"_s;
        QTest::newRow("stopped") << false << 1 << QString() << QString() << false << false << QString();
        QTest::newRow("an error outranks the problem") << true << 1 << u"P"_s << u"E"_s << true << false << u"E"_s;
    }

    void whatTheRelayShows()
    {
        QFETCH(bool, running);
        QFETCH(int, signedIn);
        QFETCH(QString, problem);
        QFETCH(QString, error);
        QFETCH(bool, messagesAutomation);
        QFETCH(bool, lineLive);
        QFETCH(QString, lastError);
        AppModel model(AppModel::Still{}, environment());
        AppModelTesting::setLine(model, line());
        RelayStatus relay;
        relay.running = running;
        relay.lineOn = true;
        if (signedIn >= 0)
            relay.signedIn = signedIn == 1;
        if (!problem.isEmpty())
            relay.problem = problem;
        AppModelTesting::setRelay(model, relay);
        if (!error.isEmpty())
            AppModelTesting::setError(model, error);
        const Readiness r = model.readiness();
        QCOMPARE(r.messagesAutomation, messagesAutomation);
        QCOMPARE(r.lineLive, lineLive);
        const StatusFile::Status status = StatusFile::of(model, false);
        QCOMPARE(status.lastError.value_or(QString()), lastError);
        QCOMPARE(status.permissions.messagesAutomation, messagesAutomation);
        QCOMPARE(status.sending, running);
    }

    void setupLeftCountsFive()
    {
        AppModel model(AppModel::Still{}, environment());
        QCOMPARE(model.setupLeft(), 5);
        m_defaults->setInteger(u"lastKept"_s, 3);
        AppModel taught(AppModel::Still{}, environment());
        QCOMPARE(taught.setupLeft(), 4);
    }

    void refreshAutomationNeverWritesUnknown()
    {
        StandinSetup standin;
        standin.settings({{u"automation"_s, u"denied"_s}});
        AppModel model(AppModel::Still{}, environment());
        await(model.allowMessages());
        QCOMPARE(model.automation().kind, AutomationState::Kind::denied);
        m_automation->current = AutomationPermission::State::Unknown;
        await(model.refreshAutomation());
        QCOMPARE(model.automation().kind, AutomationState::Kind::denied);
        m_automation->current = AutomationPermission::State::Allowed;
        await(model.refreshAutomation());
        QCOMPARE(model.automation().kind, AutomationState::Kind::allowed);
    }

    void opensAtLogin_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("refused");
        QTest::newRow("turned on") << true << false;
        QTest::newRow("turned off") << false << false;
        QTest::newRow("refused") << true << true;
    }

    void opensAtLogin()
    {
        QFETCH(bool, on);
        QFETCH(bool, refused);
        struct RefusingLoginItem final : LoginItem
        {
            void setEnabled(bool) override { throw ZibError(u"no"_s); }
            bool isEnabled() const override { return false; }
        } refusing;
        if (refused)
            LoginItem::setStandard(&refusing);
        m_login->enabled = !on;
        AppModel model(AppModel::Still{}, environment());
        model.setOpensAtLogin(on);
        QCOMPARE(model.opensAtLogin(), refused ? false : on);
        QCOMPARE(model.errorText(),
                 refused ? u"macOS didn't let Zib change that. Turn it on in System Settings, General, Login Items."_s
                         : QString());
        LoginItem::setStandard(m_login.get());
    }

    void checkMessagesApplyRule_data()
    {
        QTest::addColumn<Screen>("movedTo"); // where another flow moves the screen while the probe runs
        QTest::addColumn<bool>("applied");
        QTest::newRow("stayed") << Screen::fullDiskAccess(MessagesAccess::needsFullDiskAccess) << true;
        QTest::newRow("to offline") << Screen::offline() << false;
        QTest::newRow("to move") << Screen::moveToApplications() << true;
        QTest::newRow("to sign-in") << Screen::signIn() << false;
    }

    void checkMessagesApplyRule()
    {
        QFETCH(Screen, movedTo);
        QFETCH(bool, applied);
        Keychain::save(session());
        auto model = started(environment());
        model->setScreen(Screen::fullDiskAccess(MessagesAccess::needsFullDiskAccess));
        // The probe waits until the screen has moved, however fast the worker thread is.
        GatedFileProbe gated;
        FileProbe::setStandard(&gated);
        model->checkMessages();
        model->setScreen(movedTo);
        gated.open.release();
        QVERIFY(spinUntil([&] { return !model->checkingMessages; }));
        FileProbe::setStandard(nullptr);
        QCOMPARE(model->screen().is(Screen::Kind::ready), applied);
    }

    // ---- Moving into place ----

    void moveToApplications_data()
    {
        QTest::addColumn<QString>("installed"); // identifier of what is already there; "-": nothing, "": no identifier
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("relaunched");
        QTest::addColumn<QString>("system"); // the system's folder: "writable", "missing" or "read-only"
        QTest::addColumn<QString>("folder"); // where the copy goes, under the home folder
        QTest::newRow("nothing there") << u"-"_s << QString() << true << u"writable"_s << u"opt"_s;
        QTest::newRow("an older copy") << u"app.zib.mac"_s << QString() << true << u"writable"_s << u"opt"_s;
        QTest::newRow("another app")
            << u"com.other"_s
            << u"There's already a different app called Zib in Applications. Rename or remove it, then try again."_s
            << false << u"writable"_s << u"opt"_s;
        QTest::newRow("a bundle without identifier")
            << QString()
            << u"There's already a different app called Zib in Applications. Rename or remove it, then try again."_s
            << false << u"writable"_s << u"opt"_s;
        // An ordinary user cannot write the system's folder: the copy goes to their own.
        QTest::newRow("no system folder") << u"-"_s << QString() << true << u"missing"_s << u"Applications"_s;
        QTest::newRow("a read-only system folder")
            << u"-"_s << QString() << true << u"read-only"_s << u"Applications"_s;
        QTest::newRow("an older copy in the user's folder")
            << u"app.zib.mac"_s << QString() << true << u"missing"_s << u"Applications"_s;
    }

    void moveToApplications()
    {
        QFETCH(QString, installed);
        QFETCH(QString, error);
        QFETCH(bool, relaunched);
        QFETCH(QString, system);
        QFETCH(QString, folder);
        const auto makeBundle = [](const QString &path, const QString &id) {
            QDir().mkpath(path + u"/Contents/MacOS"_s);
            QFile info(path + u"/Contents/Info.json"_s);
            QVERIFY(info.open(QIODevice::WriteOnly));
            info.write(id.isEmpty() ? QByteArray("{}")
                                    : QJsonDocument(QJsonObject{{u"CFBundleIdentifier"_s, id}}).toJson());
        };
        const QString source = m_home->filePath(u"Downloads/Zib.app"_s);
        makeBundle(source, u"app.zib.mac"_s);
        const QString target = m_home->filePath(folder + u"/Zib.app"_s);
        if (installed != u"-"_s)
            makeBundle(target, installed);
        const QString systemFolder = m_home->filePath(u"opt"_s);
        if (system != u"missing"_s)
            QDir().mkpath(systemFolder);
        if (system == u"read-only"_s)
            QFile::setPermissions(systemFolder, QFile::ReadOwner | QFile::ExeOwner);
        AppModel::Environment env = environment();
        env.bundlePath = source;
        // The superuser may write into any folder: the file system's answer is the test's here.
        if (system == u"read-only"_s)
            env.mayWrite = [systemFolder](const QString &f) {
                return f != systemFolder && AppModel::Environment::writableFolder(f);
            };
        AppModel model(AppModel::Still{}, env);
        m_instances->instances = {{4242, m_clock->now(), false}}; // the new copy, up at once
        model.moveToApplications();
        QVERIFY(model.busy()); // the outcome comes on a later turn, never inside the click
        QVERIFY(spinUntil([&] { return !model.busy() || !m_launched.isEmpty(); }));
        if (relaunched) {
            QVERIFY2(model.errorText().isEmpty(), qPrintable(model.errorText()));
            QVERIFY(spinUntil([&] {
                m_clock->advance(500ms);
                return m_quits == 1;
            }));
            QCOMPARE(m_launched, QStringList{target});
            QCOMPARE(Install::bundleIdentifier(target), std::optional(u"app.zib.mac"_s));
            if (folder == u"Applications"_s)
                QVERIFY(Install::inApplications(target, m_home->path()));
        } else {
            QCOMPARE(model.errorText(), error);
            QVERIFY(m_launched.isEmpty());
        }
        QCOMPARE(QDir(m_home->filePath(folder)).entryList({u".Zib-moving-*"_s}, QDir::AllEntries | QDir::Hidden),
                 QStringList{});
        if (folder != u"opt"_s)
            QVERIFY(!QFileInfo::exists(systemFolder + u"/Zib.app"_s));
        QFile::setPermissions(systemFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void relaunchWaitsForANewCopy_data()
    {
        QTest::addColumn<qint64>("otherStartedSecondsAgo"); // -1: none runs
        QTest::addColumn<bool>("quits");
        QTest::newRow("a new copy") << qint64(0) << true;
        QTest::newRow("within a second's slack") << qint64(1) << true;
        QTest::newRow("an older copy") << qint64(5) << false;
        QTest::newRow("none") << qint64(-1) << false;
    }

    void relaunchWaitsForANewCopy()
    {
        QFETCH(qint64, otherStartedSecondsAgo);
        QFETCH(bool, quits);
        AppModel model(AppModel::Still{}, environment());
        if (otherStartedSecondsAgo >= 0)
            m_instances->instances = {{4242, m_clock->now().addSecs(-otherStartedSecondsAgo), false}};
        bool done = false;
        [](AppModel &m, bool &done) -> QCoro::Task<void> {
            co_await m.relaunch(u"/opt/Zib.app"_s, u"Quit Zib, then open it again."_s);
            done = true;
        }(model, done);
        for (int i = 0; i < 25 && !done; ++i) {
            m_clock->advance(500ms);
            QTest::qWait(1);
        }
        QVERIFY(done);
        QCOMPARE(m_quits, quits ? 1 : 0);
        QCOMPARE(model.errorText(), quits ? QString() : u"Quit Zib, then open it again."_s);
        QCOMPARE(m_instances->asked, quits ? 1 : 20);
    }

    // What a restart starts: a bundle's own program, or the program itself outside any bundle.
    void launchStartsTheProgram_data()
    {
        QTest::addColumn<QString>("path");    // what the model asks to start, under the home folder
        QTest::addColumn<QString>("program"); // the program that must run
        QTest::newRow("a bundle") << u"Zib.app"_s << u"Zib.app/Contents/MacOS/zib"_s;
        QTest::newRow("a program outside any bundle") << u"build/zib"_s << u"build/zib"_s;
    }

    void launchStartsTheProgram()
    {
        QFETCH(QString, path);
        QFETCH(QString, program);
        const QString programPath = m_home->filePath(program);
        QVERIFY(QDir().mkpath(QFileInfo(programPath).path()));
        QFile script(programPath);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$0\" > \"$0.started\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(AppModel::Environment::process().launch(m_home->filePath(path)));
        QTRY_VERIFY(QFileInfo::exists(programPath + u".started"_s));
    }

    void skipMoveIsRemembered()
    {
        Keychain::save(session());
        AppModel::Environment env = environment();
        env.bundlePath = m_home->filePath(u"Downloads/Zib.app"_s);
        auto model = started(env);
        QVERIFY(model->screen().is(Screen::Kind::moveToApplications));
        model->skipMove();
        QVERIFY(spinUntil([&] { return model->screen().is(Screen::Kind::ready); }));
        auto again = started(env);
        QVERIFY(again->screen().is(Screen::Kind::ready));
    }

    // ---- Voice teaching ----

    void teach_data()
    {
        QTest::addColumn<ScriptedReply>("upload");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("taught");
        QTest::addColumn<bool>("accountKnown"); // else unreachable within the grace, with no cached account
        const ScriptedReply kept = ScriptedReply::json(200, QByteArray(R"({"kept":1})"));
        QTest::newRow("kept") << kept << false << QString() << true << true;
        QTest::newRow("upload refused") << ScriptedReply::json(500, QByteArray(R"({"error":"Try later."})")) << false
                                        << u"*"_s << false << true;
        QTest::newRow("no connection") << ScriptedReply::drop() << false
                                       << u"Zib couldn't reach the internet. Nothing was sent."_s << false << true;
        QTest::newRow("unreadable database")
            << kept << true << u"Zib can't open your Messages yet. Turn on Full Disk Access."_s << false << true;
        QTest::newRow("account not known yet")
            << kept << false << u"Reconnect to the internet to continue."_s << false << false;
    }

    void teach()
    {
        QFETCH(ScriptedReply, upload);
        QFETCH(bool, unreadable);
        QFETCH(QString, error);
        QFETCH(bool, taught);
        QFETCH(bool, accountKnown);
        Keychain::save(session());
        m_server->script("POST", uploadPath, {upload});
        if (!accountKnown) {
            m_defaults->setDate(u"lastGoodCheck"_s, m_clock->now());
            m_server->script("GET", membersPath, {ScriptedReply::drop()});
        }
        auto model = started(environment());
        QVERIFY(model->screen().is(Screen::Kind::ready));
        QVERIFY(spinUntil([&] { return model->scan().has_value() && !model->busy(); }));
        if (unreadable)
            QFile::remove(m_chat->path());
        await(model->teach());
        QVERIFY(!model->busy());
        QCOMPARE(model->kept().has_value(), taught);
        QCOMPARE(m_defaults->contains(u"lastKept"_s), taught);
        QCOMPARE(model->tab(), taught ? Tab::reveal : Tab::mac);
        QCOMPARE(countPath(uploadPath) > 0, !unreadable && accountKnown); // Qt may resend a POST whose connection dropped
        if (error == u"*"_s)
            QVERIFY(!model->errorText().isEmpty());
        else
            QCOMPARE(model->errorText(), error);
        QVERIFY(model->scan()); // kept from before, or the fresh reading
    }
};

QTEST_GUILESS_MAIN(TestAppModel)
#include "test_app_model.moc"
