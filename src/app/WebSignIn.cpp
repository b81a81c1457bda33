#include "app/WebSignIn.h"

#include "account/Config.h"
#include "app/WebView.h"
#include "base/Http.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QQuickWebEngineProfile>
#include <QStandardPaths>
#include <QWebEngineCookieStore>

#include <chrono>

using namespace std::chrono_literals;

namespace WebSignIn {

namespace {

const QString sessionPath = QStringLiteral("api/mac/session");

// Whether a cookie may be set for the host: its own, or one of its parent domains.
bool belongsTo(const QNetworkCookie &cookie, const QString &host)
{
    QString domain = cookie.domain().toLower();
    if (domain.startsWith(u'.'))
        domain.remove(0, 1);
    const QString h = host.toLower();
    return !domain.isEmpty() && (h == domain || h.endsWith(u'.' + domain));
}

QList<QNetworkCookie> fromHeaders(const QList<http::Header> &headers, const QUrl &url)
{
    QList<QNetworkCookie> found;
    for (const auto &[name, value] : headers) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (QNetworkCookie cookie : QNetworkCookie::parseCookies(value)) {
            cookie.normalize(url);
            if (belongsTo(cookie, url.host()))
                found.append(cookie);
        }
    }
    return found;
}

bool sameCookie(const QNetworkCookie &a, const QNetworkCookie &b)
{
    return a.name() == b.name() && a.value() == b.value();
}

// A store gives no word when a cookie is set; its notice of the new cookie is
// the confirmation. One the engine refuses never shows, so the wait is bounded.
constexpr auto confirmationLimit = 5s;

QString dataFolder()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zib");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// The engine's table of visited links, which colours the links the last user
// followed. The Qt Quick profile has no call that empties it, so clearing
// leaves a mark and the table goes before the profile next opens.
const QString forgetMark = QStringLiteral("/forget-visited-links");
const QString webData = QStringLiteral("/WebData");
const QString visitedLinks = QStringLiteral("/Visited Links");

void forgetVisits(const QString &folder)
{
    if (!QFile::exists(folder + forgetMark))
        return;
    QFile table(folder + webData + visitedLinks);
    // The mark stays while the table does, so the next start tries again.
    if (table.exists() && !table.remove())
        qWarning("The dashboard's visited links could not be removed: %s", qPrintable(table.errorString()));
    else
        QFile::remove(folder + forgetMark);
}

void markVisitsForgotten()
{
    QFile mark(dataFolder() + forgetMark);
    if (!mark.open(QIODevice::WriteOnly))
        qWarning("The dashboard's visited links cannot be marked for removal: %s", qPrintable(mark.errorString()));
}

bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The engine offers no call that empties a profile's storage, so a page of each
// of the dashboard's origins empties its own, and says so in its title.
constexpr auto storageWipe = R"JS(<html><head><script>
(async () => {
  try { localStorage.clear(); } catch (e) {}
  try { sessionStorage.clear(); } catch (e) {}
  try { for (const db of await indexedDB.databases()) indexedDB.deleteDatabase(db.name); } catch (e) {}
  try { for (const key of await caches.keys()) await caches.delete(key); } catch (e) {}
  try { for (const r of await navigator.serviceWorker.getRegistrations()) await r.unregister(); } catch (e) {}
  document.title = "zib-wiped";
})();
</script></head></html>)JS";
constexpr auto wipeLimit = 10s;

// The origins the dashboard's pages come from: the current and the built-in
// site, each with and without "www.".
QList<QUrl> dashboardOrigins()
{
    QList<QUrl> origins;
    for (const QUrl &site : {Config::siteURL(), Config::builtInSiteURL()}) {
        const QString host = site.host().toLower();
        const QString www = QStringLiteral("www.");
        QStringList hosts{host};
        if (QHostAddress(host).isNull()) // an address has no "www." form
            hosts.append(host.startsWith(www) ? host.mid(www.size()) : www + host);
        for (const QString &h : hosts) {
            QUrl origin;
            origin.setScheme(site.scheme().toLower());
            origin.setHost(h);
            origin.setPort(site.port());
            origin.setPath(QStringLiteral("/"));
            if (!origins.contains(origin))
                origins.append(origin);
        }
    }
    return origins;
}

QCoro::Task<void> wipeStorage()
{
    // All at once; each page is waited for in turn.
    QList<QPointer<WebView>> pages;
    for (const QUrl &origin : dashboardOrigins()) {
        pages.append(new WebView);
        pages.back()->loadHtml(QLatin1String(storageWipe), origin);
    }
    const auto deadline = std::chrono::steady_clock::now() + wipeLimit;
    for (const QPointer<WebView> &page : pages) {
        while (page && page->title() != QLatin1String("zib-wiped")) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || !co_await qCoro(page.data(), &WebView::titleChanged, left))
                break;
        }
    }
    for (const QPointer<WebView> &page : pages)
        delete page.data();
}

} // namespace

QCoro::Task<QList<QNetworkCookie>> cookies(Session session)
{
    http::Request request;
    request.method = "POST";
    request.url = http::join(Config::siteURL(), sessionPath);
    request.setJsonBody("{}");
    request.setHeader("X-Zib-Mac", "1");
    request.setHeader("Authorization", "Bearer " + session.accessToken.toUtf8());
    request.timeout = 30s;

    // A manager and jar of its own: nothing of this call is kept or shared.
    QNetworkAccessManager nam;
    auto *jar = new QNetworkCookieJar(&nam);
    nam.setCookieJar(jar);

    http::Reply reply;
    try {
        reply = co_await http::send(request, nam);
    } catch (const http::TransportError &) {
        throw ZibError(QStringLiteral("Zib couldn't reach the internet. Check your connection."), 0);
    }
    if (reply.status == 0)
        throw ZibError(QStringLiteral("Zib couldn't open your dashboard."), 0);
    if (reply.status == 401)
        throw ZibError(QStringLiteral("Your sign in ran out. Sign in again."), 401);
    if (!reply.ok())
        throw ZibError(
            QStringLiteral("Zib couldn't open your dashboard just now (%1). Try again in a minute.").arg(reply.status),
            0);

    QList<QNetworkCookie> kept = jar->cookiesForUrl(request.url);
    if (kept.isEmpty())
        kept = fromHeaders(reply.headers, request.url);
    co_return kept;
}

QCoro::Task<void> install(QList<QNetworkCookie> cookies, QWebEngineCookieStore *store, QUrl origin)
{
    QPointer<QWebEngineCookieStore> guard(store);
    for (const QNetworkCookie &cookie : cookies) {
        if (!guard)
            co_return;
        // A normalized cookie that came without a Domain names its host with no
        // leading dot; the engine would read that name as a Domain and send the
        // cookie to every subdomain. Without one, it stays on the origin's host.
        const QString domain = cookie.domain();
        if (!domain.isEmpty() && !domain.startsWith(u'.')) {
            QNetworkCookie hostOnly = cookie;
            hostOnly.setDomain(QString());
            QUrl host = origin;
            host.setHost(domain);
            guard->setCookie(hostOnly, host);
        } else {
            guard->setCookie(cookie, origin);
        }
        const auto deadline = std::chrono::steady_clock::now() + confirmationLimit;
        while (guard) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                break;
            const std::optional<QNetworkCookie> added =
                co_await qCoro(guard.data(), &QWebEngineCookieStore::cookieAdded, left);
            if (!added || sameCookie(*added, cookie))
                break;
        }
    }
}

QQuickWebEngineProfile *profile()
{
    static QPointer<QQuickWebEngineProfile> shared;
    if (!shared) {
        // A named profile that is not off the record keeps its data on disk.
        // The folders come first: the engine opens some of its stores (the
        // history among them) where they are when the profile turns persistent.
        shared = new QQuickWebEngineProfile(QCoreApplication::instance());
        const QString folder = dataFolder();
        forgetVisits(folder);
        shared->setPersistentStoragePath(folder + webData);
        shared->setCachePath(folder + QStringLiteral("/WebCache"));
        shared->setStorageName(QStringLiteral("dashboard"));
        shared->setOffTheRecord(false);
    }
    return shared;
}

QCoro::Task<void> clear()
{
    QQuickWebEngineProfile *web = profile();
    markVisitsForgotten();
    QPointer<QWebEngineCookieStore> store(web->cookieStore());
    web->clearHttpCache();
    co_await wipeStorage();
    if (!store)
        co_return;
    store->deleteAllCookies();
    // The store confirms nothing either; it works in order, so once a cookie
    // set after the removal shows up, the removal is done.
    QNetworkCookie marker(QByteArray("zib-cleared"), QByteArray("1"));
    const QUrl site = Config::siteURL();
    QList<QNetworkCookie> markers;
    markers.append(marker);
    co_await install(std::move(markers), store, site);
    if (store) {
        marker.normalize(site);
        store->deleteCookie(marker, site);
    }
}

namespace {

bool staysInside(const QString &writtenScheme, const QUrl &url)
{
    if (writtenScheme == QLatin1String("about") || writtenScheme == QLatin1String("blob"))
        return true;
    if (!isWebScheme(url.scheme().toLower()) || url.host().isEmpty())
        return false;
    const QString www = QStringLiteral("www.");
    const QString builtIn = Config::builtInSiteURL().host().toLower();
    const QString current = Config::siteURL().host().toLower();
    QStringList allowed{builtIn, www + builtIn, current, www + current};
    if (current.startsWith(www))
        allowed.append(current.mid(www.size()));
    return allowed.contains(url.host().toLower());
}

} // namespace

bool staysInside(const QUrl &url)
{
    return staysInside(url.scheme(), url);
}

bool staysInside(const QString &address)
{
    const qsizetype colon = address.indexOf(u':');
    return staysInside(colon > 0 ? address.left(colon) : QString(), QUrl(address));
}

Route route(const QUrl &url, bool mainFrame, bool clicked)
{
    const QString scheme = url.scheme().toLower();
    if (staysInside(url))
        return Route::inside;
    if (!mainFrame && !clicked)
        return isWebScheme(scheme) ? Route::inside : Route::blocked;
    static const QStringList handedOn{QStringLiteral("mailto"), QStringLiteral("tel"), QStringLiteral("sms"),
                                      QStringLiteral("imessage"), QStringLiteral("facetime")};
    if (clicked && handedOn.contains(scheme))
        return Route::outside;
    if (isWebScheme(scheme))
        return Route::outside;
    return Route::blocked;
}

} // namespace WebSignIn
