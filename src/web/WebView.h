#pragma once

// A web engine view on the dashboard's profile, as a Qt Quick item that any
// scene can show, driven from C++. It works before, between and without
// being shown: pages load and scripts run all the same.

#include "app/WebHost.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <functional>

class QQmlWebChannel;
class QQuickItem;
class QWebEngineLoadingInfo;
class QWebEngineNavigationRequest;
class QWebEngineScript;

class WebView final : public QObject
{
    Q_OBJECT
public:
    explicit WebView(QObject *parent = nullptr);
    ~WebView() override;

    // The view itself; a scene shows it by making it a child of one of its items.
    QQuickItem *item() const;

    QUrl url() const;
    QString title() const;
    bool canGoBack() const;
    void load(const QUrl &url);
    void loadHtml(const QString &html, const QUrl &base);
    // In the main frame's page world; the result, or nothing, goes to `result`.
    void evaluate(const QString &script);
    void evaluate(const QString &script, std::function<void(const QVariant &)> result);
    void addScript(const QWebEngineScript &script);
    void setWebChannel(QQmlWebChannel *channel, quint32 world);
    void goBack();
    void reload();
    void stop();

    // Asked for every navigation: true lets it load.
    std::function<bool(const NavigationAction &)> navigationPolicy = [](const NavigationAction &) { return true; };

    // For the view's own QML.
    Q_INVOKABLE void navigationRequested(QWebEngineNavigationRequest *request);
    Q_INVOKABLE void evaluated(int ticket, const QVariant &result);
    Q_INVOKABLE void windowRequested(QObject *request);

Q_SIGNALS:
    void urlChanged();
    void titleChanged();
    void loadingChanged(const QWebEngineLoadingInfo &info);
    // A page asked for a new window. `opener` is the origin of the page that
    // asked, empty when the engine could not tell (an address that is no web
    // address never reaches the network, where that is seen).
    void newWindowRequested(const QUrl &url, const QUrl &opener);

private:
    QPointer<QQuickItem> m_item;
    bool m_catches = false; // a hidden view that only takes a new window's first request
    int m_catching = 0;
    QHash<int, std::function<void(const QVariant &)>> m_waiting;
    int m_nextTicket = 0;
};
