#include "app/Router.h"

#include "app/Bridge.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

namespace Router {

std::function<void()> openMain;
std::function<void()> activate;

namespace {

std::function<void(const QString &)> g_show;
std::optional<QString> g_waiting;

} // namespace

void open(const std::optional<QString> &path)
{
    if (openMain)
        openMain();
    if (activate)
        activate();
    if (!path || !Bridge::appPath(*path))
        return;
    if (g_show)
        g_show(*path);
    else
        g_waiting = path; // a newer path replaces an older one
}

void openLinks(const QStringList &links)
{
    for (const QString &link : links)
        if (const auto path = Bridge::comboPath(QUrl(link)))
            QTimer::singleShot(0, QCoreApplication::instance(), [p = *path] { open(p); });
}

void installShow(std::function<void(const QString &path)> show)
{
    g_show = std::move(show);
    if (g_waiting && g_show) {
        const QString path = *std::exchange(g_waiting, std::nullopt);
        g_show(path);
    }
}

const std::optional<QString> &waiting()
{
    return g_waiting;
}

void reset()
{
    openMain = nullptr;
    activate = nullptr;
    g_show = nullptr;
    g_waiting.reset();
}

} // namespace Router
