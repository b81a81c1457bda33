#pragma once

// The dashboard's web view on the web engine: one page on the dashboard's
// persistent profile, with the bridge scripts in its main frame only.

#include "app/WebHost.h"

#include <QTimer>

#include <optional>

class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEnginePage;

class WebEngineHost final : public WebHost
{
    Q_OBJECT
public:
    explicit WebEngineHost(QObject *parent = nullptr);
    ~WebEngineHost() override;

    // The engine's page, for a view to show.
    QWebEnginePage *page() const;

    QUrl url() const override;
    bool canGoBack() const override;
    void load(const QUrl &url) override;
    void loadHtml(const QString &html, const QUrl &base) override;
    void evaluate(const QString &script) override;
    QCoro::Task<void> install(QList<QNetworkCookie> cookies, QUrl origin) override;
    void goBack() override;
    void reload() override;

private:
    class Page;
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void timedOut();

    Page *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    QTimer m_limit;
    QUrl m_refused;               // the last address the navigation rules turned away
    std::optional<QUrl> m_inline; // the base of an inline page on its way
};
