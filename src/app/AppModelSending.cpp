// Turning sending on and keeping it running: the relay loop's start and stop,
// its callbacks, and linking this Mac as a sending line.

#include "app/AppModel.h"
#include "app/Bridge.h"
#include "messages/Permissions.h"

#include <QScopeGuard>

namespace {

const QString reconnect = QStringLiteral("Reconnect to the internet to continue.");

} // namespace

void AppModel::startRelayIfReady()
{
    // The demo pictures and the self-test set a ready screen on purpose; they never send.
    if (m_testMode)
        return;
    if (m_loop || m_signingOut || lineBeingRemoved() || !m_screen.is(Screen::Kind::ready) || !m_line ||
        !m_session)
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
    QMetaObject::invokeMethod(
        this,
        [self, id] {
            if (self)
                self->startLoop(id);
        },
        Qt::QueuedConnection);
}

// Two loops must never replay and claim side by side: while a stopped one
// finishes its last cycle, the current one waits for its end.
void AppModel::startLoop(quint64 loopId)
{
    if (m_loop && m_loopId == loopId && !m_endingLoop)
        m_loop->start();
}

// A stopped loop still in its cycle is kept until that ends; then the current loop may start.
void AppModel::letLoopEnd(std::unique_ptr<RelayLoop> loop)
{
    if (!loop->alive())
        return;
    const RelayLoop *ending = loop.get();
    m_endingLoop = std::move(loop);
    QPointer<AppModel> self(this);
    m_endingLoop->whenEnded([self, ending] {
        if (self)
            QMetaObject::invokeMethod(
                self.data(), [self, ending] { self->loopEnded(ending); }, Qt::QueuedConnection);
    });
}

void AppModel::loopEnded(const RelayLoop *loop)
{
    if (m_endingLoop.get() != loop)
        return;
    m_endingLoop.reset();
    startLoop(m_loopId);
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
    m_loop->finish(); // it finished itself already; its last cycle may still run
    letLoopEnd(std::move(m_loop));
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
    letLoopEnd(std::move(loop));
}

QCoro::Task<bool> AppModel::connectLine(QString handle)
{
    QPointer<AppModel> self(this);
    ++m_connectsUnderWay;
    const auto ended = qScopeGuard([self] {
        if (self)
            --self->m_connectsUnderWay;
    });
    setBusy(true);
    setError(std::nullopt);
    // The link belongs to the session that asked for it; another user signed
    // in meanwhile never links this Mac on that one's word. The user's own
    // later word wins too: "off" or Cancel before the link lands drops it.
    const quint64 generation = m_sessionGeneration;
    const quint64 word = m_sendingWord;
    const auto overruled = [this, generation, word] { return !inSession(generation) || m_sendingWord != word; };
    co_await check(true);
    if (!self)
        co_return false;
    if (overruled()) {
        setBusy(false);
        co_return false;
    }
    if (!m_session || !m_screen.is(Screen::Kind::ready)) {
        if (!m_error)
            setError(reconnect);
        setBusy(false);
        co_return false;
    }
    if (m_accountId.isEmpty()) {
        setError(reconnect);
        setBusy(false);
        co_return false;
    }

    // Until the answer is stored the service may hold a link this Mac owes no
    // unlink for: a quit or a crash meanwhile leaves the unlink pending.
    const bool pendingBefore = Line::unlinkOwed();
    const Line::DebtMark owed = Line::oweUnlink();
    ++m_linksInFlight;
    std::optional<LineInfo> linked;
    std::optional<QString> failure;
    bool answered = false; // the service answered and linked nothing
    try {
        std::function<QCoro::Task<LineInfo>(Session)> link = [handle = handle.trimmed(),
                                                              accountId = m_accountId](Session session) {
            return Line::link(handle, accountId, session);
        };
        linked = co_await signedInCall<LineInfo>(std::move(link));
    } catch (const ZibError &error) {
        failure = error.message;
        answered = error.status != 0;
    } catch (...) {
        failure = QStringLiteral("Zib couldn't connect this Mac just now.");
    }
    if (!self)
        co_return false;
    --m_linksInFlight;
    // Refused: this link owes nothing, but what was owed before it still is.
    if (answered && !pendingBefore)
        Line::settleUnlink(owed);
    if (overruled()) {
        // Signed out (and maybe in again), sending turned off or the sheet
        // cancelled meanwhile: the link must not outlive that word.
        if (linked) {
            co_await dropLateLink();
            if (!self)
                co_return false;
        }
        setBusy(false);
        co_return false;
    }
    if (failure) {
        setError(failure);
        setBusy(false);
        co_return false;
    }
    Line::store(*linked);
    Line::settleUnlink(owed); // the new link replaces any earlier one of this Mac
    setLine(linked);
    offerReadiness();
    // Sending starts only once Messages may be controlled; allowMessages starts it itself when the probe allows it.
    if (m_automation.kind == AutomationState::Kind::allowed) {
        startRelayIfReady();
    } else {
        co_await allowMessages();
        if (!self)
            co_return true;
    }
    setBusy(false);
    co_return true;
}

void AppModel::cancelConnect()
{
    if (m_connectsUnderWay > 0)
        ++m_sendingWord;
}

// A link answered for a session that has ended is stored nowhere. The service
// is told, under a session that can still unlink, unless a newer link of this
// Mac stands or is on its way: the unlink is for the whole Mac and would end that one.
QCoro::Task<void> AppModel::dropLateLink()
{
    if (m_line && !lineBeingRemoved())
        co_return;
    // Pending from here on: a newer link that fails, a sign-out past its last
    // unlink or no session at all leave it to the next sign-in's check.
    Line::oweUnlink();
    if (m_linksInFlight > 0)
        co_return;
    if (m_signingOut) {
        m_unlinkOwed = true; // the sign-out unlinks before it logs its session out
        co_return;
    }
    if (m_session)
        co_await unlinkDevice(m_session);
}

void AppModel::handleBridge(const BridgeMessage &message)
{
    QPointer<AppModel> self(this);
    switch (message.kind) {
    case BridgeMessage::Kind::openPermission:
        switch (message.permission) {
        case BridgeMessage::Permission::fullDiskAccess: openFullDiskAccessSettings(); break;
        case BridgeMessage::Permission::messagesAutomation:
            if (m_automation.kind == AutomationState::Kind::denied) {
                openAutomationSettings();
            } else {
                allowMessages();
            }
            break;
        case BridgeMessage::Permission::notifications: askNotifications(); break;
        }
        break;
    case BridgeMessage::Kind::notify: Permissions::notify(message.title, message.body, message.path); break;
    case BridgeMessage::Kind::readiness:
        [](QPointer<AppModel> self) -> QCoro::Task<void> {
            co_await self->refreshChecklist();
            if (self)
                self->m_dash->pushReadiness(true);
        }(self);
        break;
    case BridgeMessage::Kind::enableSending:
        if (m_line) {
            m_dash->pushReadiness(true);
        } else {
            setError(std::nullopt);
            setConnecting(true);
        }
        break;
    }
}
