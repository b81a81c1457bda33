#include "web/Profile.h"

#include "web/WebView.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPointer>
#include <QQuickWebEngineProfile>
#include <QStandardPaths>
#include <QWebEngineCookieStore>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace Profile {

namespace {

bool sameCookie(const QNetworkCookie &a, const QNetworkCookie &b)
{
    return a.name() == b.name() && a.value() == b.value();
}

// A store gives no word when a cookie is set; its notice of the new cookie is
// the confirmation. One the engine refuses never shows, so the wait is bounded,
// though loosely: on a busy machine the notice can take many seconds.
constexpr auto confirmationLimit = 30s;

QString dataFolder()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zib");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// Sign-out removes everything the profile holds but what it keeps here: what
// the engine needs of it that holds nothing of a site. Every store the engine
// has or will have (cookies, storage, databases, caches, service workers, file
// systems, the table of visited links, favicons, the list of sites that stored
// anything) is so gone without being named. The engine holds some of them
// open and the Qt Quick profile has no call that empties them, so clearing
// removes their files from its folders (the engine goes on with its open
// copies, which vanish with it) and leaves a mark, and whatever came back goes
// before the profile next opens. Names are relative to the profile's folders.
const QString forgetMark = QStringLiteral("/forget-visited-links");
const QString webData = QStringLiteral("/WebData");
const QString webCache = QStringLiteral("/WebCache");
const QStringList kept = {QStringLiteral("user_prefs.json")};

// Removes everything under `folder` + `relative` but what is kept. While the
// engine runs its folders stay, emptied, so it can go on writing, but for
// those named after one of `sites`; once it has closed they go too. True
// when nothing else is left.
bool removeAllBut(const QString &folder, const QString &relative, const QStringList &sites, bool running)
{
    bool removed = true;
    const QFileInfoList entries = QDir(folder + relative).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString name = relative + u'/' + entry.fileName();
        if (kept.contains(name.mid(1)))
            continue;
        if (!entry.isDir() || entry.isSymLink()) {
            removed = QFile::remove(entry.filePath()) && removed;
            continue;
        }
        const bool namedBySite = std::any_of(sites.begin(), sites.end(),
                                             [&](const QString &site) { return entry.fileName().contains(site); });
        if (!running || namedBySite)
            removed = QDir(entry.filePath()).removeRecursively() && removed;
        else
            removed = removeAllBut(folder, name, sites, running) && removed;
    }
    return removed;
}

bool removeSiteData(const QString &dataFolder, const QStringList &sites, bool running)
{
    const bool data = removeAllBut(dataFolder + webData, QString(), sites, running);
    return removeAllBut(dataFolder + webCache, QString(), sites, running) && data;
}

void forgetVisits(const QString &folder)
{
    if (!QFile::exists(folder + forgetMark))
        return;
    // The mark stays while anything is left, so the next start tries again.
    if (!removeSiteData(folder, {}, false))
        qWarning("The dashboard's visited pages could not all be forgotten.");
    else
        QFile::remove(folder + forgetMark);
}

void markVisitsForgotten()
{
    QFile mark(dataFolder() + forgetMark);
    if (!mark.open(QIODevice::WriteOnly))
        qWarning("The dashboard's visited links cannot be marked for removal: %s", qPrintable(mark.errorString()));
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
// As long as any page may take to load: one cut short leaves its site's storage behind.
constexpr auto wipeLimit = 60s;

QCoro::Task<void> wipeStorage(const QList<QUrl> &origins)
{
    // All at once; each page is waited for in turn.
    QList<QPointer<WebView>> pages;
    for (const QUrl &origin : origins) {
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

QQuickWebEngineProfile *shared()
{
    static QPointer<QQuickWebEngineProfile> made;
    if (!made) {
        // A named profile that is not off the record keeps its data on disk.
        // The folders come first: the engine opens some of its stores (the
        // history among them) where they are when the profile turns persistent.
        const QString folder = dataFolder();
        forgetVisits(folder);
        // Registered before the engine's own, so it runs after the engine has
        // closed: what it wrote while closing after a sign-out goes too.
        static bool routine = (qAddPostRoutine([] { forgetVisits(dataFolder()); }), true);
        Q_UNUSED(routine);
        made = new QQuickWebEngineProfile(QCoreApplication::instance());
        made->setPersistentStoragePath(folder + webData);
        made->setCachePath(folder + webCache);
        made->setStorageName(QStringLiteral("dashboard"));
        made->setOffTheRecord(false);
    }
    return made;
}

QCoro::Task<void> clear(QList<QUrl> origins, QUrl site)
{
    QQuickWebEngineProfile *web = shared();
    markVisitsForgotten();
    QPointer<QWebEngineCookieStore> store(web->cookieStore());
    web->clearHttpCache();
    co_await wipeStorage(origins);
    QStringList sites;
    for (const QUrl &origin : origins)
        if (!origin.host().isEmpty())
            sites.append(origin.host());
    removeSiteData(dataFolder(), sites, true);
    if (!store)
        co_return;
    store->deleteAllCookies();
    // The store confirms nothing either; it works in order, so once a cookie
    // set after the removal shows up, the removal is done.
    QNetworkCookie marker(QByteArray("zib-cleared"), QByteArray("1"));
    QList<QNetworkCookie> markers;
    markers.append(marker);
    co_await install(std::move(markers), store, site);
    if (store) {
        marker.normalize(site);
        store->deleteCookie(marker, site);
    }
}

} // namespace Profile
