#include "platform/Notifier.h"

#include <QCoreApplication>
#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");

} // namespace

template<>
Notifier &Replaceable<Notifier>::systemInstance()
{
    // Lives on the main thread, with the application object.
    static DBusNotifier *system = new DBusNotifier(QCoreApplication::applicationName(), QCoreApplication::instance());
    return *system;
}

DBusNotifier::DBusNotifier(QString appName, QObject *parent)
    : Notifier(parent)
    , m_appName(std::move(appName))
{}

void DBusNotifier::listen()
{
    if (m_listening)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_listening = bus.connect(service, objectPath, interface, QStringLiteral("ActionInvoked"), this,
                              SLOT(onActionInvoked(uint, QString)));
    bus.connect(service, objectPath, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DBusNotifier::post(const QString &title, const QString &body, const std::optional<QString> &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    listen();
    if (m_markup)
        return notify(title, body, path);
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, title, body, path](QDBusPendingCallWatcher *w) {
                         const QDBusPendingReply<QStringList> reply = *w;
                         m_markup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
                         notify(title, body, path);
                         w->deleteLater();
                     });
}

void DBusNotifier::notify(const QString &title, const QString &body, const std::optional<QString> &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("Notify"));
    // The body is plain text: a server that reads markup is given it escaped,
    // so that a link or a picture in it stays letters. (The summary is never markup.)
    const QString plainBody = m_markup.value_or(false) ? body.toHtmlEscaped() : body;
    // The "default" action is what a click on the notification's body invokes.
    call << m_appName << uint(0) << QString() << title << plainBody << QStringList{defaultAction, QString()}
         << QVariantMap() << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            m_posted[reply.value()] = path;
        w->deleteLater();
    });
}

QCoro::Task<bool> DBusNotifier::allowed()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // Calling the service (rather than looking for its name) also starts one
    // that the bus activates on demand.
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("GetCapabilities"));
    const QDBusMessage reply = co_await bus.asyncCall(call, 5000);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

void DBusNotifier::onActionInvoked(uint id, const QString &action)
{
    const auto it = m_posted.find(id);
    if (it == m_posted.end() || action != defaultAction)
        return; // another program's notification, or a button we never offered
    const std::optional<QString> path = it->second;
    Q_EMIT clicked(path);
}

void DBusNotifier::onClosed(uint id, uint)
{
    m_posted.erase(id);
}
