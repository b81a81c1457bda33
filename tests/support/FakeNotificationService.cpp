#include "support/FakeNotificationService.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationService::FakeNotificationService()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("zib-fake-notifications")))
{}

FakeNotificationService::~FakeNotificationService()
{
    if (m_started) {
        m_bus.unregisterObject(kPath);
        m_bus.unregisterService(kService);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("zib-fake-notifications"));
}

bool FakeNotificationService::start()
{
    if (!m_bus.isConnected())
        return false;
    if (!m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
        return false;
    m_started = m_bus.registerService(kService);
    return m_started;
}

void FakeNotificationService::click(uint id, const QString &action)
{
    Q_EMIT ActionInvoked(id, action);
}

uint FakeNotificationService::Notify(const QString &appName, uint, const QString &, const QString &summary,
                                     const QString &body, const QStringList &actions, const QVariantMap &hints, int)
{
    const uint id = m_nextId++;
    posted.push_back({id, appName, summary, body, actions, hints});
    return id;
}

QStringList FakeNotificationService::GetCapabilities()
{
    return capabilities;
}

void FakeNotificationService::CloseNotification(uint id)
{
    Q_EMIT NotificationClosed(id, 3);
}

QString FakeNotificationService::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("zib-tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}
