#pragma once

// A page of the dashboard on the engine: a view on the dashboard's profile,
// the bridge scripts in its main frame only, the navigation rules asked of
// its owner, and loads that give up after a minute.

#include "app/WebEngine.h"

#include <QObject>
#include <QTimer>

#include <optional>

class QQmlWebChannel;
class QWebEngineLoadingInfo;
class WebView;

class EnginePage final : public QObject, public WebPage
{
    Q_OBJECT
public:
    explicit EnginePage(WebPage::Owner &owner);
    ~EnginePage() override;

    QQuickItem *view() const override;
    QUrl url() const override;
    bool canGoBack() const override;
    void load(const QUrl &url) override;
    void loadHtml(const QString &html, const QUrl &base) override;
    void evaluate(const QString &script, std::function<void(const QVariant &)> result) override;
    void goBack() override;
    void reload() override;

private:
    bool allows(const NavigationAction &action);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void timedOut();

    WebPage::Owner &m_owner;
    WebView *m_view = nullptr;
    QQmlWebChannel *m_channel = nullptr;
    QTimer m_limit;
    QUrl m_refused;               // the last address the navigation rules turned away
    std::optional<QUrl> m_inline; // the base of an inline page on its way
};
