#include "app/AppModel.h"

#include "account/Config.h"
#include "account/Keychain.h"
#include "app/Bridge.h"
#include "app/Install.h"
#include "app/RenewalFlight.h"
#include "app/Router.h"
#include "app/StatusFile.h"
#include "messages/Line.h"
#include "messages/RelayDB.h"
#include "platform/Defaults.h"
#include "platform/LoginItem.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString lastKeptKey = QStringLiteral("lastKept");

QCoro::Task<void> nothingToClear()
{
    co_return;
}

} // namespace

AppModel::Environment AppModel::Environment::process()
{
    Environment env;
    env.arguments = QCoreApplication::arguments();
    env.snapshotMode = qEnvironmentVariableIsSet("ZIB_SNAPSHOTS");
    env.bundlePath = Install::bundlePath();
    env.home = QDir::homePath();
    env.makeLoop = [](LineInfo line, RelayLoop::Report report, RelayLoop::Stopped stopped) {
        return std::make_unique<RelayLoop>(std::move(line), std::move(report), std::move(stopped));
    };
    env.clearWebSignIn = nothingToClear;
    env.reveal = RevealModel::Environment::standard();
    env.updater = Updater::Environment::process();
    env.writeStatus = [](const AppModel &model) {
        StatusFile::write(StatusFile::of(model, model.reveal()->namesAllowed()), StatusFile::appURL());
    };
    env.applicationsFolder = Install::systemApplications;
    env.launch = [](const QString &bundle) {
        return QProcess::startDetached(Install::program(bundle), {});
    };
    env.quit = [] { QCoreApplication::quit(); };
    return env;
}

AppModel::AppModel(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    initialise();
    m_testMode = m_env.snapshotMode || m_env.arguments.contains(QLatin1String("--selftest"));
    if (!m_testMode)
        wire();
}

AppModel::AppModel(Still, Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_testMode(true)
{
    initialise();
}

void AppModel::readStoredAhead()
{
    Keychain::readAhead();
    Line::readAhead();
}

AppModel::~AppModel()
{
    m_leaving.wake();
}

void AppModel::initialise()
{
    for (auto changed : {&AppModel::keptChanged, &AppModel::automationChanged, &AppModel::notificationsOnChanged,
                         &AppModel::lineChanged})
        connect(this, changed, this, &AppModel::setupChanged);
    m_dash = new DashboardModel(this);
    m_reveal = new RevealModel(m_env.reveal, this);
    m_agent = new ScreenAgentModel(this);
    m_updater = new Updater(m_env.updater, this);
    connect(m_reveal, &RevealModel::namesAllowedChanged, this, &AppModel::setupChanged);
    m_opensAtLogin = LoginItem::standard().isEnabled();
    m_line = Line::load();
    const auto kept = Defaults::standard().raw(lastKeptKey);
    if (kept && kept->type == Defaults::Type::Integer) // only a stored whole number counts
        m_kept = Defaults::standard().integer(lastKeptKey);
}

void AppModel::wire()
{
    QPointer<AppModel> self(this);
    m_dash->session = sessionProvider();
    m_dash->renew = renewalProvider();
    m_dash->bridge = [self](const BridgeMessage &message) {
        if (self)
            self->handleBridge(message);
    };
    m_dash->readiness = [self]() -> std::optional<Readiness> {
        if (!self)
            return std::nullopt;
        return self->readiness();
    };

    // Views that watch only this model follow the Bring back model too.
    for (auto changed :
         {&RevealModel::phaseChanged, &RevealModel::allChanged, &RevealModel::cardsChanged, &RevealModel::busyChanged,
          &RevealModel::countdownChanged, &RevealModel::noteChanged, &RevealModel::writerOffChanged,
          &RevealModel::namesAllowedChanged, &RevealModel::sendPendingChanged})
        connect(m_reveal, changed, this, &AppModel::revealChanged);
    m_reveal->setSessionProvider(sessionProvider());
    m_reveal->setRenewProvider(renewalProvider());
    m_reveal->setAccountIdProvider(accountIdProvider());
    m_agent->session = sessionProvider();
    m_agent->renew = renewalProvider();
    m_agent->accountId = accountIdProvider();

    // Dashboard paths from links and notification clicks, including one that arrived before this model.
    Router::installShow([self](const QString &path) {
        if (!self || !Bridge::appPath(path))
            return;
        self->setTab(Tab::dashboard);
        self->m_dash->go(path);
    });

    if (m_kept)
        setTab(Tab::reveal);

    // Both begin once the constructor has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            boot();
            refreshChecklist();
        },
        Qt::QueuedConnection);

    for (auto changed : {&Updater::availableChanged, &Updater::stateChanged, &Updater::noteChanged})
        connect(m_updater, changed, this, &AppModel::updaterChanged);
    m_updater->start();
    if (m_env.startLocalControl)
        m_env.startLocalControl(*this);
    schedulePeriodicCheck();
    watchWakeAndFront();
}

// ---- Published fields ----

void AppModel::setScreen(const Screen &screen)
{
    const Screen before = m_screen;
    m_screen = screen;
    Q_EMIT screenChanged();
    if (before == screen)
        return;
    // A sentence belongs to the screen it was said on.
    clearMessages(true, true);
    onScreenChanged();
    offerReadiness();
    writeStatus();
}

void AppModel::onScreenChanged()
{
    switch (m_screen.kind) {
    case Screen::Kind::ready: startRelayIfReady(); break;
    case Screen::Kind::loading: break; // sending is left as it is
    default:
        if (m_loop)
            stopSending();
        break;
    }
}

void AppModel::setTab(Tab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

void AppModel::setConnecting(bool on)
{
    if (m_connecting == on)
        return;
    m_connecting = on;
    Q_EMIT connectingChanged();
}

void AppModel::setSession(std::optional<Session> session)
{
    if (!session || !m_session || session->userId != m_session->userId)
        ++m_sessionGeneration; // a renewal carries the same life on
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

void AppModel::setLine(std::optional<LineInfo> line)
{
    ++m_lineSerial;
    m_line = std::move(line);
    Q_EMIT lineChanged();
}

void AppModel::setRelay(RelayStatus relay)
{
    m_relay = std::move(relay);
    Q_EMIT relayChanged();
}

void AppModel::setAccountName(QString name)
{
    m_accountName = std::move(name);
    Q_EMIT accountNameChanged();
}

void AppModel::setScan(std::optional<MessagesScan> scan)
{
    m_scan = std::move(scan);
    Q_EMIT scanChanged();
}

void AppModel::setBusy(bool on)
{
    m_busy = on;
    Q_EMIT busyChanged();
}

void AppModel::setError(std::optional<QString> text)
{
    m_error = std::move(text);
    Q_EMIT errorChanged();
}

void AppModel::setNotice(std::optional<QString> text)
{
    m_notice = std::move(text);
    Q_EMIT noticeChanged();
}

void AppModel::setKept(std::optional<qint64> kept)
{
    m_kept = kept;
    Q_EMIT keptChanged();
}

void AppModel::setAutomation(AutomationState state)
{
    m_automation = std::move(state);
    Q_EMIT automationChanged();
}

void AppModel::setNotificationsOn(bool on)
{
    m_notificationsOn = on;
    Q_EMIT notificationsOnChanged();
}

void AppModel::setOpensAtLoginFlag(bool on)
{
    m_opensAtLogin = on;
    Q_EMIT opensAtLoginChanged();
}

void AppModel::setOwnHandle(std::optional<QString> handle)
{
    m_ownHandle = std::move(handle);
    Q_EMIT ownHandleChanged();
}

void AppModel::offerReadiness()
{
    m_dash->pushReadiness(false);
}
