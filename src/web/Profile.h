#pragma once

// The dashboard's persistent web profile, kept in the application's data
// folder: its cookies set in order, and its website data removed at sign-out.

#include <QCoroTask>
#include <QList>
#include <QNetworkCookie>
#include <QUrl>

class QQuickWebEngineProfile;
class QWebEngineCookieStore;

namespace Profile {

// The one profile, made on first use.
QQuickWebEngineProfile *shared();

// Sets the cookies into the store for `origin`, one after another, each
// confirmed by the store before the next.
QCoro::Task<void> install(QList<QNetworkCookie> cookies, QWebEngineCookieStore *store, QUrl origin);

// Removes the website data the profile holds: cookies, the cache, and the
// storage of each of `origins` (local and session storage, databases,
// caches, service workers); the store's confirmation cookie is set on
// `site`. The engine's table of visited links goes when the profile next
// opens, at the application's next start.
QCoro::Task<void> clear(QList<QUrl> origins, QUrl site);

} // namespace Profile
