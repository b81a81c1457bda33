#include "platform/DesktopMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
constexpr auto service = "org.freedesktop.portal.Desktop";
constexpr auto path = "/org/freedesktop/portal/desktop";
constexpr auto interface = "org.freedesktop.portal.Settings";
constexpr auto group = "org.gnome.desktop.interface";
constexpr auto key = "enable-animations";

QVariant unwrap(QVariant value)
{
    // The portal's Read answers a variant inside a variant.
    while (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

template<>
DesktopMotion &Replaceable<DesktopMotion>::systemInstance()
{
    static PortalDesktopMotion system;
    return system;
}

PortalDesktopMotion::PortalDesktopMotion()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(QLatin1String(service), QLatin1String(path), QLatin1String(interface), QStringLiteral("SettingChanged"),
                this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                       QLatin1String(interface), QStringLiteral("Read"));
    read << QLatin1String(group) << QLatin1String(key);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isError())
            take(reply.value().variant());
        w->deleteLater();
    });
}

void PortalDesktopMotion::settingChanged(const QString &changedGroup, const QString &changedKey,
                                         const QDBusVariant &value)
{
    if (changedGroup == QLatin1String(group) && changedKey == QLatin1String(key))
        take(value.variant());
}

void PortalDesktopMotion::take(const QVariant &value)
{
    const QVariant v = unwrap(value);
    if (v.typeId() != QMetaType::Bool)
        return;
    const bool reduce = !v.toBool();
    if (reduce == m_reduced)
        return;
    m_reduced = reduce;
    Q_EMIT changed();
}
