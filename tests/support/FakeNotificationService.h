#pragma once

// A notification service (org.freedesktop.Notifications) for tests, on a
// connection of its own to the session bus, so that the code under test
// reaches it through the bus like a real desktop's.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Posted
    {
        uint id;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    FakeNotificationService();
    ~FakeNotificationService() override;

    // Takes the service name; false when the bus is missing or the name is taken.
    bool start();

    // Plays the user clicking notification `id` (the "default" action).
    void click(uint id, const QString &action = QStringLiteral("default"));

    std::vector<Posted> posted;
    // What GetCapabilities answers; a server that reads markup in a body says "body-markup".
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    uint m_nextId = 1;
    bool m_started = false;
};
