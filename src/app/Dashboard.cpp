#include "app/Dashboard.h"

#include "account/Config.h"
#include "app/WebEngineHost.h"
#include "app/WebSignIn.h"
#include "base/Http.h"
#include "platform/Workspace.h"

#include <QGuiApplication>
#include <QPointer>

namespace {

const QString loadFailure = QStringLiteral("Zib couldn't load your dashboard. Check your connection and try again.");

// A view with no page, for processes that show no windows.
class PagelessHost final : public WebHost
{
public:
    QUrl url() const override { return {}; }
    bool canGoBack() const override { return false; }
    void load(const QUrl &) override {}
    void loadHtml(const QString &, const QUrl &) override {}
    void evaluate(const QString &) override {}
    void evaluate(const QString &, std::function<void(const QVariant &)> result) override { result({}); }
    QCoro::Task<void> install(QList<QNetworkCookie>, QUrl) override { co_return; }
    void goBack() override {}
    void reload() override {}
    void dropPage() override {}
};

std::unique_ptr<WebHost> defaultHost()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return std::make_unique<WebEngineHost>();
    return std::make_unique<PagelessHost>();
}

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QUrl appPage(const QUrl &site)
{
    return http::join(site, QStringLiteral("app"));
}

} // namespace

DashboardModel::DashboardModel(QObject *parent)
    : DashboardModel(defaultHost, parent)
{}

DashboardModel::DashboardModel(std::function<std::unique_ptr<WebHost>()> makeWeb, QObject *parent)
    : QObject(parent)
    , m_makeWeb(std::move(makeWeb))
{}

DashboardModel::DashboardModel(std::unique_ptr<WebHost> web, QObject *parent)
    : QObject(parent)
{
    adopt(std::move(web));
}

DashboardModel::~DashboardModel()
{
    if (!m_web)
        return;
    m_web->navigationPolicy = [](const NavigationAction &) { return false; };
    m_web->disconnect(this);
}

WebHost *DashboardModel::web()
{
    // The web engine costs seconds to start: it starts when the dashboard is first wanted.
    if (!m_web)
        adopt(m_makeWeb());
    return m_web.get();
}

void DashboardModel::adopt(std::unique_ptr<WebHost> web)
{
    m_web = std::move(web);
    m_web->navigationPolicy = [this](const NavigationAction &action) { return allowNavigation(action); };
    connect(m_web.get(), &WebHost::posted, this, &DashboardModel::received);
    connect(m_web.get(), &WebHost::committed, this, &DashboardModel::committed);
    connect(m_web.get(), &WebHost::finished, this, &DashboardModel::finished);
    connect(m_web.get(), &WebHost::failed, this, [this](const LoadError &error) {
        setCanGoBack(m_web->canGoBack());
        loadFailed(error);
    });
    connect(m_web.get(), &WebHost::newWindowRequested, this, &DashboardModel::newWindow);
}

QUrl DashboardModel::page() const
{
    return m_web ? m_web->url() : QUrl();
}

void DashboardModel::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void DashboardModel::setCanGoBack(bool on)
{
    if (m_canGoBack == on)
        return;
    m_canGoBack = on;
    Q_EMIT canGoBackChanged();
}

void DashboardModel::go(const QString &path)
{
    const std::optional<QUrl> address = Bridge::url(path, Config::siteURL());
    if (!address)
        return;
    if (m_state.kind == StateKind::ready) {
        web()->load(*address);
        return;
    }
    pending = path;
    if (m_state.kind == StateKind::failed)
        start(QStringLiteral("/app"));
}

void DashboardModel::start(const QString &path)
{
    QMetaObject::invokeMethod(
        this, [this, path] { open(path); }, Qt::QueuedConnection);
}

QCoro::Task<void> DashboardModel::open(QString path)
{
    QPointer<DashboardModel> self(this);
    // A sign-out meanwhile ends the opening: nothing of it may reach the next session's page.
    const auto current = [self, resets = m_resets] { return self && self->m_resets == resets; };
    setState(State::signingIn());
    QList<QNetworkCookie> cookies;
    try {
        cookies = co_await withRenewal<QList<QNetworkCookie>>(
            session, renew, [](Session s) { return WebSignIn::cookies(std::move(s)); });
    } catch (const ZibError &error) {
        if (current())
            setState(State::failed(error.message));
        co_return;
    } catch (...) {
        if (current())
            setState(State::failed(QStringLiteral("Zib couldn't open your dashboard.")));
        co_return;
    }
    if (!current())
        co_return;
    const QUrl site = Config::siteURL();
    co_await web()->install(std::move(cookies), site);
    if (!current())
        co_return;

    const QString target = pending.value_or(path);
    pending.reset();
    m_web->load(Bridge::url(target, site).value_or(appPage(site)));
    setState(State::ready());
}

bool DashboardModel::onSite() const
{
    const QUrl page = this->page();
    return !page.host().isEmpty() && Bridge::trusted(page.scheme(), page.host(), Config::siteURL());
}

void DashboardModel::pushReadiness(bool force)
{
    Q_EMIT readinessOffered(force);
    // The page is looked at first: the record may cost a database probe.
    if (!onSite())
        return;
    const std::optional<Readiness> record = readiness();
    if (!record)
        return;
    if (!force && m_pushed == record)
        return;
    m_pushed = record;
    m_web->evaluate(Bridge::readinessCall(*record));
}

void DashboardModel::received(const QJsonValue &body)
{
    // Only the main frame's page can post; it must be on the site now.
    if (!onSite())
        return;
    if (const std::optional<BridgeMessage> message = Bridge::parse(body))
        bridge(*message);
}

bool DashboardModel::allowNavigation(const NavigationAction &action)
{
    if (action.url.isEmpty())
        return false;
    switch (WebSignIn::route(action.url, action.mainFrame, action.clicked)) {
    case WebSignIn::Route::outside: Workspace::standard().open(action.url); return false;
    case WebSignIn::Route::blocked: return false;
    case WebSignIn::Route::inside: break;
    }
    // The site sent the view to its own sign-in page: hand the session over
    // again, at most twice in a row. (Other sites' frames are theirs.)
    const QString path = action.url.path();
    const bool signInPage = path.startsWith(QLatin1String("/login")) || path.startsWith(QLatin1String("/signin"));
    if (signInPage && WebSignIn::staysInside(action.url) && m_tries <= 1) {
        ++m_tries;
        start(QStringLiteral("/app"));
        return false;
    }
    return true;
}

void DashboardModel::committed()
{
    if (m_state.kind == StateKind::failed)
        setState(State::ready());
}

void DashboardModel::finished()
{
    setCanGoBack(m_web->canGoBack());
    const QUrl page = m_web->url();
    if (!page.isEmpty() && !page.path().startsWith(QLatin1String("/login")))
        m_tries = 0;
    pushReadiness(true);
}

void DashboardModel::loadFailed(const LoadError &error)
{
    if (error.kind == LoadError::Kind::cancelled || error.kind == LoadError::Kind::interrupted)
        return;
    setState(State::failed(loadFailure));
}

bool DashboardModel::fromPage(const QUrl &opener) const
{
    return onSite() && http::sameOrigin(opener, m_web->url());
}

void DashboardModel::newWindow(const QUrl &url, const QUrl &opener)
{
    // Only the site's page in the view may open a window, and only a web
    // address: a frame of another site asking, or a blank, inline, script or
    // file address, changes nothing.
    if (!isWebScheme(url) || !fromPage(opener))
        return;
    if (WebSignIn::staysInside(url))
        m_web->load(url);
    else
        Workspace::standard().open(url);
}

void DashboardModel::openInBrowser()
{
    // A blank or inline page is nothing a browser could show.
    const QUrl page = this->page();
    Workspace::standard().open(isWebScheme(page) ? page : appPage(Config::siteURL()));
}

void DashboardModel::blank()
{
    ++m_resets;
    setState(State::signingIn());
    pending.reset();
    // The page goes rather than being blanked: its history and session storage
    // would be there for the next user. (A dashboard never opened has none.)
    if (m_web)
        m_web->dropPage();
    setCanGoBack(false);
}
