// Beginning and ending a signed-in life: sign-in by code or password,
// sign-out, and unlinking this Mac while staying signed in.

#include "account/Auth.h"
#include "account/Keychain.h"
#include "app/AppModel.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace {

const QString noInternet = QStringLiteral("Zib couldn't reach the internet. Check your connection.");

} // namespace

// Deleting the line's secret item blocks on the secret service: never on the main thread.
QCoro::Task<void> AppModel::forgetLineAndUnlink(std::optional<Session> session)
{
    co_await QtConcurrent::run([] { Secrets::clear(QStringLiteral("line")); });
    co_await unlinkDevice(std::move(session));
}

// Owed anew for every unlink, even when one is pending already: an earlier
// unlink's late answer must not settle this one.
QCoro::Task<void> AppModel::unlinkDevice(std::optional<Session> session)
{
    Line::oweUnlink();
    co_await Line::retryPendingDisconnect(std::move(session));
}

bool AppModel::lineBeingRemoved() const
{
    return m_line && std::find(m_linesBeingRemoved.begin(), m_linesBeingRemoved.end(), m_lineSerial) !=
                         m_linesBeingRemoved.end();
}

void AppModel::endRemoval(quint64 line)
{
    if (const auto it = std::find(m_linesBeingRemoved.begin(), m_linesBeingRemoved.end(), line);
        it != m_linesBeingRemoved.end())
        m_linesBeingRemoved.erase(it);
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

void AppModel::setSigningOut(bool on)
{
    m_signingOut = on;
    Q_EMIT busyChanged();
}

QCoro::Task<void> AppModel::signOut()
{
    // One at a time: a second one, ending later, would end whatever signed in after the first.
    if (m_signingOut)
        co_return;
    QPointer<AppModel> self(this);
    setSigningOut(true);
    // The signed-in life ends now, not after the awaits below: whatever answers
    // from here on (a link, a check, a renewal) belongs to no session, and a
    // quit meanwhile starts signed out. The unlink and the logout still use it.
    const std::optional<Session> ending = m_session;
    forgetStoredAccount();
    setSession(std::nullopt);
    const quint64 generation = m_sessionGeneration;
    stopSending();
    if (m_line) {
        const quint64 removing = m_lineSerial;
        m_linesBeingRemoved.push_back(removing);
        co_await forgetLineAndUnlink(ending);
        if (!self)
            co_return;
        endRemoval(removing);
        if (m_lineSerial == removing) {
            setLine(std::nullopt);
            offerReadiness();
        }
    }
    // A link that landed meanwhile is unlinked while this session still can.
    if (std::exchange(m_unlinkOwed, false)) {
        co_await unlinkDevice(ending);
        if (!self)
            co_return;
    }
    if (ending) {
        co_await Auth::signOut(*ending);
        if (!self)
            co_return;
    }
    co_await m_env.clearWebSignIn();
    if (!self)
        co_return;
    setSigningOut(false);
    m_unlinkOwed = false; // one that landed too late stays pending for the next sign-in's check
    if (m_sessionGeneration != generation) {
        // Someone signed in meanwhile: the wipe would end their session. Their
        // first check waited for this sign-out; it runs now.
        co_await check(false);
        co_return;
    }
    m_dash->setState(DashboardModel::State::signingIn());
    wipe();
    setScreen(Screen::signIn());
}

QCoro::Task<void> AppModel::disconnectLine()
{
    QPointer<AppModel> self(this);
    ++m_sendingWord; // a link still on its way lands on nothing
    stopSending();
    if (m_line)
        RelayLoop::forget(*m_line); // its read position: a new link starts reading afresh
    // Only the line this unlink set out to remove ends with it: one linked
    // while the service was being told stays, and sends.
    const quint64 removing = m_lineSerial;
    m_linesBeingRemoved.push_back(removing);
    co_await forgetLineAndUnlink(m_session);
    if (!self)
        co_return;
    endRemoval(removing);
    if (m_lineSerial != removing)
        co_return;
    setLine(std::nullopt);
    offerReadiness();
    setRelay(RelayStatus{});
    offerReadiness();
}
