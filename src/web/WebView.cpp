#include "web/WebView.h"

#include "web/Profile.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QTimer>
#include <QWebEngineNavigationRequest>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

// New windows being traced at once; a page asking for more gets none.
constexpr int catchLimit = 4;
// A new window's first request that has not shown by then never will.
constexpr auto catchLimitTime = 10s;

QUrl withoutFragment(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

// Watches the profile's requests for the first request of each new window
// being traced, stops it before it is sent, and names the page that started it.
class OpenerWatch final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // `heard` is called, queued and in the context of `owner`, with the
    // origin of the page that started the first top-level request for `url`.
    void expect(const QUrl &url, QObject *owner, std::function<void(const QUrl &)> heard)
    {
        m_expected.push_back({withoutFragment(url), owner, std::move(heard)});
    }

    // Stops waiting for `owner`'s request; false when there was none to wait for.
    bool forget(QObject *owner)
    {
        return std::erase_if(m_expected, [owner](const Expected &e) { return e.owner == owner; }) > 0;
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (m_expected.empty() || info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        std::erase_if(m_expected, [](const Expected &e) { return !e.owner; });
        const QUrl url = withoutFragment(info.requestUrl());
        const auto found =
            std::find_if(m_expected.begin(), m_expected.end(), [&](const Expected &e) { return e.url == url; });
        if (found == m_expected.end())
            return;
        info.block(true);
        QMetaObject::invokeMethod(
            found->owner.data(), [heard = std::move(found->heard), opener = info.initiator()] { heard(opener); },
            Qt::QueuedConnection);
        m_expected.erase(found);
    }

private:
    struct Expected
    {
        QUrl url;
        QPointer<QObject> owner;
        std::function<void(const QUrl &)> heard;
    };
    std::vector<Expected> m_expected;
};

OpenerWatch &openerWatch()
{
    static QPointer<OpenerWatch> watch;
    if (!watch) {
        QQuickWebEngineProfile *profile = Profile::shared();
        watch = new OpenerWatch(profile);
        profile->setUrlRequestInterceptor(watch);
    }
    return *watch;
}

// One engine for every web view of the process, made with the first and kept
// until the application ends. Views are shown in other engines' scenes too.
QQmlComponent &component()
{
    static QPointer<QQmlComponent> made;
    if (!made) {
        auto *engine = new QQmlEngine(QCoreApplication::instance());
        made = new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/zib/web/WebView.qml")), engine);
        if (made->isError())
            qFatal("The web view cannot be made: %s", qPrintable(made->errorString()));
    }
    return *made;
}

} // namespace

WebView::WebView(QObject *parent)
    : QObject(parent)
{
    QObject *profile = Profile::shared();
    QObject *made =
        component().createWithInitialProperties({{QStringLiteral("sink"), QVariant::fromValue<QObject *>(this)},
                                                 {QStringLiteral("profile"), QVariant::fromValue(profile)}});
    m_item = qobject_cast<QQuickItem *>(made);
    if (!m_item)
        qFatal("The web view cannot be made: %s", qPrintable(component().errorString()));
    QQmlEngine::setObjectOwnership(m_item, QQmlEngine::CppOwnership);
    m_item->setParent(this);
}

WebView::~WebView()
{
    // Its pending results are dropped with it, unanswered.
    m_waiting.clear();
    delete m_item.data();
}

QQuickItem *WebView::item() const
{
    return m_item;
}

QUrl WebView::url() const
{
    return m_item->property("url").toUrl();
}

QString WebView::title() const
{
    return m_item->property("title").toString();
}

bool WebView::canGoBack() const
{
    return m_item->property("canGoBack").toBool();
}

void WebView::load(const QUrl &url)
{
    m_item->setProperty("url", url);
}

void WebView::loadHtml(const QString &html, const QUrl &base)
{
    QMetaObject::invokeMethod(m_item, "loadHtml", Q_ARG(QString, html), Q_ARG(QUrl, base));
}

void WebView::evaluate(const QString &script)
{
    QMetaObject::invokeMethod(m_item, "run", Q_ARG(QVariant, script));
}

void WebView::evaluate(const QString &script, std::function<void(const QVariant &)> result)
{
    const int ticket = ++m_nextTicket;
    m_waiting.insert(ticket, std::move(result));
    QMetaObject::invokeMethod(m_item, "evaluate", Q_ARG(QVariant, script), Q_ARG(QVariant, ticket));
}

void WebView::evaluated(int ticket, const QVariant &result)
{
    if (auto handler = m_waiting.take(ticket))
        handler(result);
}

void WebView::addScript(const QWebEngineScript &script)
{
    auto *scripts = m_item->property("userScripts").value<QObject *>();
    if (!scripts || !QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, script)))
        qFatal("The web view takes no scripts");
}

void WebView::setWebChannel(QQmlWebChannel *channel, quint32 world)
{
    m_item->setProperty("webChannel", QVariant::fromValue(channel));
    m_item->setProperty("webChannelWorld", world);
}

void WebView::goBack()
{
    QMetaObject::invokeMethod(m_item, "goBack");
}

void WebView::reload()
{
    QMetaObject::invokeMethod(m_item, "reload");
}

void WebView::stop()
{
    QMetaObject::invokeMethod(m_item, "stop");
}

void WebView::navigationRequested(QWebEngineNavigationRequest *request)
{
    if (!request)
        return;
    const bool clicked = request->navigationType() == QWebEngineNavigationRequest::LinkClickedNavigation;
    if (!navigationPolicy({request->url(), request->isMainFrame(), clicked}))
        request->reject();
}

void WebView::windowRequested(QObject *request)
{
    if (m_catches || !request)
        return;
    const QUrl url = request->property("requestedUrl").toUrl();
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || m_catching >= catchLimit) {
        Q_EMIT newWindowRequested(url, QUrl());
        return;
    }

    // The engine does not say which frame asked. The page that asked starts
    // the new window's first request, which names it: a hidden view takes the
    // window, the watch stops that request before it is sent, and the view goes.
    auto *catcher = new WebView(this);
    catcher->m_catches = true;
    catcher->navigationPolicy = [wanted = withoutFragment(url), first = true](const NavigationAction &action) mutable {
        const bool allowed = first && action.mainFrame && withoutFragment(action.url) == wanted;
        first = false;
        return allowed;
    };
    ++m_catching;
    const auto done = [this, catcher, url](const QUrl &opener) {
        --m_catching;
        catcher->deleteLater();
        Q_EMIT newWindowRequested(url, opener);
    };
    openerWatch().expect(url, catcher, done);
    QTimer::singleShot(catchLimitTime, catcher, [catcher, done] {
        if (openerWatch().forget(catcher))
            done(QUrl());
    });
    QMetaObject::invokeMethod(m_item, "adopt", Q_ARG(QVariant, QVariant::fromValue(request)),
                              Q_ARG(QVariant, QVariant::fromValue<QObject *>(catcher->item())));
}
