// What this Mac can do right now: the readiness record, the setup count, the
// permissions and their requests, and the two Messages database probes that
// move the window between Full Disk Access and ready.

#include "account/Config.h"
#include "app/AppModel.h"
#include "messages/RelayDB.h"
#include "messages/Script.h"
#include "platform/LoginItem.h"
#include "platform/Workspace.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr auto fullDiskAccessPane = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
constexpr auto notificationsPane = "x-apple.systempreferences:com.apple.Notifications-Settings.extension";

} // namespace

Readiness AppModel::readiness() const
{
    Readiness r;
    r.version = Config::appVersion();
    r.fullDiskAccess = m_screen.is(Screen::Kind::ready) || MessagesDB::access() == MessagesAccess::ok;
    r.messagesAutomation =
        m_automation.kind == AutomationState::Kind::allowed || (m_relay.running && m_relay.signedIn.has_value());
    r.notifications = m_notificationsOn;
    r.sendingEnabled = m_line.has_value();
    r.lineLive = m_line && m_relay.running && m_relay.lineOn && !m_relay.problem;
    return r;
}

int AppModel::setupLeft() const
{
    int left = 0;
    left += !m_kept.has_value();
    left += m_automation.kind != AutomationState::Kind::allowed;
    left += !namesAllowed();
    left += !m_notificationsOn;
    left += !m_line.has_value();
    return left;
}

void AppModel::writeStatus() const
{
    if (m_testMode || !m_env.writeStatus)
        return;
    m_env.writeStatus(*this);
}

QCoro::Task<void> AppModel::refreshChecklist()
{
    QPointer<AppModel> self(this);
    const bool allowed = co_await Permissions::notificationsAllowed();
    if (!self)
        co_return;
    setNotificationsOn(allowed);
    offerReadiness();
    setOpensAtLoginFlag(LoginItem::standard().isEnabled());
    co_await refreshAutomation();
    if (self)
        writeStatus();
}

QCoro::Task<void> AppModel::refreshAutomation()
{
    QPointer<AppModel> self(this);
    const AutomationState state = co_await QtConcurrent::run([] { return Permissions::automationNow(); });
    if (!self || state.kind == AutomationState::Kind::unknown)
        co_return; // "not asked yet" never hides what a probe found
    setAutomation(state);
    offerReadiness();
}

QCoro::Task<void> AppModel::allowMessages()
{
    QPointer<AppModel> self(this);
    setBusy(true);
    const Permissions::ProbeResult probe =
        co_await QtConcurrent::run(&Script::pool(), [] { return Permissions::messagesProbe(); });
    if (!self)
        co_return;
    setAutomation(probe.state);
    offerReadiness();
    if (probe.state.kind == AutomationState::Kind::allowed)
        startRelayIfReady();
    setBusy(false);
}

QCoro::Task<void> AppModel::askNotifications()
{
    QPointer<AppModel> self(this);
    // Linux has no permission to ask for: notifications are on while a
    // notification service answers.
    const bool allowed = co_await Permissions::notificationsAllowed();
    if (!self)
        co_return;
    setNotificationsOn(allowed);
    offerReadiness();
    if (!allowed)
        openPane(QString::fromLatin1(notificationsPane));
}

void AppModel::setOpensAtLogin(bool on)
{
    try {
        Permissions::setOpensAtLogin(on);
        setError(std::nullopt);
    } catch (...) {
        // This desktop never holds a login item for approval, so a refusal is final.
        setError(
            QStringLiteral("macOS didn't let Zib change that. Turn it on in System Settings, General, Login Items."));
    }
    setOpensAtLoginFlag(LoginItem::standard().isEnabled());
}

void AppModel::pollAccess()
{
    if (readingAccess)
        return;
    readingAccess = true;
    [](QPointer<AppModel> self) -> QCoro::Task<void> {
        const MessagesAccess answer = co_await QtConcurrent::run([] { return MessagesDB::access(); });
        if (!self)
            co_return;
        self->readingAccess = false;
        if (answer == MessagesAccess::ok && self->m_screen.is(Screen::Kind::fullDiskAccess))
            self->checkMessages();
    }(QPointer<AppModel>(this));
}

void AppModel::openFullDiskAccessSettings()
{
    openPane(QString::fromLatin1(fullDiskAccessPane));
}

void AppModel::openAutomationSettings()
{
    if (const std::optional<QString> sentence = Permissions::openAutomationSettings())
        setError(sentence);
}

// A pane this desktop does not have opens nothing; the user is told so, as a
// failure: nothing was done.
void AppModel::openPane(const QString &address)
{
    if (const std::optional<QString> sentence = Workspace::standard().openSettingsPane(address))
        setError(sentence);
}

void AppModel::checkMessages()
{
    // One check per signed-in life: a check still running for a life that
    // ended gives way to the new life's own, and its answer is dropped.
    if (checkingMessages && m_messagesCheckLife == m_sessionGeneration)
        return;
    checkingMessages = true;
    m_messagesCheckLife = m_sessionGeneration;
    [](QPointer<AppModel> self, Screen before, quint64 generation) -> QCoro::Task<void> {
        co_await self->applyMessagesAccess(before, generation);
        if (self && self->m_messagesCheckLife == generation)
            self->checkingMessages = false;
    }(QPointer<AppModel>(this), m_screen, m_sessionGeneration);
}

QCoro::Task<void> AppModel::applyMessagesAccess(Screen before, quint64 generation)
{
    QPointer<AppModel> self(this);
    const MessagesAccess answer = co_await QtConcurrent::run([] { return MessagesDB::access(); });
    if (!self || !inSession(generation) || !m_session)
        co_return;
    const bool ours = m_screen == before || m_screen.is(Screen::Kind::fullDiskAccess) ||
                      m_screen.is(Screen::Kind::moveToApplications) || m_screen.is(Screen::Kind::ready);
    if (!ours)
        co_return;
    if (answer != MessagesAccess::ok) {
        setScreen(Screen::fullDiskAccess(answer));
        co_return;
    }
    setScreen(Screen::ready());
    if (!m_scan)
        rescan();
    if (!m_ownHandle) {
        const std::optional<QString> own = co_await QtConcurrent::run([] { return RelayDB::ownHandle(); });
        if (!self || !inSession(generation))
            co_return;
        setOwnHandle(own);
    }
    co_await refreshChecklist();
}

bool AppModel::namesAllowed() const
{
    return m_reveal->namesAllowed();
}
