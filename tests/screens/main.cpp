// Qt Quick Test entry for the onboarding and settings screens: each test gets
// a real application model over the loopback back end, a fixture Messages
// database, virtual time and recording fakes at the platform seams.

#include "account/Config.h"
#include "agent/ScreenAgentModel.h"
#include "app/AppModel.h"
#include "app/Updater.h"
#include "messages/Sender.h"
#include "platform/AutomationPermission.h"
#include "platform/Defaults.h"
#include "platform/DesktopMotion.h"
#include "platform/FileProbe.h"
#include "platform/LoginItem.h"
#include "platform/Notifier.h"
#include "platform/RunningInstances.h"
#include "platform/SecretStore.h"
#include "platform/SystemEvents.h"
#include "platform/Workspace.h"
#include "support/ChatDbFixture.h"
#include "support/PlatformFakes.h"
#include "support/TestServer.h"
#include "ui/Ui.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(ZibPlugin)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

struct AppModelTesting
{
    static void line(AppModel &m, const QString &handle)
    {
        if (handle.isEmpty())
            m.setLine(std::nullopt);
        else
            m.setLine(LineInfo{handle, u"line-tok"_s, u"acc-1"_s, u"user-1"_s});
    }
    static void relay(AppModel &m, const QString &problem, int sent, const QVariant &lastCheck)
    {
        RelayStatus r;
        r.running = true;
        r.sentToday = sent;
        if (!problem.isEmpty())
            r.problem = problem;
        if (lastCheck.isValid())
            r.lastCheck = lastCheck.toDateTime();
        m.setRelay(r);
    }
    static void automation(AppModel &m, int kind, const QString &text)
    {
        m.setAutomation(AutomationState{AutomationState::Kind(kind), text});
    }
    static void kept(AppModel &m, qint64 k) { m.setKept(k < 0 ? std::nullopt : std::optional<qint64>(k)); }
    static void scan(AppModel &m, qint64 sent, int samples)
    {
        if (sent < 0) {
            m.setScan(std::nullopt);
            return;
        }
        MessagesScan s;
        s.sent = sent;
        for (int i = 0; i < samples; ++i)
            s.samples.push_back(Sample{u"sample"_s, QDateTime::currentDateTimeUtc(), u"iMessage"_s});
        m.setScan(s);
    }
    static void busy(AppModel &m, bool on) { m.setBusy(on); }
    static void accountName(AppModel &m, const QString &name) { m.setAccountName(name); }
    static void error(AppModel &m, const QString &text) { m.setError(text); }
    static void ownHandle(AppModel &m, const QString &h)
    {
        m.setOwnHandle(h.isEmpty() ? std::nullopt : std::optional<QString>(h));
    }
    static void signedIn(AppModel &m, const QDateTime &now)
    {
        m.setSession(Session{u"acc-tok"_s, u"ref-tok"_s, now.addSecs(3600), u"user-1"_s, u"ana@zib.test"_s});
        m.m_accountId = u"acc-1"_s;
    }
};

struct UpdaterTesting
{
    static void set(Updater &u, const QString &version, const QVariant &notarized, int state, const QString &failure,
                    const QString &note)
    {
        if (version.isEmpty()) {
            u.setAvailable(std::nullopt);
        } else {
            UpdateInfo info{version, u"https://zib.test/Zib.dmg"_s, QString(64, u'a'), std::nullopt, std::nullopt};
            if (notarized.isValid())
                info.notarized = notarized.toBool();
            u.setAvailable(info);
        }
        u.setState(UpdaterState{UpdaterState::Kind(state), failure});
        u.setNote(note.isEmpty() ? std::nullopt : std::optional<QString>(note));
    }
};

class Fixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *model READ model NOTIFY modelChanged)
    Q_PROPERTY(QObject *updater READ updater NOTIFY modelChanged)
public:
    Fixture()
    {
        Config::overrideSupabaseKey(u"test-publishable-key"_s);
        DesktopMotion::setStandard(&m_motion);
        LoginItem::setStandard(&m_login);
        Notifier::setStandard(&m_notifier);
        Workspace::setStandard(&m_workspace);
        AutomationPermission::setStandard(&m_automation);
        RunningInstances::setStandard(&m_instances);
        SystemEvents::setStandard(&m_events);
        m_clock.setAutoAdvance(false);
        Clock::setStandard(&m_clock);
        QLocale::setDefault(QLocale(u"en_US"_s));
    }
    QObject *model() const { return m_model.get(); }
    QObject *updater() const { return m_updater.get(); }

    // A fresh home, back end and model. `started` runs the real start-up (no
    // session: the sign-in screen); otherwise the model starts nothing.
    // `readable`: the Messages database is open to the access probe.
    Q_INVOKABLE void reset(bool started = false, bool readable = true)
    {
        m_model.reset();
        m_updater.reset();
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toUtf8());
        QDir().mkpath(m_home->filePath(u"Library/Messages"_s));
        m_chat = std::make_unique<ChatDbFixture>(m_home->filePath(u"Library/Messages/chat.db"_s));
        const qint64 h = m_chat->addHandle(u"+15552010001"_s);
        const qint64 c = m_chat->addChat({u"iMessage;-;+15552010001"_s}, {h});
        m_chat->addMessage(
            {.text = u"See you at the showing"_s, .date = 700000000, .fromMe = true, .handleId = h, .chatId = c});
        m_server = std::make_unique<TestServer>();
        Config::overrideSupabaseURL(m_server->url());
        m_defaults = std::make_unique<MemoryDefaults>();
        Defaults::setStandard(m_defaults.get());
        m_defaults->setText(QLatin1String(Config::siteOverrideKey), m_server->url().toString());
        m_secrets = std::make_unique<MemorySecretStore>();
        SecretStore::setStandard(m_secrets.get());
        m_login.enabled = false;
        m_login.awaiting = false;
        m_workspace.opened.clear();
        m_workspace.panes.clear();
        m_workspace.paneAnswer.reset();
        m_notifier.allow = true;
        m_automation.current = AutomationPermission::State::Allowed;
        setReadable(readable);
        m_server->script("GET", u"/rest/v1/account_members"_s,
                         {ScriptedReply::json(
                             200, QJsonArray{QJsonObject{{u"status"_s, u"active"_s},
                                                         {u"account_id"_s, u"acc-1"_s},
                                                         {u"accounts"_s, QJsonObject{{u"id"_s, u"acc-1"_s},
                                                                                     {u"name"_s, u"Oakmere Realty"_s},
                                                                                     {u"status"_s, u"active"_s}}}}})});
        m_server->script("POST", u"/auth/v1/otp"_s, {ScriptedReply::json(200, QByteArray("{}"))});
        m_server->script(
            "POST", u"/auth/v1/verify"_s,
            {ScriptedReply::json(200, TestServer::tokenReply(u"acc-tok"_s, u"ref-tok"_s, 3600, std::nullopt,
                                                             u"user-1"_s, u"ana@zib.test"_s))});
        m_server->script("POST", u"/api/mac/line"_s,
                         {ScriptedReply::json(200, QJsonObject{{u"handle"_s, u"+15552010009"_s},
                                                               {u"token"_s, u"line-tok"_s},
                                                               {u"account_id"_s, u"acc-1"_s}})});
        AppModel::Environment env;
        env.arguments = {u"zib"_s};
        env.bundlePath = u"/opt/Zib.app"_s; // in the system's applications folder
        env.home = m_home->path();
        env.applicationsFolder = m_home->filePath(u"Applications"_s);
        env.makeLoop = [](LineInfo l, RelayLoop::Report report, RelayLoop::Stopped stopped) {
            RelayLoop::Environment relayEnv;
            static VirtualClock relayClock; // a loop may outlive its test
            relayClock.setAutoAdvance(false);
            relayEnv.clock = &relayClock;
            relayEnv.probe = [] { return Permissions::ProbeResult{AutomationState::allowed(), true}; };
            relayEnv.send = [](const ClaimedSend &) { return Sender::Delivery{}; };
            return std::make_unique<RelayLoop>(std::move(l), std::move(report), std::move(stopped), relayEnv);
        };
        env.clearWebSignIn = []() -> QCoro::Task<void> { co_return; };
        env.writeStatus = [](const AppModel &) {};
        m_launches = true;
        env.launch = [this](const QString &) { return m_launches; };
        env.quit = [] {};
        m_model = started ? std::make_unique<AppModel>(std::move(env))
                          : std::make_unique<AppModel>(AppModel::Still{}, std::move(env));
        Updater::Environment updaterEnv;
        updaterEnv.bundlePath = u"/opt/Zib.app"_s;
        updaterEnv.home = m_home->path();
        updaterEnv.version = u"1.0.0"_s;
        updaterEnv.relaunch = [](const QString &) { return true; };
        m_updater = std::make_unique<Updater>(updaterEnv);
        Q_EMIT modelChanged();
    }

    // Test set-up of the model's published fields.
    Q_INVOKABLE void setScreen(const QString &kind, const QString &accountName = QString(), int access = 1)
    {
        const auto meta = QMetaEnum::fromType<Screen::Kind>();
        Screen screen = Screen::of(Screen::Kind(meta.keyToValue(kind.toLatin1().constData())));
        screen.accountName = accountName;
        screen.access = MessagesAccess(access);
        m_model->setScreen(screen);
    }
    Q_INVOKABLE void signIn() { AppModelTesting::signedIn(*m_model, m_clock.now()); }
    Q_INVOKABLE void setLine(const QString &handle) { AppModelTesting::line(*m_model, handle); }
    Q_INVOKABLE void setRelay(const QString &problem, int sent, const QVariant &lastCheck = QVariant())
    {
        AppModelTesting::relay(*m_model, problem, sent, lastCheck);
    }
    Q_INVOKABLE void setAutomation(int kind, const QString &text = QString())
    {
        AppModelTesting::automation(*m_model, kind, text);
    }
    Q_INVOKABLE void setKept(double kept) { AppModelTesting::kept(*m_model, qint64(kept)); }
    Q_INVOKABLE void setScan(double sent, int samples) { AppModelTesting::scan(*m_model, qint64(sent), samples); }
    Q_INVOKABLE void setBusy(bool on) { AppModelTesting::busy(*m_model, on); }
    Q_INVOKABLE void setAccountName(const QString &name) { AppModelTesting::accountName(*m_model, name); }
    Q_INVOKABLE void setError(const QString &text) { AppModelTesting::error(*m_model, text); }
    Q_INVOKABLE void setOwnHandle(const QString &h) { AppModelTesting::ownHandle(*m_model, h); }
    Q_INVOKABLE void setUpdate(const QString &version, const QVariant &notarized, int state,
                               const QString &failure = QString(), const QString &note = QString())
    {
        UpdaterTesting::set(*m_updater, version, notarized, state, failure, note);
    }
    // Whether starting a new copy of the application works.
    Q_INVOKABLE void setLaunches(bool on) { m_launches = on; }
    Q_INVOKABLE void setLoginAwaiting(bool on)
    {
        m_login.enabled = on;
        m_login.awaiting = on;
    }

    // The Messages database as the access probe sees it.
    Q_INVOKABLE void setReadable(bool on)
    {
        m_probe = std::make_unique<ScriptedFileProbe>();
        if (!on)
            m_probe->denyRead(m_home->filePath(u"Library/Messages/chat.db"_s));
        FileProbe::setStandard(m_probe.get());
    }

    Q_INVOKABLE void setReadingAccess(bool on) { m_model->readingAccess = on; }
    Q_INVOKABLE bool readingAccess() const { return m_model->readingAccess; }
    Q_INVOKABLE void setSnapshots(bool on)
    {
        if (on)
            qputenv("ZIB_SNAPSHOTS", "");
        else
            qunsetenv("ZIB_SNAPSHOTS");
    }
    Q_INVOKABLE bool skippedMove() const { return m_defaults->boolean(u"skipMoveToApplications"_s).value_or(false); }

    // A run of the agent whose every text is `text`: waiting for approval
    // (`pending`), or ended with that summary.
    Q_INVOKABLE void setAgentRun(const QString &text, bool pending, bool asks = false)
    {
        ScreenRun run;
        run.goal = text;
        run.steps = {{0, text, text, text, true}, {1, text, text, text, false}};
        if (pending) {
            run.status = ScreenRun::Status::waiting;
            run.pending = ScreenRun::Pending{asks ? ScreenRun::Pending::Kind::ask : ScreenRun::Pending::Kind::approve,
                                             text, text};
        } else {
            run.status = ScreenRun::Status::done;
            run.summary = text;
        }
        m_model->agent()->setRun(run);
    }

    // Virtual time.
    Q_INVOKABLE void advance(int ms) { m_clock.advance(std::chrono::milliseconds(ms)); }
    Q_INVOKABLE int pendingSleeps() const { return m_clock.pendingSleeps(); }
    Q_INVOKABLE double now() const { return double(m_clock.now().toMSecsSinceEpoch()); }

    // The back end and the workspace.
    Q_INVOKABLE void script(const QString &method, const QString &path, int status, const QString &body)
    {
        m_server->script(method.toLatin1(), path, {ScriptedReply::json(status, body.toUtf8())});
    }
    Q_INVOKABLE int requests(const QString &method, const QString &path) const
    {
        return int(m_server->requests(method.toLatin1(), path).size());
    }
    Q_INVOKABLE QVariant lastBody(const QString &method, const QString &path) const
    {
        const auto list = m_server->requests(method.toLatin1(), path);
        return list.isEmpty() ? QVariant() : QJsonDocument::fromJson(list.last().body).toVariant();
    }
    Q_INVOKABLE QStringList opened() const
    {
        QStringList urls;
        for (const QUrl &u : m_workspace.opened)
            urls << u.toString();
        return urls;
    }
    // A desktop without the settings panes, where notifications are refused.
    Q_INVOKABLE void refuseNotificationsWithoutPanes()
    {
        m_notifier.allow = false;
        m_workspace.paneAnswer = u"This system has no settings pane for notifications."_s;
    }
    Q_INVOKABLE QStringList panes() const { return QStringList(m_workspace.panes.begin(), m_workspace.panes.end()); }
    Q_INVOKABLE QString site() const { return m_server->url().toString(); }
    Q_INVOKABLE bool loginEnabled() const { return m_login.enabled; }

    // A key held down: the press the keyboard repeats, sent to the window as
    // its focused item would get it.
    Q_INVOKABLE void repeatKey(QQuickItem *item, int key)
    {
        if (!item || !item->window())
            return;
        QKeyEvent repeated(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(item->window(), &repeated);
    }

    // What a screen reader learns of an item: its role, name and states.
    Q_INVOKABLE QVariantMap accessible(QQuickItem *item) const { return describe(QAccessible::queryAccessibleInterface(item)); }

    // Every node a screen reader finds in the item's window that is not
    // invisible, in tree order.
    Q_INVOKABLE QVariantList accessibleTree(QQuickItem *item) const
    {
        QVariantList nodes;
        if (item && item->window())
            collect(QAccessible::queryAccessibleInterface(item->window()), nodes);
        return nodes;
    }

    // The texts under `item` that a text item would read as markup: all of
    // them but the one component that escapes its runs itself.
    Q_INVOKABLE QStringList markupTexts(QQuickItem *item) const
    {
        QStringList found;
        if (!item)
            return found;
        const QByteArray type = item->metaObject()->className();
        // Marked escapes its runs itself; a style's placeholder only ever shows our own words.
        if ((item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) && !type.startsWith("Marked") &&
            !item->inherits("QQuickPlaceholderText")) {
            if (item->property("textFormat").toInt() != Qt::PlainText)
                found << QString::fromLatin1(type) + u": "_s + item->property("text").toString();
        }
        for (QQuickItem *child : item->childItems())
            found << markupTexts(child);
        return found;
    }

Q_SIGNALS:
    void modelChanged();

private:
    // The web engine's accessibility nodes come from code built without type
    // information, which the sanitizer's vptr check cannot follow: these two
    // walks through Qt's interfaces are left out of that check.
    __attribute__((no_sanitize("vptr"))) static QVariantMap describe(QAccessibleInterface *node)
    {
        if (!node || !node->isValid())
            return {};
        const QAccessible::State state = node->state();
        return {{u"role"_s, QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(node->role()))},
                {u"name"_s, node->text(QAccessible::Name)},
                {u"disabled"_s, bool(state.disabled)},
                {u"invisible"_s, bool(state.invisible)},
                {u"focusable"_s, bool(state.focusable)},
                {u"checked"_s, bool(state.checked)},
                {u"password"_s, bool(state.passwordEdit)}};
    }
    __attribute__((no_sanitize("vptr"))) static void collect(QAccessibleInterface *node, QVariantList &nodes)
    {
        if (!node || !node->isValid() || node->state().invisible)
            return;
        nodes << describe(node);
        for (int i = 0; i < node->childCount(); ++i)
            collect(node->child(i), nodes);
    }

    FixedDesktopMotion m_motion;
    std::unique_ptr<MemorySecretStore> m_secrets;
    MemoryLoginItem m_login;
    RecordingNotifier m_notifier;
    RecordingWorkspace m_workspace;
    FixedAutomationPermission m_automation;
    FixedRunningInstances m_instances;
    SystemEvents m_events;
    VirtualClock m_clock;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ChatDbFixture> m_chat;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<MemoryDefaults> m_defaults;
    std::unique_ptr<ScriptedFileProbe> m_probe;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<Updater> m_updater;
    bool m_launches = true;
};

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        Ui::install(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), &m_fixture);
    }
    // Every test file's window is gone by now.
    void cleanupTestCase() { Ui::afterLastWindow(); }

private:
    Fixture m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(screens, Setup)
#include "main.moc"
