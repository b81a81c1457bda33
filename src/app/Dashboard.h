#pragma once

// The service's web dashboard inside the main window: one web view, whose
// page lasts from the first load after a sign-in to the sign-out, signed in
// with the user's session, kept on the service's site, sent the readiness
// record, and passing the page's bridge messages to the application.

#include "account/Renewal.h"
#include "app/Bridge.h"
#include "app/Readiness.h"
#include "app/WebHost.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DashboardModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(StateKind state READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY stateChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY canGoBackChanged)
    Q_PROPERTY(WebHost *web READ web CONSTANT)
public:
    enum class StateKind { signingIn, ready, failed };
    Q_ENUM(StateKind)

    struct State
    {
        StateKind kind = StateKind::signingIn;
        QString message; // failed only
        bool operator==(const State &) const = default;
        static State signingIn() { return {}; }
        static State ready() { return {StateKind::ready, {}}; }
        static State failed(QString message) { return {StateKind::failed, std::move(message)}; }
    };

    // On the web engine when the process shows windows; without them there is
    // nothing to show a page in, and the view stays empty.
    explicit DashboardModel(QObject *parent = nullptr);
    explicit DashboardModel(std::unique_ptr<WebHost> web, QObject *parent = nullptr);
    // The host is made by `makeWeb` when first wanted (the page shows it, or a sign-in hands it cookies).
    explicit DashboardModel(std::function<std::unique_ptr<WebHost>()> makeWeb, QObject *parent = nullptr);
    ~DashboardModel() override;

    const State &state() const { return m_state; }
    StateKind stateKind() const { return m_state.kind; }
    QString failure() const { return m_state.message; }
    void setState(State state);
    bool canGoBack() const { return m_canGoBack; }
    // Made on first use, unless given.
    WebHost *web();
    int tries() const { return m_tries; }
    const std::optional<Readiness> &pushed() const { return m_pushed; }

    std::optional<QString> pending;

    SessionProvider session = [] { return noSession(); };
    SessionProvider renew = [] { return noSession(); };
    std::function<std::optional<Readiness>()> readiness = [] { return std::nullopt; };
    std::function<void(const BridgeMessage &)> bridge = [](const BridgeMessage &) {};

    // Shows a dashboard path now, or once the sign-in handoff has finished.
    Q_INVOKABLE void go(const QString &path);
    // The sign-in handoff, then the first load: the pending path, else `path`.
    QCoro::Task<void> open(QString path);
    // `open` for the page, which does not wait for it.
    Q_INVOKABLE void start(const QString &path);
    // Offers the current readiness record to the page.
    void pushReadiness(bool force);
    // Opens the current page, or the site's "app" page, in the default browser.
    Q_INVOKABLE void openInBrowser();
    // Sign-out's reset: back to signing in, nothing pending, and the page
    // dropped with its history and session storage.
    void blank();

Q_SIGNALS:
    void stateChanged();
    void canGoBackChanged();
    void readinessOffered(bool force);

private:
    static QCoro::Task<std::optional<Session>> noSession() { co_return std::nullopt; }
    bool allowNavigation(const NavigationAction &action);
    void received(const QJsonValue &body);
    void committed();
    void finished();
    void loadFailed(const LoadError &error);
    void newWindow(const QUrl &url, const QUrl &opener);
    void setCanGoBack(bool on);
    bool onSite() const;
    // Whether `opener` is the origin of the page in the view, and that page is on the site.
    bool fromPage(const QUrl &opener) const;
    void adopt(std::unique_ptr<WebHost> web);
    // The page shown, empty while there is no web host.
    QUrl page() const;

    State m_state;
    bool m_canGoBack = false;
    std::function<std::unique_ptr<WebHost>()> m_makeWeb;
    std::unique_ptr<WebHost> m_web;
    int m_tries = 0;
    int m_resets = 0; // sign-outs so far
    std::optional<Readiness> m_pushed;
};
