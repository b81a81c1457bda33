#include "account/Auth.h"

#include "account/Config.h"
#include "base/Clock.h"
#include "base/Failure.h"
#include "base/Json.h"

#include <QJsonObject>

namespace Auth {

namespace {

using namespace std::chrono_literals;

QCoro::Task<QByteArray> post(QString path, std::optional<QString> query, QJsonObject body)
{
    http::Request req = request(path, query);
    req.method = "POST";
    req.body = json::compact(body);
    const http::Reply reply = co_await http::send(std::move(req));
    if (!reply.ok())
        throw ZibError(friendly(reply.body, reply.status), reply.status);
    co_return reply.body;
}

QCoro::Task<Session> token(QString path, std::optional<QString> query, QJsonObject body)
{
    const QByteArray bytes = co_await post(std::move(path), std::move(query), std::move(body));
    co_return tokenSession(bytes);
}

} // namespace

Session tokenSession(const QByteArray &bytes)
{
    const auto object = json::parseObject(bytes);
    if (!object)
        throw DecodeError(QStringLiteral("token reply is not a JSON object"));
    json::Reader r(*object);
    Session s;
    s.accessToken = r.text(QStringLiteral("access_token"));
    s.refreshToken = r.text(QStringLiteral("refresh_token"));
    const auto expiresIn = r.optNumber(QStringLiteral("expires_in"));
    const auto expiresAt = r.optNumber(QStringLiteral("expires_at"));
    json::Reader user(r.object(QStringLiteral("user")));
    s.userId = user.text(QStringLiteral("id"));
    s.email = user.optWhole(QStringLiteral("email"), Session::emailField).value_or(QString());
    if (!r.ok() || !user.ok())
        throw DecodeError(r.ok() ? user.error() : r.error());

    if (expiresAt)
        s.expiresAt = fromSecondsSince1970(*expiresAt);
    else
        s.expiresAt = fromSecondsSinceReferenceDate(secondsSinceReferenceDate(Clock::standard().now()) +
                                                    expiresIn.value_or(3600.0));
    return s;
}

http::Request request(const QString &path, const std::optional<QString> &query)
{
    http::Request req;
    req.url = http::join(Config::supabaseURL(), path, query);
    if (!req.url.isValid())
        qFatal("The hosted back end's address cannot be formed");
    req.timeout = 20s;
    req.setHeader("apikey", Config::supabaseKey().toUtf8());
    req.setHeader("Content-Type", "application/json");
    req.setHeader("X-Client-Info", "ZibForMac/" + Config::appVersion().toUtf8());
    return req;
}

// Bodies are built before the co_await: g++ 12 cannot take a braced list as a coroutine argument there.
QCoro::Task<Session> signIn(QString email, QString password)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    co_return co_await token(QStringLiteral("/auth/v1/token"), QStringLiteral("grant_type=password"), body);
}

QCoro::Task<void> sendCode(QString email)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("create_user"), false}};
    co_await post(QStringLiteral("/auth/v1/otp"), std::nullopt, body);
}

QCoro::Task<Session> verify(QString email, QString code)
{
    const QJsonObject body{{QStringLiteral("type"), QStringLiteral("email")},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("token"), code}};
    co_return co_await token(QStringLiteral("/auth/v1/verify"), std::nullopt, body);
}

QCoro::Task<Session> refresh(Session session)
{
    const QJsonObject body{{QStringLiteral("refresh_token"), session.refreshToken}};
    co_return co_await token(QStringLiteral("/auth/v1/token"), QStringLiteral("grant_type=refresh_token"), body);
}

QCoro::Task<void> signOut(Session session)
{
    http::Request req = request(QStringLiteral("/auth/v1/logout"));
    req.method = "POST";
    req.setHeader("Authorization", "Bearer " + session.accessToken.toUtf8());
    try {
        co_await http::send(std::move(req));
    } catch (...) {
        // Signing out locally goes on whatever the back end says.
    }
}

QString friendly(const QByteArray &body, int status)
{
    // Any of the four fields holding something other than a text makes the body unreadable.
    QString text;
    if (const auto object = json::parseObject(body)) {
        json::Reader r(*object);
        std::optional<QString> found;
        for (const char *key : {"error_description", "msg", "message", "error"}) {
            const auto value = r.optText(QLatin1String(key));
            if (!found)
                found = value;
        }
        if (r.ok() && found)
            text = *found;
    }
    text = text.toLower();
    const auto has = [&](const char *piece) { return text.contains(QLatin1String(piece)); };

    if (has("invalid login") || has("invalid_grant"))
        return QStringLiteral("That email and password don't match a Zib account.");
    if (has("expired") || (has("invalid") && has("otp")))
        return QStringLiteral("That code didn't work. Ask for a new one.");
    if (has("signups not allowed") || has("user not found"))
        return QStringLiteral("There's no Zib account for that email yet.");
    if (status == 429)
        return QStringLiteral("Too many tries. Wait a minute, then try again.");
    if (has("email") && has("confirm"))
        return QStringLiteral("Confirm your email first, then sign in.");
    return QStringLiteral("Zib couldn't sign you in just now (%1). Try again in a moment.").arg(status);
}

} // namespace Auth
