#include "app/WebEngineHost.h"

#include "app/Bridge.h"
#include "app/WebSignIn.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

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

class WebEngineHost::Page final : public QWebEnginePage
{
public:
    Page(WebEngineHost *host)
        : QWebEnginePage(WebSignIn::profile(), host)
        , m_host(host)
    {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // Our own inline page arrives as a data address; the rules judge it
        // by the address it stands in for.
        QUrl judged = url;
        if (isMainFrame && m_host->m_inline && url.scheme() == QLatin1String("data"))
            judged = m_host->m_inline->isEmpty() ? QUrl(QStringLiteral("about:blank")) : *m_host->m_inline;
        if (isMainFrame)
            m_host->m_inline.reset();
        const bool allowed = m_host->navigationPolicy({judged, isMainFrame, type == NavigationTypeLinkClicked});
        if (!allowed && isMainFrame)
            m_host->m_refused = url;
        return allowed;
    }

private:
    WebEngineHost *m_host;
};

WebEngineHost::WebEngineHost(QObject *parent)
    : WebHost(parent)
{
    m_page = new Page(this);
    m_channel = new QWebChannel(this);
    auto *proxy = new BridgeProxy([this](const QJsonValue &body) { Q_EMIT posted(body); }, this);
    m_channel->registerObject(QLatin1String(Bridge::handlerName), proxy);
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);

    QWebEngineScriptCollection &scripts = m_page->scripts();
    scripts.insert(script(QStringLiteral("zib-page"), QLatin1String(Bridge::pageScript), QWebEngineScript::MainWorld));
    scripts.insert(script(QStringLiteral("zib-handler"), QLatin1String(handlerScript), QWebEngineScript::MainWorld));
    scripts.insert(script(QStringLiteral("zib-relay"), channelLibrary() + QLatin1String(relayScript),
                          QWebEngineScript::ApplicationWorld));

    m_limit.setSingleShot(true);
    m_limit.setInterval(loadLimit);
    connect(&m_limit, &QTimer::timeout, this, &WebEngineHost::timedOut);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebEngineHost::loadingChanged);
    connect(m_page, &QWebEnginePage::urlChanged, this, &WebHost::urlChanged);
    connect(m_page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) { Q_EMIT newWindowRequested(request.requestedUrl()); });
}

WebEngineHost::~WebEngineHost()
{
    // The page goes before the profile it was made on.
    delete m_page;
}

QWebEnginePage *WebEngineHost::page() const
{
    return m_page;
}

QUrl WebEngineHost::url() const
{
    return m_page->url();
}

bool WebEngineHost::canGoBack() const
{
    return m_page->history()->canGoBack();
}

void WebEngineHost::load(const QUrl &url)
{
    m_page->load(url);
    m_limit.start();
}

void WebEngineHost::loadHtml(const QString &html, const QUrl &base)
{
    m_limit.stop();
    m_inline = base;
    m_page->setHtml(html, base);
}

void WebEngineHost::evaluate(const QString &script)
{
    m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}

QCoro::Task<void> WebEngineHost::install(QList<QNetworkCookie> cookies, QUrl origin)
{
    co_await WebSignIn::install(std::move(cookies), m_page->profile()->cookieStore(), std::move(origin));
}

void WebEngineHost::goBack()
{
    m_page->triggerAction(QWebEnginePage::Back);
}

void WebEngineHost::reload()
{
    m_page->triggerAction(QWebEnginePage::Reload);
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
    m_page->triggerAction(QWebEnginePage::Stop);
    Q_EMIT failed({LoadError::Kind::failed, QStringLiteral("The page took longer than a minute to load.")});
}
