#pragma once

// The dashboard's web view on the web engine: one view on the dashboard's
// persistent profile, with the bridge scripts in its main frame only. It runs
// pages whether or not a window shows it; `view()` is the item to show.

#include "app/WebHost.h"

#include <QTimer>

#include <optional>

class QQmlWebChannel;
class QWebEngineLoadingInfo;
class WebView;

class WebEngineHost final : public WebHost
{
    Q_OBJECT
public:
    explicit WebEngineHost(QObject *parent = nullptr);
    ~WebEngineHost() override;

    QQuickItem *view() const override;
    QUrl url() const override;
    bool canGoBack() const override;
    void load(const QUrl &url) override;
    void loadHtml(const QString &html, const QUrl &base) override;
    void evaluate(const QString &script) override;
    void evaluate(const QString &script, std::function<void(const QVariant &)> result) override;
    QCoro::Task<void> install(QList<QNetworkCookie> cookies, QUrl origin) override;
    void goBack() override;
    void reload() override;

private:
    bool allows(const NavigationAction &action);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void timedOut();

    WebView *m_view = nullptr;
    QQmlWebChannel *m_channel = nullptr;
    QTimer m_limit;
    QUrl m_refused;               // the last address the navigation rules turned away
    std::optional<QUrl> m_inline; // the base of an inline page on its way
};
