#include "app/AppModel.h"

#include "account/Config.h"
#include "app/Install.h"
#include "app/RenewalFlight.h"
#include "messages/RelayDB.h"
#include "platform/Defaults.h"
#include "platform/LoginItem.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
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

AppModel::~AppModel() = default;

void AppModel::initialise()
{
    m_dash = new DashboardModel(this);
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
    m_dash->readiness = [self]() -> std::optional<Readiness> {
        if (!self)
            return std::nullopt;
        return self->readiness();
    };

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
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

void AppModel::setLine(std::optional<LineInfo> line)
{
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

void AppModel::setOwnHandle(std::optional<QString> handle)
{
    m_ownHandle = std::move(handle);
    Q_EMIT ownHandleChanged();
}

// ---- Providers ----

SessionProvider AppModel::sessionProvider()
{
    QPointer<AppModel> self(this);
    return [self]() -> QCoro::Task<std::optional<Session>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->freshSession(false);
    };
}

SessionProvider AppModel::renewalProvider()
{
    QPointer<AppModel> self(this);
    return [self]() -> QCoro::Task<std::optional<Session>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->freshSession(true);
    };
}

std::function<QString()> AppModel::accountIdProvider()
{
    QPointer<AppModel> self(this);
    return [self] { return self ? self->m_accountId : QString(); };
}

// ---- Sending ----

void AppModel::startRelayIfReady()
{
    if (m_loop || !m_screen.is(Screen::Kind::ready) || !m_line || !m_session)
        return;
    if (m_session->userId != m_line->userId)
        return;
    if (!m_accountId.isEmpty() && m_accountId != m_line->accountId)
        return;
    const quint64 id = ++m_loopId;
    QPointer<AppModel> self(this);
    m_loop = m_env.makeLoop(
        *m_line,
        [self, id](const RelayStatus &status) {
            if (self)
                QMetaObject::invokeMethod(
                    self.data(), [self, id, status] { self->relayReported(id, status); }, Qt::QueuedConnection);
        },
        [self, id](const QString &sentence) {
            if (self)
                QMetaObject::invokeMethod(
                    self.data(), [self, id, sentence] { self->relayStopped(id, sentence); }, Qt::QueuedConnection);
        });
    RelayLoop *loop = m_loop.get();
    QMetaObject::invokeMethod(
        this,
        [self, loop, id] {
            if (self && self->m_loop.get() == loop && self->m_loopId == id)
                loop->start();
        },
        Qt::QueuedConnection);
}

// A loop that is no longer the current one may still finish its last cycle;
// what it says then belongs to nobody.
void AppModel::relayReported(quint64 loopId, const RelayStatus &status)
{
    if (!m_loop || loopId != m_loopId)
        return;
    setRelay(status);
    offerReadiness();
}

void AppModel::relayStopped(quint64 loopId, const QString &sentence)
{
    if (!m_loop || loopId != m_loopId)
        return;
    m_loop.reset();
    Secrets::clear(QStringLiteral("line"));
    setLine(std::nullopt);
    RelayStatus stopped;
    stopped.problem = sentence;
    setRelay(stopped);
    offerReadiness();
    QPointer<AppModel> self(this);
    [](QPointer<AppModel> self, QString sentence) -> QCoro::Task<void> {
        const bool allowed = co_await Permissions::notificationsAllowed();
        if (self && allowed)
            Permissions::notify(QStringLiteral("Zib stopped sending"), sentence);
    }(self, sentence);
}

void AppModel::stopSending()
{
    if (!m_loop)
        return;
    std::unique_ptr<RelayLoop> loop = std::move(m_loop);
    m_loop.reset();
    loop->finish();
    // The final, not-running status: the loop is no longer current, so it is stored here.
    setRelay(loop->status());
    offerReadiness();
}

void AppModel::offerReadiness()
{
    m_dash->pushReadiness(false);
}

// ---- Checklist ----

Readiness AppModel::readiness() const
{
    Readiness r;
    r.version = Config::appVersion();
    r.messagesAutomation = m_automation.kind == AutomationState::Kind::allowed;
    r.notifications = m_notificationsOn;
    r.sendingEnabled = m_line.has_value();
    r.lineLive = m_line && m_relay.running && m_relay.lineOn && !m_relay.problem;
    r.fullDiskAccess = m_screen.is(Screen::Kind::ready) || MessagesDB::access() == MessagesAccess::ok;
    return r;
}

void AppModel::writeStatus() const
{
    if (m_testMode || !m_env.writeStatus)
        return;
    m_env.writeStatus(*this);
}

QCoro::Task<void> AppModel::refreshChecklist()
{
    co_return;
}

void AppModel::checkMessages()
{
    if (checkingMessages)
        return;
    checkingMessages = true;
    [](QPointer<AppModel> self, Screen before) -> QCoro::Task<void> {
        const MessagesAccess answer = co_await QtConcurrent::run([] { return MessagesDB::access(); });
        if (!self)
            co_return;
        const Screen now = self->m_screen;
        const bool ours = now == before || now.is(Screen::Kind::fullDiskAccess) ||
                          now.is(Screen::Kind::moveToApplications) || now.is(Screen::Kind::ready);
        if (self->m_session && ours) {
            if (answer == MessagesAccess::ok) {
                self->setScreen(Screen::ready());
                if (!self->m_scan)
                    self->rescan();
                if (!self->m_ownHandle) {
                    const std::optional<QString> own = co_await QtConcurrent::run([] { return RelayDB::ownHandle(); });
                    if (!self)
                        co_return;
                    self->setOwnHandle(own);
                }
                co_await self->refreshChecklist();
                if (!self)
                    co_return;
            } else {
                self->setScreen(Screen::fullDiskAccess(answer));
            }
        }
        self->checkingMessages = false;
    }(QPointer<AppModel>(this), m_screen);
}
