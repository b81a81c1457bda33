#include "messages/ClaimedSend.h"

#include "base/Json.h"

std::optional<ClaimedSend> ClaimedSend::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader r(value.toObject());
    ClaimedSend send;
    send.outboxId = r.text(QStringLiteral("outboxId"));
    send.leaseToken = r.text(QStringLiteral("leaseToken"));
    send.leaseExpiresAt = r.optText(QStringLiteral("leaseExpiresAt"));
    send.chatGuid = r.text(QStringLiteral("chatGuid"));
    send.isGroup = r.boolean(QStringLiteral("isGroup"));
    send.recipient = r.optText(QStringLiteral("recipient"));
    send.service = r.text(QStringLiteral("service"));
    const QJsonArray parts = r.array(QStringLiteral("parts"));
    if (!r.ok())
        return std::nullopt;
    for (const QJsonValue &part : parts) {
        if (!part.isString())
            return std::nullopt;
        send.parts << part.toString();
    }
    return send;
}
