#include "messages/Upload.h"

#include "account/Config.h"
#include "account/Service.h"
#include "base/Json.h"
#include "platform/Host.h"

#include <QJsonArray>

namespace Upload {

namespace {

// ISO 8601 in UTC with whole seconds, e.g. "2025-03-01T17:04:09Z".
QString internetTime(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace

Body Body::from(const MessagesScan &scan, const QString &accountId)
{
    Body body;
    body.accountId = accountId;
    body.device = {Host::standard().computerNameOrMac(), Host::standard().osVersion(), Config::appVersion()};
    body.counts = {scan.conversations, scan.messages, scan.sent};
    body.samples.reserve(scan.samples.size());
    for (const Sample &s : scan.samples)
        body.samples.push_back({s.text, s.sentAt, s.service});
    return body;
}

QJsonObject Body::toJson() const
{
    QJsonArray items;
    for (const Item &item : samples) {
        items.append(QJsonObject{{QStringLiteral("text"), item.text},
                                 {QStringLiteral("sent_at"), internetTime(item.sentAt)},
                                 {QStringLiteral("service"), item.service}});
    }
    return QJsonObject{
        {QStringLiteral("account_id"), accountId},
        {QStringLiteral("device"), QJsonObject{{QStringLiteral("name"), device.name},
                                               {QStringLiteral("os"), device.os},
                                               {QStringLiteral("app"), device.app}}},
        {QStringLiteral("counts"), QJsonObject{{QStringLiteral("conversations"), counts.conversations},
                                               {QStringLiteral("messages"), counts.messages},
                                               {QStringLiteral("sent"), counts.sent}}},
        {QStringLiteral("samples"), items},
    };
}

std::optional<Reply> Reply::fromJson(const QByteArray &body)
{
    const auto object = json::parseObject(body);
    if (!object)
        return std::nullopt;
    json::Reader r(*object);
    Reply reply{r.optInteger(QStringLiteral("kept"))};
    if (!r.ok())
        return std::nullopt;
    return reply;
}

QCoro::Task<qint64> send(MessagesScan scan, QString accountId, Session session)
{
    const Body body = Body::from(scan, accountId);
    http::Request req = Service::request("POST", Service::macHistory, Service::longTimeout, session.accessToken);
    req.setJsonBody(json::compact(body.toJson()));

    // A transport failure goes to the caller as it is.
    const http::Reply reply = co_await http::send(std::move(req));

    if (reply.ok()) {
        const std::optional<Reply> decoded = Reply::fromJson(reply.body);
        if (decoded && decoded->kept)
            co_return *decoded->kept;
        co_return static_cast<qint64>(body.samples.size());
    }
    switch (reply.status) {
    case 402:
    case 403: throw ZibError(QStringLiteral("Your Zib account is paused, so nothing was sent."), 0);
    case 404: throw ZibError(QStringLiteral("Zib isn't ready to take your texts yet. Nothing was sent."), 0);
    case 401: throw ZibError(QStringLiteral("Your sign in ran out. Sign in again."), 401);
    default:
        throw ZibError(
            QStringLiteral("Zib couldn't take your texts just now (%1). Try again in a minute.").arg(reply.status), 0);
    }
}

} // namespace Upload
