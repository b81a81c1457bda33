// Keeping the session fresh: one shared renewal, the providers other models
// use, and removing the signed-in account.

#include "account/Auth.h"
#include "account/Keychain.h"
#include "app/AppModel.h"
#include "app/RenewalFlight.h"
#include "base/Clock.h"
#include "messages/RelayOutcomes.h"
#include "platform/Defaults.h"

using namespace std::chrono_literals;

namespace {

constexpr auto renewalMargin = 1500s;
const QString ranOut = QStringLiteral("Your sign in ran out. Sign in again.");

// How a refresh ended: a new session, a refusal of the refresh token, or a
// failure that leaves the old session in use.
struct RefreshEnd
{
    std::optional<Session> renewed;
    bool refused = false;
};

QCoro::Task<RefreshEnd> refresh(Session old)
{
    try {
        Session renewed = co_await Auth::refresh(old); // named: g++ 12 destroys a braced co_await temporary twice
        co_return RefreshEnd{std::move(renewed), false};
    } catch (const ZibError &error) {
        const bool refused = error.status >= 400 && error.status <= 499 && error.status != 429;
        co_return RefreshEnd{std::nullopt, refused};
    } catch (...) {
        co_return RefreshEnd{}; // no connection, or a reply that is no token: try again later
    }
}

} // namespace

QCoro::Task<AppModel::Renewal> AppModel::renewed(bool force)
{
    if (!m_session)
        co_return Renewal::signedOut();
    const Session current = *m_session;
    if (!force && Clock::standard().now().secsTo(current.expiresAt) >= renewalMargin.count())
        co_return Renewal::fresh(current);
    if (m_renewing)
        co_return co_await RenewalFlight::answer(m_renewing);

    auto flight = std::make_shared<RenewalFlight>();
    m_renewing = flight;
    [](QPointer<AppModel> self, Session old, std::shared_ptr<RenewalFlight> flight) -> QCoro::Task<void> {
        Renewal result = Renewal::signedOut();
        if (self)
            result = co_await self->renew(old);
        if (self && self->m_renewing == flight)
            self->m_renewing.reset();
        flight->land(std::move(result));
    }(QPointer<AppModel>(this), current, flight);
    co_return co_await RenewalFlight::answer(flight);
}

QCoro::Task<AppModel::Renewal> AppModel::renew(Session old)
{
    QPointer<AppModel> self(this);
    const RefreshEnd end = co_await refresh(old);
    if (!self)
        co_return Renewal::signedOut();

    const bool unchanged = m_session && m_session->refreshToken == old.refreshToken;
    const auto current = [this] { return m_session ? Renewal::fresh(*m_session) : Renewal::signedOut(); };
    if (end.renewed) {
        if (unchanged) {
            Keychain::save(*end.renewed);
            setSession(end.renewed);
            co_return Renewal::fresh(*end.renewed);
        }
        // Signed out or replaced meanwhile: these tokens must not stay valid anywhere.
        Auth::signOut(*end.renewed);
        co_return current();
    }
    if (end.refused) {
        if (!unchanged)
            co_return current();
        wipe();
        setScreen(Screen::signIn());
        setError(ranOut);
        co_return Renewal::signedOut();
    }
    co_return Renewal::stale(old);
}

QCoro::Task<std::optional<Session>> AppModel::freshSession(bool force)
{
    const Renewal r = co_await renewed(force);
    co_return r.session;
}

template<typename T>
QCoro::Task<T> AppModel::signedInCall(std::function<QCoro::Task<T>(Session)> body)
{
    co_return co_await withRenewal<T>(sessionProvider(), renewalProvider(), std::move(body));
}

template QCoro::Task<qint64> AppModel::signedInCall<qint64>(std::function<QCoro::Task<qint64>(Session)>);
template QCoro::Task<LineInfo> AppModel::signedInCall<LineInfo>(std::function<QCoro::Task<LineInfo>(Session)>);

void AppModel::forgetStoredAccount()
{
    Keychain::clear();
    for (const char *key : {"lastGoodCheck", "lastKept", "lastAccountId", "lastAccountName", "lastAccountUser"})
        Defaults::standard().remove(QLatin1String(key));
    RelayOutcomes::forgetLeases(); // what went out stays: no later link may send it again
}

void AppModel::wipe()
{
    if (m_env.clearWebSignIn)
        m_env.clearWebSignIn(); // runs on by itself
    m_dash->blank();
    setConnecting(false);
    m_reveal->reset();
    forgetStoredAccount();
    setTab(Tab::mac);
    setSession(std::nullopt);
    setScan(std::nullopt);
    setKept(std::nullopt);
    setAccountName(QString());
    m_accountId.clear();
}

// The providers the models below the application use.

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
