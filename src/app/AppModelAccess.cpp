// Deciding the screen: the start-up check, the account access check with its
// offline grace, the move gate, and the quiet re-checks after a wake, on
// activation and every 900 s.

#include "account/Keychain.h"
#include "app/AppModel.h"
#include "app/Install.h"
#include "base/Clock.h"
#include "platform/Defaults.h"
#include "platform/SystemEvents.h"

#include <QRandomGenerator>

using namespace std::chrono_literals;

namespace {

constexpr qint64 staleFloorSeconds = 60;
constexpr qint64 graceSeconds = 86400;
constexpr qint64 nudgeThrottleSeconds = 60;
constexpr auto checkInterval = 900s;
constexpr auto checkTolerance = 300s;

const QString ranOut = QStringLiteral("Your sign in ran out. Sign in again.");
const QString lastGoodCheck = QStringLiteral("lastGoodCheck");
const QString lastAccountId = QStringLiteral("lastAccountId");
const QString lastAccountName = QStringLiteral("lastAccountName");
const QString lastAccountUser = QStringLiteral("lastAccountUser");

std::optional<AccessCheck::Failure::Case> failureCase(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AccessCheck::Failure &f) {
        return f.which;
    } catch (...) {
        return std::nullopt;
    }
}

bool leftAloneByQuietCheck(const Screen &screen)
{
    return screen.is(Screen::Kind::ready) || screen.is(Screen::Kind::moveToApplications) ||
           screen.is(Screen::Kind::fullDiskAccess);
}

} // namespace

QCoro::Task<void> AppModel::boot()
{
    std::optional<Session> stored = Keychain::load();
    if (!stored) {
        setScreen(Screen::signIn());
        co_return;
    }
    setSession(std::move(stored));
    co_await check(false);
}

QCoro::Task<void> AppModel::check(bool quiet)
{
    if (m_signingOut)
        co_return; // the session is ending; the sign-in screen follows
    if (!m_session) {
        setScreen(Screen::signIn());
        co_return;
    }
    QPointer<AppModel> self(this);
    m_lastCheckAt = Clock::standard().now();
    // An answer for a session that ended meanwhile (signed out, or another
    // sign-in) is dropped, whatever it says.
    const quint64 generation = m_sessionGeneration;

    const Renewal renewal = co_await renewed(false);
    if (!self || renewal.kind == Renewal::Kind::signedOut || !inSession(generation))
        co_return;
    const Session s = *renewal.session;
    if (renewal.kind == Renewal::Kind::stale && Clock::standard().now().secsTo(s.expiresAt) < staleFloorSeconds) {
        offline(quiet);
        co_return;
    }

    std::optional<Access> access;
    std::exception_ptr error;
    try {
        access = co_await fetchAccess(s);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || !inSession(generation))
        co_return;
    if (!access) {
        if (failureCase(error) == AccessCheck::Failure::Case::signedOut) {
            wipe();
            setScreen(Screen::signIn());
            setError(ranOut);
        } else {
            offline(quiet);
        }
        co_return;
    }

    switch (access->kind) {
    case Access::Kind::Active: {
        m_accountId = access->accountId;
        setAccountName(access->accountName);
        Defaults &d = Defaults::standard();
        d.setDate(lastGoodCheck, Clock::standard().now());
        d.setText(lastAccountId, access->accountId);
        d.setText(lastAccountName, access->accountName);
        d.setText(lastAccountUser, s.userId);
        // Not while a link is on its way: the unlink is for the whole Mac and would end that link.
        if (!m_line && m_linksInFlight == 0) {
            co_await Line::retryPendingDisconnect(m_session);
            if (!self || !inSession(generation))
                co_return;
        }
        if (!quiet || !leftAloneByQuietCheck(m_screen))
            afterAccess();
        break;
    }
    case Access::Kind::Paused:
        setAccountName(access->accountName);
        Defaults::standard().remove(lastGoodCheck);
        setScan(std::nullopt);
        setScreen(Screen::paused(access->accountName));
        break;
    case Access::Kind::Revoked:
        dropLineLocally();
        wipe();
        setScreen(Screen::revoked());
        break;
    }
}

QCoro::Task<Access> AppModel::fetchAccess(Session s)
{
    QPointer<AppModel> self(this);
    std::exception_ptr error;
    try {
        co_return co_await AccessCheck::fetch(s);
    } catch (...) {
        error = std::current_exception();
    }
    if (failureCase(error) != AccessCheck::Failure::Case::signedOut || !self)
        std::rethrow_exception(error);
    // One forced renewal; a new token gets one more try, and its answer is final.
    const Renewal forced = co_await renewed(true);
    if (forced.kind == Renewal::Kind::stale)
        throw AccessCheck::Failure(AccessCheck::Failure::Case::offline);
    if (forced.kind == Renewal::Kind::signedOut || forced.session->accessToken == s.accessToken)
        throw AccessCheck::Failure(AccessCheck::Failure::Case::signedOut);
    co_return co_await AccessCheck::fetch(*forced.session);
}

void AppModel::dropLineLocally()
{
    Secrets::clear(QStringLiteral("line"));
    setLine(std::nullopt);
    offerReadiness();
}

void AppModel::afterAccess()
{
    const bool outside = !Install::inApplications(m_env.bundlePath, m_env.home);
    const bool skipped = Defaults::standard().boolean(QStringLiteral("skipMoveToApplications")).value_or(false);
    if (outside && !skipped && m_env.bundlePath.endsWith(QLatin1String(".app"))) {
        setScreen(Screen::moveToApplications());
        return;
    }
    checkMessages();
}

void AppModel::offline(bool quiet)
{
    if (m_screen.is(Screen::Kind::paused))
        return;
    const std::optional<QDateTime> good = Defaults::standard().date(lastGoodCheck);
    if (!good || good->secsTo(Clock::standard().now()) >= graceSeconds) {
        setScan(std::nullopt);
        setScreen(Screen::offline());
        return;
    }
    Defaults &d = Defaults::standard();
    if (m_accountId.isEmpty() && m_session && d.text(lastAccountUser) == m_session->userId) {
        m_accountId = d.text(lastAccountId).value_or(QString());
        if (m_accountName.isEmpty())
            setAccountName(d.text(lastAccountName).value_or(QString()));
    }
    if (!quiet || !leftAloneByQuietCheck(m_screen))
        afterAccess();
}

void AppModel::nudge(std::chrono::seconds after)
{
    if (!m_session || m_nudgePending)
        return;
    if (m_lastCheckAt && m_lastCheckAt->secsTo(Clock::standard().now()) < nudgeThrottleSeconds)
        return;
    m_nudgePending = true;
    [](QPointer<AppModel> self, std::chrono::seconds after, Wakeup *leaving) -> QCoro::Task<void> {
        if (after.count() > 0)
            co_await Clock::standard().sleep(after, leaving); // cut short only when the model goes
        if (!self)
            co_return;
        co_await self->check(true);
        if (self)
            self->m_nudgePending = false;
    }(QPointer<AppModel>(this), after, &m_leaving);
}

void AppModel::watchWakeAndFront()
{
    if (m_watching)
        return;
    m_watching = true;
    SystemEvents &events = SystemEvents::standard();
    connect(&events, &SystemEvents::woke, this, [this] { nudge(5s); });
    connect(&events, &SystemEvents::becameActive, this, [this] {
        nudge(0s);
        refreshChecklist();
    });
}

// A timer re-armed when its check ends, so checks never pile up; the jitter
// spreads many Macs over the tolerance as the system's scheduler would.
void AppModel::schedulePeriodicCheck()
{
    [](QPointer<AppModel> self, Wakeup *leaving) -> QCoro::Task<void> {
        for (;;) {
            const auto jitter = std::chrono::milliseconds(
                QRandomGenerator::global()->bounded(qint64(std::chrono::milliseconds(checkTolerance).count())));
            co_await Clock::standard().sleep(std::chrono::milliseconds(checkInterval) + jitter, leaving);
            if (!self)
                co_return;
            co_await self->check(true);
            if (!self)
                co_return;
        }
    }(QPointer<AppModel>(this), &m_leaving);
}
