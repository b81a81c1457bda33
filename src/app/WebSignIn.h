#pragma once

// Signing the dashboard's web view in with the user's session, wiping its
// website data at sign-out, and the rules that keep the view on the site.

#include "account/Session.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkCookie>
#include <QUrl>

namespace WebSignIn {

enum class Route {
    inside,  // loads in the dashboard's view
    outside, // handed to the system's handler; the navigation is cancelled
    blocked, // cancelled, nothing else
};

// Trades the session for the site's cookies (POST api/mac/session). Throws
// ZibError: no reply, 401, or another status outside 200 to 299.
QCoro::Task<QList<QNetworkCookie>> cookies(Session session);

// Removes the website data the dashboard's profile holds: all of it but the
// little the profile keeps that holds nothing of a site. What the engine
// writes again while it runs goes before the profile next opens, at the
// application's next start. Loads the engine.
QCoro::Task<void> clear();

// Whether an address belongs to the dashboard. The text form sees the scheme
// as written; a parsed address has it in lower case already.
bool staysInside(const QUrl &url);
bool staysInside(const QString &address);

// Where a navigation goes.
Route route(const QUrl &url, bool mainFrame, bool clicked);

} // namespace WebSignIn
