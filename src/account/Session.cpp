#include "account/Session.h"

#include "base/Json.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr qint64 referenceDateMsecs = 978307200000; // 2001-01-01T00:00:00Z
constexpr double farSeconds = 1e13;                 // about 317,000 years

QDateTime fromSeconds(double seconds, qint64 epochMsecs)
{
    const qint64 msecs = std::llround(std::clamp(seconds, -farSeconds, farSeconds) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(epochMsecs + msecs, Qt::UTC);
}
} // namespace

double secondsSinceReferenceDate(const QDateTime &t)
{
    return double(t.toMSecsSinceEpoch() - referenceDateMsecs) / 1000.0;
}

QDateTime fromSecondsSinceReferenceDate(double seconds)
{
    return fromSeconds(seconds, referenceDateMsecs);
}

QDateTime fromSecondsSince1970(double seconds)
{
    return fromSeconds(seconds, 0);
}

QJsonObject Session::toJson() const
{
    return {
        {QStringLiteral("accessToken"), accessToken},
        {QStringLiteral("refreshToken"), refreshToken},
        {QStringLiteral("expiresAt"), secondsSinceReferenceDate(expiresAt)},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("email"), email},
    };
}

std::optional<Session> Session::fromJson(const QJsonObject &object)
{
    json::Reader r(object);
    Session s;
    s.accessToken = r.text(QStringLiteral("accessToken"));
    s.refreshToken = r.text(QStringLiteral("refreshToken"));
    const double expires = r.number(QStringLiteral("expiresAt"));
    s.userId = r.text(QStringLiteral("userId"));
    // Stored by an earlier version, it may not have passed the gate.
    s.email = outside::whole(r.text(QStringLiteral("email")), emailField).value_or(QString());
    if (!r.ok() || !std::isfinite(expires))
        return std::nullopt;
    s.expiresAt = fromSecondsSinceReferenceDate(expires);
    return s;
}
