#include "app/WebEngineHost.h"

#include "app/Bridge.h"
#include "app/WebSignIn.h"
#include "app/WebView.h"

#include <QFile>
#include <QQmlWebChannel>
#include <QQuickWebEngineProfile>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr auto loadLimit = 60s;
constexpr int abortedError = -3; // the engine's code for a load that was stopped or replaced

// The page's world gets only an event to post with. The channel itself lives in
// a world of its own, so no script of any frame can reach it; our relay there
// hears the main frame's event and passes each message on, queued until the
// channel is up, in the order posted.
constexpr auto handlerScript = R"JS(
(function () {
  const post = (m) => {
    const text = JSON.stringify(m);
    document.dispatchEvent(new CustomEvent("zib-bridge-post", { detail: text === undefined ? "null" : text }));
  };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.zib = { postMessage: post };
})();
)JS";

constexpr auto relayScript = R"JS(
(function () {
  const queue = [];
  let handler = null;
  const flush = () => { while (handler && queue.length) handler.postMessage(queue.shift()); };
  document.addEventListener("zib-bridge-post", (e) => {
    if (typeof e.detail !== "string") return;
    try { queue.push(JSON.parse(e.detail)); } catch (_) { return; }
    flush();
  });
  const connect = () => {
    if (!(window.qt && qt.webChannelTransport)) { setTimeout(connect, 5); return; }
    new QWebChannel(qt.webChannelTransport, (channel) => { handler = channel.objects.zib; flush(); });
  };
  connect();
})();
)JS";

QWebEngineScript script(const QString &name, const QString &source, quint32 world)
{
    QWebEngineScript s;
    s.setName(name);
    s.setSourceCode(source);
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(world);
    s.setRunsOnSubFrames(false);
    return s;
}

QString channelLibrary()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The web channel's script is missing from the Qt WebChannel library");
    return QString::fromUtf8(file.readAll());
}

} // namespace

WebEngineHost::WebEngineHost(QObject *parent)
    : WebHost(parent)
{
    m_view = new WebView(this);
    m_view->navigationPolicy = [this](const NavigationAction &action) { return allows(action); };
    m_channel = new QQmlWebChannel(this);
    auto *proxy = new BridgeProxy([this](const QJsonValue &body) { Q_EMIT posted(body); }, this);
    m_channel->registerObject(QLatin1String(Bridge::handlerName), proxy);
    m_view->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);

    m_view->addScript(
        script(QStringLiteral("zib-page"), QLatin1String(Bridge::pageScript), QWebEngineScript::MainWorld));
    m_view->addScript(script(QStringLiteral("zib-handler"), QLatin1String(handlerScript), QWebEngineScript::MainWorld));
    m_view->addScript(script(QStringLiteral("zib-relay"), channelLibrary() + QLatin1String(relayScript),
                             QWebEngineScript::ApplicationWorld));

    m_limit.setSingleShot(true);
    m_limit.setInterval(loadLimit);
    connect(&m_limit, &QTimer::timeout, this, &WebEngineHost::timedOut);
    connect(m_view, &WebView::loadingChanged, this, &WebEngineHost::loadingChanged);
    connect(m_view, &WebView::urlChanged, this, &WebHost::urlChanged);
    connect(m_view, &WebView::newWindowRequested, this, &WebHost::newWindowRequested);
}

WebEngineHost::~WebEngineHost()
{
    // The view goes before the channel it talks through.
    delete m_view;
}

bool WebEngineHost::allows(const NavigationAction &action)
{
    // Our own inline page arrives as a data address; the rules judge it by
    // the address it stands in for.
    NavigationAction judged = action;
    if (action.mainFrame && m_inline && action.url.scheme() == QLatin1String("data"))
        judged.url = m_inline->isEmpty() ? QUrl(QStringLiteral("about:blank")) : *m_inline;
    if (action.mainFrame)
        m_inline.reset();
    const bool allowed = navigationPolicy(judged);
    if (!allowed && action.mainFrame)
        m_refused = action.url;
    return allowed;
}

QQuickItem *WebEngineHost::view() const
{
    return m_view->item();
}

QUrl WebEngineHost::url() const
{
    return m_view->url();
}

bool WebEngineHost::canGoBack() const
{
    return m_view->canGoBack();
}

void WebEngineHost::load(const QUrl &url)
{
    m_view->load(url);
    m_limit.start();
}

void WebEngineHost::loadHtml(const QString &html, const QUrl &base)
{
    m_limit.stop();
    m_inline = base;
    m_view->loadHtml(html, base);
}

void WebEngineHost::evaluate(const QString &script)
{
    m_view->evaluate(script);
}

void WebEngineHost::evaluate(const QString &script, std::function<void(const QVariant &)> result)
{
    m_view->evaluate(script, std::move(result));
}

QCoro::Task<void> WebEngineHost::install(QList<QNetworkCookie> cookies, QUrl origin)
{
    co_await WebSignIn::install(std::move(cookies), WebSignIn::profile()->cookieStore(), std::move(origin));
}

void WebEngineHost::goBack()
{
    m_view->goBack();
}

void WebEngineHost::reload()
{
    m_view->reload();
}

void WebEngineHost::loadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus: return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_limit.stop();
        Q_EMIT failed({LoadError::Kind::cancelled, info.errorString()});
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus: break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_limit.stop();
        // A page the site answered with an error status is still the site's page.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
            break;
        if (info.errorCode() == abortedError) {
            const bool refused = !m_refused.isEmpty() && info.url() == m_refused;
            Q_EMIT failed({refused ? LoadError::Kind::interrupted : LoadError::Kind::cancelled, info.errorString()});
        } else {
            Q_EMIT failed({LoadError::Kind::failed, info.errorString()});
        }
        return;
    }
    m_limit.stop();
    m_refused.clear();
    Q_EMIT committed();
    Q_EMIT finished();
}

void WebEngineHost::timedOut()
{
    m_view->stop();
    Q_EMIT failed({LoadError::Kind::failed, QStringLiteral("The page took longer than a minute to load.")});
}
