// Beginning and ending a signed-in life: sign-in by code or password,
// sign-out, and unlinking this Mac while staying signed in.

#include "account/Auth.h"
#include "account/Keychain.h"
#include "app/AppModel.h"
#include "platform/Defaults.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString noInternet = QStringLiteral("Zib couldn't reach the internet. Check your connection.");

} // namespace

// Deleting the line's secret item blocks on the secret service: never on the main thread.
QCoro::Task<void> AppModel::forgetLineAndUnlink(std::optional<Session> session)
{
    co_await QtConcurrent::run([] {
        Secrets::clear(QStringLiteral("line"));
        Defaults::standard().setBoolean(QStringLiteral("lineUnlinkPending"), true);
    });
    co_await Line::retryPendingDisconnect(std::move(session));
}

QCoro::Task<bool> AppModel::sendCode(QString email)
{
    QPointer<AppModel> self(this);
    setBusy(true);
    setError(std::nullopt);
    std::optional<QString> failure;
    try {
        co_await Auth::sendCode(email.trimmed());
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (!self)
        co_return false;
    if (failure)
        setError(failure);
    else
        setNotice(QStringLiteral("Check your email for a 6 digit code."));
    setBusy(false);
    co_return !failure;
}

QCoro::Task<void> AppModel::verify(QString email, QString code)
{
    // Named, not built inside the co_await: g++ 12 destroys such a temporary twice.
    std::function<QCoro::Task<Session>()> body = [email = email.trimmed(), code = code.trimmed()] {
        return Auth::verify(email, code);
    };
    co_await run(std::move(body));
}

QCoro::Task<void> AppModel::signIn(QString email, QString password)
{
    std::function<QCoro::Task<Session>()> body = [email = email.trimmed(), password] {
        return Auth::signIn(email, password);
    };
    co_await run(std::move(body));
}

QCoro::Task<void> AppModel::run(std::function<QCoro::Task<Session>()> body)
{
    QPointer<AppModel> self(this);
    setBusy(true);
    setError(std::nullopt);
    setNotice(std::nullopt);
    std::optional<Session> session;
    std::optional<QString> failure;
    try {
        session = co_await body();
    } catch (const ZibError &error) {
        failure = error.message;
    } catch (...) {
        failure = noInternet;
    }
    if (!self)
        co_return;
    if (failure) {
        setError(failure);
        setBusy(false);
        co_return;
    }
    // A line linked by someone else must not send under this user's name.
    if (m_line && m_line->userId != session->userId)
        dropLineLocally();
    Keychain::save(*session);
    setSession(session);
    co_await check(false);
    if (self)
        setBusy(false);
}

QCoro::Task<void> AppModel::signOut()
{
    QPointer<AppModel> self(this);
    stopSending();
    if (m_line) {
        ++m_lineRemovals;
        co_await forgetLineAndUnlink(m_session);
        if (!self)
            co_return;
        --m_lineRemovals;
        setLine(std::nullopt);
        offerReadiness();
    }
    if (m_session) {
        co_await Auth::signOut(*m_session);
        if (!self)
            co_return;
    }
    co_await m_env.clearWebSignIn();
    if (!self)
        co_return;
    m_dash->setState(DashboardModel::State::signingIn());
    wipe();
    setScreen(Screen::signIn());
}

QCoro::Task<void> AppModel::disconnectLine()
{
    QPointer<AppModel> self(this);
    stopSending();
    if (m_line)
        RelayLoop::forget(*m_line); // its read position: a new link starts reading afresh
    ++m_lineRemovals;
    co_await forgetLineAndUnlink(m_session);
    if (!self)
        co_return;
    --m_lineRemovals;
    setLine(std::nullopt);
    offerReadiness();
    setRelay(RelayStatus{});
    offerReadiness();
}
