#include "web/EnginePage.h"

#include "app/Bridge.h"
#include "web/WebView.h"

#include <QFile>
#include <QQmlWebChannel>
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

// Receives what the page posts through the channel.
class BridgeProxy : public QObject
{
    Q_OBJECT
public:
    BridgeProxy(WebPage::Owner &owner, QObject *parent)
        : QObject(parent)
        , m_owner(owner)
    {}

public Q_SLOTS:
    void postMessage(const QJsonValue &body) { m_owner.received(body); }

private:
    WebPage::Owner &m_owner;
};

} // namespace

EnginePage::EnginePage(WebPage::Owner &owner)
    : m_owner(owner)
{
    m_view = new WebView(this);
    m_view->navigationPolicy = [this](const NavigationAction &action) { return allows(action); };
    m_channel = new QQmlWebChannel(this);
    auto *proxy = new BridgeProxy(owner, this);
    m_channel->registerObject(QLatin1String(Bridge::handlerName), proxy);
    m_view->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);

    m_view->addScript(
        script(QStringLiteral("zib-page"), QLatin1String(Bridge::pageScript), QWebEngineScript::MainWorld));
    m_view->addScript(script(QStringLiteral("zib-handler"), QLatin1String(handlerScript), QWebEngineScript::MainWorld));
    m_view->addScript(script(QStringLiteral("zib-relay"), channelLibrary() + QLatin1String(relayScript),
                             QWebEngineScript::ApplicationWorld));

    m_limit.setSingleShot(true);
    m_limit.setInterval(loadLimit);
    connect(&m_limit, &QTimer::timeout, this, &EnginePage::timedOut);
    connect(m_view, &WebView::loadingChanged, this, &EnginePage::loadingChanged);
    connect(m_view, &WebView::urlChanged, this, [this] { m_owner.addressChanged(); });
    connect(m_view, &WebView::newWindowRequested, this,
            [this](const QUrl &url, const QUrl &opener) { m_owner.windowRequested(url, opener); });
}

EnginePage::~EnginePage()
{
    // A page being dropped tells its owner nothing more, not even that its
    // load stopped. The view goes before the channel it talks through.
    m_view->disconnect(this);
    delete m_view;
}

bool EnginePage::allows(const NavigationAction &action)
{
    // Our own inline page arrives as a data address; the rules judge it by
    // the address it stands in for.
    NavigationAction judged = action;
    if (action.mainFrame && m_inline && action.url.scheme() == QLatin1String("data"))
        judged.url = m_inline->isEmpty() ? QUrl(QStringLiteral("about:blank")) : *m_inline;
    if (action.mainFrame)
        m_inline.reset();
    const bool allowed = m_owner.allows(judged);
    if (!allowed && action.mainFrame)
        m_refused = action.url;
    return allowed;
}

QQuickItem *EnginePage::view() const
{
    return m_view->item();
}

QUrl EnginePage::url() const
{
    return m_view->url();
}

bool EnginePage::canGoBack() const
{
    return m_view->canGoBack();
}

void EnginePage::load(const QUrl &url)
{
    m_view->load(url);
    m_limit.start();
}

void EnginePage::loadHtml(const QString &html, const QUrl &base)
{
    m_limit.stop();
    m_inline = base;
    m_view->loadHtml(html, base);
}

void EnginePage::evaluate(const QString &script, std::function<void(const QVariant &)> result)
{
    if (result)
        m_view->evaluate(script, std::move(result));
    else
        m_view->evaluate(script);
}

void EnginePage::goBack()
{
    m_view->goBack();
}

void EnginePage::reload()
{
    m_view->reload();
}

void EnginePage::loadingChanged(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus: return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_limit.stop();
        m_owner.loadFailed({LoadError::Kind::cancelled, info.errorString()});
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus: break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_limit.stop();
        // A page the site answered with an error status is still the site's page.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
            break;
        if (info.errorCode() == abortedError) {
            const bool refused = !m_refused.isEmpty() && info.url() == m_refused;
            m_owner.loadFailed({refused ? LoadError::Kind::interrupted : LoadError::Kind::cancelled, info.errorString()});
        } else {
            m_owner.loadFailed({LoadError::Kind::failed, info.errorString()});
        }
        return;
    }
    m_limit.stop();
    m_refused.clear();
    m_owner.loaded();
}

void EnginePage::timedOut()
{
    m_view->stop();
    m_owner.loadFailed({LoadError::Kind::failed, QStringLiteral("The page took longer than a minute to load.")});
}

#include "EnginePage.moc"
