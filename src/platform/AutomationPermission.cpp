#include "platform/AutomationPermission.h"

#include "platform/StandinSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

template<>
AutomationPermission &Replaceable<AutomationPermission>::systemInstance()
{
    static StandinAutomationPermission system;
    return system;
}

AutomationPermission::State StandinAutomationPermission::state(const QString &target)
{
    // The stand-in plays Messages only.
    if (target != QLatin1String("com.apple.MobileSMS"))
        return State::Unknown;
    QFile file(StandinSettings::path());
    if (!file.open(QIODevice::ReadOnly))
        return State::Unknown;
    const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    const QString value = settings.value(QLatin1String("automation")).toString();
    if (value == QLatin1String("allowed"))
        return State::Allowed;
    if (value == QLatin1String("denied"))
        return State::Denied;
    return State::Unknown;
}
