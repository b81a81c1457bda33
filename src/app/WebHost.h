#pragma once

// The one web view of the dashboard, as the dashboard model drives it. The
// model never sees the engine: the application's host wraps a web engine
// page, and tests drive the model through a fake.

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QUrl>
#include <QVariant>

#include <functional>

class QQuickItem;

struct NavigationAction
{
    QUrl url;
    bool mainFrame = true;
    bool clicked = false; // the user followed a link
};

struct LoadError
{
    enum class Kind {
        cancelled,   // the load was stopped or replaced by another
        interrupted, // the navigation rules refused it
        failed,      // anything else
    };
    Kind kind = Kind::failed;
    QString text; // the engine's own words, for logs
};

class WebHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url NOTIFY urlChanged)
    Q_PROPERTY(QQuickItem *view READ view NOTIFY viewChanged)
    Q_MOC_INCLUDE(<QQuickItem>)
public:
    using QObject::QObject;

    // The one view, for the page to show; replaced only after `dropPage`. None
    // when the host shows nothing, or its page was dropped and no load has come since.
    virtual QQuickItem *view() const { return nullptr; }

    // The main frame's current address; empty before the first page.
    virtual QUrl url() const = 0;
    virtual bool canGoBack() const = 0;
    // Loads with the default cache policy, giving up after 60 s.
    virtual void load(const QUrl &url) = 0;
    virtual void loadHtml(const QString &html, const QUrl &base) = 0;
    // Runs a script in the main frame's page world; its result is not read.
    virtual void evaluate(const QString &script) = 0;
    // The same, handing the script's result (or nothing) to `result`.
    virtual void evaluate(const QString &script, std::function<void(const QVariant &)> result) = 0;
    // Sets the cookies in the view's store, in order, each confirmed before the next.
    virtual QCoro::Task<void> install(QList<QNetworkCookie> cookies, QUrl origin) = 0;

    Q_INVOKABLE virtual void goBack() = 0;
    Q_INVOKABLE virtual void reload() = 0;

    // Sign-out's end of the page: it goes with its view, its history and its
    // session storage, which live as long as it does; the next load makes a new one.
    virtual void dropPage() = 0;

    // Asked for every navigation: true lets it load.
    std::function<bool(const NavigationAction &)> navigationPolicy = [](const NavigationAction &) { return true; };

Q_SIGNALS:
    void viewChanged();
    void urlChanged();
    void committed();
    void finished();
    void failed(const LoadError &error);
    // A link or script asked for a new window; none is ever made. `opener` is
    // the origin of the page that asked, empty when it is not known.
    void newWindowRequested(const QUrl &url, const QUrl &opener);
    // What the main frame's page posted through the bridge.
    void posted(const QJsonValue &body);
};
