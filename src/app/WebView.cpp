#include "app/WebView.h"

#include "app/WebSignIn.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QWebEngineNavigationRequest>
#include <QWebEngineScript>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace {

// One engine for every web view of the process, made with the first and kept
// until the application ends. Views are shown in other engines' scenes too.
QQmlComponent &component()
{
    static QPointer<QQmlComponent> made;
    if (!made) {
        auto *engine = new QQmlEngine(QCoreApplication::instance());
        made = new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/zib/app/WebView.qml")), engine);
        if (made->isError())
            qFatal("The web view cannot be made: %s", qPrintable(made->errorString()));
    }
    return *made;
}

} // namespace

WebView::WebView(QObject *parent)
    : QObject(parent)
{
    QObject *profile = WebSignIn::profile();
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

void WebView::prepare()
{
    QtWebEngineQuick::initialize();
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
