// What this build calls itself and where its site is: fixed when it is built,
// and read by the command-line tool too, so nothing here needs more than Qt Core.

#include "account/Config.h"

namespace Config {

QUrl builtInSiteURL()
{
    return QUrl(QStringLiteral(ZIB_SITE_URL));
}

QString appVersion()
{
    const QString version = QStringLiteral(ZIB_APP_VERSION);
    return version.isEmpty() ? QStringLiteral("dev") : version;
}

QString bundleIdentifier()
{
    return QStringLiteral(ZIB_BUNDLE_ID);
}

} // namespace Config
