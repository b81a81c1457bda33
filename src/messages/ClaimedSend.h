#pragma once

// One send the relay service handed to this Mac under a lease.

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

struct ClaimedSend
{
    QString outboxId;                      // echoed in the report
    QString leaseToken;                    // echoed in the report
    std::optional<QString> leaseExpiresAt; // as the service wrote it; read it with the relay's time reader
    QString chatGuid;                      // may be empty
    bool isGroup = false;
    std::optional<QString> recipient; // for a one-to-one send
    QString service;                  // "SMS", or anything else for iMessage
    QStringList parts;                // each sent as its own text, in order

    bool operator==(const ClaimedSend &) const = default;

    // Nothing when a required key is missing or any key has the wrong kind of
    // value; absent and null optional keys are the same; unknown keys are ignored.
    static std::optional<ClaimedSend> fromJson(const QJsonValue &value);
};
