#pragma once

// Sending the user's voice samples, with the database's counts and a
// description of this Mac, so the service can learn how the user writes.

#include "account/Session.h"
#include "messages/MessagesDB.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace Upload {

struct Body
{
    struct Device
    {
        QString name; // the computer's name, or "Mac"
        QString os;
        QString app;
        bool operator==(const Device &) const = default;
    };
    struct Counts
    {
        qint64 conversations = 0;
        qint64 messages = 0;
        qint64 sent = 0;
        bool operator==(const Counts &) const = default;
    };
    struct Item
    {
        QString text;
        QDateTime sentAt; // written in UTC, whole seconds, ending in "Z"
        QString service;
        bool operator==(const Item &) const = default;
    };

    QString accountId;
    Device device;
    Counts counts;
    std::vector<Item> samples; // the scan's order, newest first

    bool operator==(const Body &) const = default;

    // This Mac as the host describes it, and the scan's counts and samples.
    static Body from(const MessagesScan &scan, const QString &accountId);
    // Keys "account_id", "device", "counts", "samples".
    QJsonObject toJson() const;
};

// The success reply: how many samples the service kept, when it says.
struct Reply
{
    std::optional<qint64> kept;
    bool operator==(const Reply &) const = default;
    // Nothing when the body is not a JSON object or "kept" is not an integer.
    static std::optional<Reply> fromJson(const QByteArray &body);
};

// Posts the scan and returns how many samples the service kept (the number
// sent when it does not say). Throws ZibError for a refusal (status 401 only
// for a sign-in that ran out, 0 otherwise) and http::TransportError unchanged.
QCoro::Task<qint64> send(MessagesScan scan, QString accountId, Session session);

} // namespace Upload
