// The web engine's module: the application loads it when the dashboard or
// its sign-in is first needed, and reaches it through the one function it
// exports.

#include "app/WebEngine.h"
#include "web/EnginePage.h"
#include "web/Profile.h"

#include <QQuickWebEngineProfile>

#include <type_traits>

namespace {

class Engine final : public WebEngine
{
public:
    std::unique_ptr<WebPage> page(WebPage::Owner &owner) override { return std::make_unique<EnginePage>(owner); }

    QCoro::Task<void> install(QList<QNetworkCookie> cookies, QUrl origin) override
    {
        co_await Profile::install(std::move(cookies), Profile::shared()->cookieStore(), std::move(origin));
    }

    QCoro::Task<void> clear(QList<QUrl> origins, QUrl site) override
    {
        co_await Profile::clear(std::move(origins), std::move(site));
    }
};

} // namespace

extern "C" Q_DECL_EXPORT WebEngine *zibWebEngine()
{
    static Engine engine;
    return &engine;
}

static_assert(std::is_same_v<decltype(&zibWebEngine), WebEngineModule::Entry>);
