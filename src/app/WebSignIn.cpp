#include "app/WebSignIn.h"

#include "account/Config.h"
#include "app/WebEngine.h"
#include "base/Http.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>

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

bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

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

QCoro::Task<void> clear()
{
    WebEngine *engine = WebEngine::shared();
    if (!engine) {
        qWarning("The dashboard's web data could not be removed: there is no web engine.");
        co_return;
    }
    co_await engine->clear(dashboardOrigins(), Config::siteURL());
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
