#pragma once

// The dashboard's web view on the web engine: one page at a time on the
// dashboard's persistent profile, with the bridge scripts in its main frame
// only. It runs pages whether or not a window shows it; `view()` is the item
// to show. Without the engine's module it shows nothing, and every load fails.

#include "app/WebEngine.h"
#include "app/WebHost.h"

#include <memory>

class WebEngineHost final : public WebHost, private WebPage::Owner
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
    void dropPage() override;

private:
    bool allows(const NavigationAction &action) override;
    void addressChanged() override;
    void loaded() override;
    void loadFailed(const LoadError &error) override;
    void windowRequested(const QUrl &url, const QUrl &opener) override;
    void received(const QJsonValue &body) override;
    void missing();
    // The page, made anew when a load comes after `dropPage`; none without the engine.
    WebPage *page();

    WebEngine *m_engine = nullptr;
    std::unique_ptr<WebPage> m_page;
};
