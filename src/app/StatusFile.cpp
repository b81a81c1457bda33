#include "app/StatusFile.h"

#include "account/Config.h"
#include "app/AppModel.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/SortedJson.h"

#include <QFileInfo>
#include <QSaveFile>

namespace StatusFile {

namespace {

const QString lastErrorKey = QStringLiteral("lastError");
const QString notificationsKey = QStringLiteral("notifications");

QJsonValue optional(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject Status::toJson() const
{
    QJsonObject granted{{QStringLiteral("contacts"), permissions.contacts},
                        {QStringLiteral("fullDiskAccess"), permissions.fullDiskAccess},
                        {QStringLiteral("messagesAutomation"), permissions.messagesAutomation}};
    if (permissions.notifications)
        granted.insert(notificationsKey, *permissions.notifications);
    return {{lastErrorKey, optional(lastError)},      {QStringLiteral("macPaired"), macPaired},
            {QStringLiteral("permissions"), granted}, {QStringLiteral("sending"), sending},
            {QStringLiteral("signedIn"), signedIn},   {QStringLiteral("version"), version}};
}

std::optional<Status> Status::fromJson(const QJsonObject &object)
{
    json::Reader r(object);
    Status s;
    s.version = r.text(QStringLiteral("version"));
    s.signedIn = r.boolean(QStringLiteral("signedIn"));
    s.macPaired = r.boolean(QStringLiteral("macPaired"));
    s.sending = r.boolean(QStringLiteral("sending"));
    s.lastError = r.optText(lastErrorKey);
    json::Reader p(r.object(QStringLiteral("permissions")));
    s.permissions.fullDiskAccess = p.boolean(QStringLiteral("fullDiskAccess"));
    s.permissions.messagesAutomation = p.boolean(QStringLiteral("messagesAutomation"));
    s.permissions.contacts = p.boolean(QStringLiteral("contacts"));
    s.permissions.notifications = p.optBoolean(notificationsKey);
    if (!r.ok() || !p.ok())
        return std::nullopt;
    return s;
}

std::optional<QByteArray> json(const Status &status, const QDateTime &moment)
{
    QJsonObject stamped = status.toJson();
    stamped.insert(QStringLiteral("updatedAt"), moment.toUTC().toString(Qt::ISODateWithMs));
    return json::sorted(stamped, json::Layout::pretty);
}

bool write(const Status &status, const std::optional<QString> &path)
{
    if (!path)
        return false;
    const std::optional<QByteArray> data = json(status, Clock::standard().now());
    if (!data)
        return false;
    if (!makePrivateFolder(QFileInfo(*path).absolutePath()))
        return false; // never into a folder another user controls
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(*data);
    return file.commit();
}

Status of(const AppModel &model, bool contacts)
{
    const Readiness readiness = model.readiness();
    Status s;
    s.version = Config::appVersion();
    s.signedIn = model.session().has_value();
    s.macPaired = model.line().has_value();
    s.sending = model.relay().running;
    s.permissions.fullDiskAccess = readiness.fullDiskAccess;
    s.permissions.messagesAutomation = readiness.messagesAutomation;
    s.permissions.contacts = contacts;
    s.permissions.notifications = model.notificationsOn();
    s.lastError = model.error() ? model.error() : model.relay().problem;
    return s;
}

} // namespace StatusFile
