#pragma once

// Where the two back ends live and what this build calls itself.

#include <QString>
#include <QUrl>

namespace Config {

// The service's site: the "ZibSiteURL" setting when it holds an acceptable
// address, else the built-in base. Read anew at every call.
QUrl siteURL();
QUrl builtInSiteURL();

// An override may redirect every bearer and line token, so only https, or
// http to this machine's loopback, is taken.
bool acceptableSiteOverride(const QUrl &url);

// The hosted auth and data back end; fixed for the process once first read.
QUrl supabaseURL();
// Points the process at another hosted back end (tests and local runs). Call before first use.
void overrideSupabaseURL(const QUrl &url);
QString supabaseKey(); // publishable client key, sent as "apikey"
// Another publishable key, for the back end overrideSupabaseURL points at.
void overrideSupabaseKey(const QString &key);

QString appVersion();       // "dev" when the build sets none
QString bundleIdentifier(); // also the secret store's service name

inline constexpr auto siteOverrideKey = "ZibSiteURL";

} // namespace Config
