#pragma once

// The web engine as the application reaches it. The engine and the hundred
// libraries under it live in a module of their own beside the application's
// half ("zib-web.so"), loaded only when the dashboard or its sign-in is first
// needed, so a start that shows neither maps none of them. Only the plain
// interfaces below cross between the two: no class of ours with a Qt
// meta-object is defined on both sides.

#include "app/WebHost.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

// One view on the dashboard's profile, with the bridge in its main frame only.
class WebPage
{
public:
    // What the page tells the one that made it, on the main thread.
    class Owner
    {
    public:
        // Asked for every navigation: true lets it load.
        virtual bool allows(const NavigationAction &action) = 0;
        virtual void addressChanged() = 0;
        // The main frame's page loaded, or the site answered with an error page.
        virtual void loaded() = 0;
        virtual void loadFailed(const LoadError &error) = 0;
        // A link or script asked for a new window; `opener` is the origin of the page
        // that asked, empty when it is not known.
        virtual void windowRequested(const QUrl &url, const QUrl &opener) = 0;
        // What the main frame's page posted through the bridge.
        virtual void received(const QJsonValue &body) = 0;

    protected:
        ~Owner() = default;
    };

    virtual ~WebPage() = default;

    // The view to show; made with the page and never replaced.
    virtual QQuickItem *view() const = 0;
    virtual QUrl url() const = 0;
    virtual bool canGoBack() const = 0;
    // Gives up after 60 s.
    virtual void load(const QUrl &url) = 0;
    virtual void loadHtml(const QString &html, const QUrl &base) = 0;
    // In the main frame's page world; the result, or nothing, goes to `result` when it is set.
    virtual void evaluate(const QString &script, std::function<void(const QVariant &)> result) = 0;
    virtual void goBack() = 0;
    virtual void reload() = 0;
};

class WebEngine
{
public:
    // A page reporting to `owner`, which outlives it.
    virtual std::unique_ptr<WebPage> page(WebPage::Owner &owner) = 0;
    // Sets the cookies into the profile's store, in order, each confirmed before the next.
    virtual QCoro::Task<void> install(QList<QNetworkCookie> cookies, QUrl origin) = 0;
    // Removes the website data the profile holds: all of it but the little it
    // keeps that holds nothing of a site, and what the engine holds in memory
    // of each of `origins`; `site` is where the store's confirmation cookie is
    // set. What the engine writes again while it runs goes before the
    // profile next opens, at the application's next start.
    virtual QCoro::Task<void> clear(QList<QUrl> origins, QUrl site) = 0;

    // Before the application object exists: what the engine needs of it,
    // without loading the engine. Its views share their graphics context with
    // the application's windows where Qt Quick draws them with OpenGL (see
    // Renderer); under the software scene graph they draw without it. `atStart`
    // has the application object make that context; `ahead` leaves it to
    // `makeSharedContext`.
    enum class Sharing { atStart, ahead };
    static void prepare(Sharing sharing = Sharing::atStart);
    // Once the application object exists: makes the shared context on a thread
    // of its own. Its first context loads the OpenGL driver, about a third of
    // the start, which the first window's QML is built beside. Nothing unless
    // `prepare` left the context to it.
    static void makeSharedContext();
    // Before the first window is made: waits for that context and shares it
    // with every window and view made after. Nothing when none is being made,
    // or when the windows won't draw with OpenGL whatever it says (no GPU):
    // the engine then takes it up when it first loads.
    static void shareContext();
    // Once shared: the GL_RENDERER of that context, empty when there is no
    // OpenGL; nothing when no context was made ahead, the user chose the
    // renderer, or it couldn't be read (see Renderer::choose).
    static std::optional<QString> contextRenderer();
    // The engine, its module loaded on the first call. Null when the module
    // cannot be loaded; the reason is logged once.
    static WebEngine *shared();
    // The folder the module is loaded from: the one the application's own
    // module was loaded from, opened by the program at start and handed over
    // here (this takes the descriptor), so a folder moved or replaced since
    // is never read by name. Test programs run from the build tree's test
    // folders name the build folder, opened at once. Without a folder the
    // engine cannot start.
    static void setModuleFolder(int descriptor);
    static void setModuleFolder(const QString &folder);

protected:
    ~WebEngine() = default;
};

namespace WebEngineModule {

// The module's one exported function, found by this name.
inline constexpr char entryName[] = "zibWebEngine";
using Entry = WebEngine *(*)();

// What loading the module came to: its engine, or why there is none.
struct Loaded
{
    WebEngine *engine = nullptr;
    QString problem;
};

// Loads the module from the open folder `folder`. Refused, and never mapped,
// when the folder or the module belongs to anyone but this user or the
// system, or when anyone else may write to either; the module is taken as it
// stands in that folder, never through a link.
Loaded load(int folder);

} // namespace WebEngineModule
