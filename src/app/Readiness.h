#pragma once

// The record the dashboard page receives: what this Mac can do right now.

#include <QJsonObject>
#include <QString>

struct Readiness
{
    QString app = QStringLiteral("mac");
    QString version;
    bool fullDiskAccess = false;
    bool messagesAutomation = false;
    bool notifications = false;
    bool sendingEnabled = false; // a line is stored
    bool lineLive = false;       // the line is stored, the relay runs, the service has it on, no problem stands
    bool operator==(const Readiness &) const = default;

    QJsonObject toJson() const
    {
        return {{QStringLiteral("app"), app},
                {QStringLiteral("version"), version},
                {QStringLiteral("fullDiskAccess"), fullDiskAccess},
                {QStringLiteral("messagesAutomation"), messagesAutomation},
                {QStringLiteral("notifications"), notifications},
                {QStringLiteral("sendingEnabled"), sendingEnabled},
                {QStringLiteral("lineLive"), lineLive}};
    }
};
