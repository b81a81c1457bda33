#pragma once

// Sign-in against the hosted auth back end. Holds no state: the caller keeps
// the session. Transport failures are thrown unchanged (http::TransportError);
// a reply outside 200-299 becomes a ZibError with a sentence for the user;
// a success body that does not hold a token throws DecodeError.

#include "account/Session.h"
#include "base/Http.h"

#include <QCoroTask>

namespace Auth {

// A request to the hosted back end: the path under its base, the query
// verbatim, a 20 s time-out and the "apikey", "Content-Type" and "X-Client-Info" headers.
http::Request request(const QString &path, const std::optional<QString> &query = std::nullopt);

QCoro::Task<Session> signIn(QString email, QString password);
QCoro::Task<void> sendCode(QString email); // never creates an account
QCoro::Task<Session> verify(QString email, QString code);
QCoro::Task<Session> refresh(Session session);
QCoro::Task<void> signOut(Session session); // never fails

// The session a token reply describes; throws DecodeError when it holds none.
Session tokenSession(const QByteArray &bytes);

// The sentence for a failed reply's body and status (0 when there was no HTTP reply).
QString friendly(const QByteArray &body, int status);

} // namespace Auth
