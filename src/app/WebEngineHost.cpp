#include "app/WebEngineHost.h"

#include <QTimer>

WebEngineHost::WebEngineHost(QObject *parent)
    : WebHost(parent)
    , m_engine(WebEngine::shared())
{
    if (m_engine)
        m_page = m_engine->page(*this);
}

WebEngineHost::~WebEngineHost() = default;

QQuickItem *WebEngineHost::view() const
{
    return m_page ? m_page->view() : nullptr;
}

QUrl WebEngineHost::url() const
{
    return m_page ? m_page->url() : QUrl();
}

bool WebEngineHost::canGoBack() const
{
    return m_page && m_page->canGoBack();
}

WebPage *WebEngineHost::page()
{
    if (!m_page && m_engine) {
        m_page = m_engine->page(*this);
        Q_EMIT viewChanged();
    }
    return m_page.get();
}

void WebEngineHost::load(const QUrl &url)
{
    if (WebPage *page = this->page())
        page->load(url);
    else
        missing();
}

void WebEngineHost::loadHtml(const QString &html, const QUrl &base)
{
    if (WebPage *page = this->page())
        page->loadHtml(html, base);
    else
        missing();
}

void WebEngineHost::evaluate(const QString &script)
{
    if (m_page)
        m_page->evaluate(script, {});
}

void WebEngineHost::evaluate(const QString &script, std::function<void(const QVariant &)> result)
{
    if (m_page)
        m_page->evaluate(script, std::move(result));
    else
        result({});
}

QCoro::Task<void> WebEngineHost::install(QList<QNetworkCookie> cookies, QUrl origin)
{
    // Into the profile: no page is needed for it.
    if (m_engine)
        co_await m_engine->install(std::move(cookies), std::move(origin));
}

void WebEngineHost::goBack()
{
    if (m_page)
        m_page->goBack();
}

void WebEngineHost::reload()
{
    if (m_page)
        m_page->reload();
}

void WebEngineHost::dropPage()
{
    if (!m_page)
        return;
    // Whoever shows the view lets go of it before it is deleted.
    const std::unique_ptr<WebPage> gone = std::move(m_page);
    Q_EMIT viewChanged();
    Q_EMIT urlChanged();
}

bool WebEngineHost::allows(const NavigationAction &action)
{
    return navigationPolicy(action);
}

void WebEngineHost::addressChanged()
{
    Q_EMIT urlChanged();
}

void WebEngineHost::loaded()
{
    Q_EMIT committed();
    Q_EMIT finished();
}

void WebEngineHost::loadFailed(const LoadError &error)
{
    Q_EMIT failed(error);
}

void WebEngineHost::windowRequested(const QUrl &url, const QUrl &opener)
{
    Q_EMIT newWindowRequested(url, opener);
}

void WebEngineHost::received(const QJsonValue &body)
{
    Q_EMIT posted(body);
}

void WebEngineHost::missing()
{
    // As a load that failed, reported after the call as the engine's are.
    QTimer::singleShot(0, this, [this] {
        Q_EMIT failed({LoadError::Kind::failed, QStringLiteral("The web engine could not be loaded.")});
    });
}
