#include "platform/Bundle.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace Bundle {

std::optional<QString> Info::versionText() const
{
    if (!version.isString())
        return std::nullopt;
    return version.toString();
}

std::optional<Info> read(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return std::nullopt;
    Info info;
    QFile file(path + u'/' + QLatin1String(infoFile));
    // An information file is a few hundred bytes; anything far larger is not one.
    constexpr qint64 limit = 1 << 20;
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return info;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(limit));
    if (!doc.isObject())
        return info;
    const QJsonObject object = doc.object();
    const QJsonValue identifier = object.value(QLatin1String(identifierKey));
    if (identifier.isString())
        info.identifier = identifier.toString();
    info.version = object.value(QLatin1String(versionKey));
    return info;
}

} // namespace Bundle
