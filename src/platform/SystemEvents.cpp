#include "platform/SystemEvents.h"

#include <QDBusConnection>

template<>
SystemEvents &Replaceable<SystemEvents>::systemInstance()
{
    static LogindSystemEvents system;
    return system;
}

LogindSystemEvents::LogindSystemEvents(const QString &connectionName)
{
    QDBusConnection bus = connectionName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(connectionName);
    if (!bus.isConnected())
        return;
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
}

void LogindSystemEvents::prepareForSleep(bool starting)
{
    if (!starting)
        announceWake();
}
