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

// Removes the website data the profile holds: everything under its folders
// but the little it keeps that holds nothing of a site, and what the engine
// holds in memory of each of `origins` (cookies, the cache, local and session
// storage, databases, caches, service workers, file systems); the store's
// confirmation cookie is set on `site`. What the engine writes again while it
// runs goes once it has closed, and before the profile next opens.
QCoro::Task<void> clear(QList<QUrl> origins, QUrl site);

} // namespace Profile
