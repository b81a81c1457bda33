#include "account/Config.h"

#include "platform/Defaults.h"

#include <QHostAddress>
#include <QMutex>

#include <optional>

namespace Config {

namespace {

QMutex g_supabaseMutex;
std::optional<QUrl> g_supabase;
std::optional<QString> g_supabaseKey;

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool acceptableSiteOverride(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

QUrl siteURL()
{
    const std::optional<QString> stored = Defaults::standard().text(QLatin1String(siteOverrideKey));
    if (stored && !stored->isEmpty()) {
        const QUrl url(*stored, QUrl::StrictMode);
        if (acceptableSiteOverride(url))
            return url;
    }
    return builtInSiteURL();
}

QUrl supabaseURL()
{
    QMutexLocker lock(&g_supabaseMutex);
    if (!g_supabase) {
        const QUrl url(QStringLiteral(ZIB_SUPABASE_URL), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            qFatal("The hosted back end's address (%s) is not an address", ZIB_SUPABASE_URL);
        g_supabase = url;
    }
    return *g_supabase;
}

void overrideSupabaseURL(const QUrl &url)
{
    QMutexLocker lock(&g_supabaseMutex);
    g_supabase = url;
}

QString supabaseKey()
{
    QMutexLocker lock(&g_supabaseMutex);
    return g_supabaseKey.value_or(QStringLiteral(ZIB_SUPABASE_KEY));
}

void overrideSupabaseKey(const QString &key)
{
    QMutexLocker lock(&g_supabaseMutex);
    g_supabaseKey = key;
}

} // namespace Config
