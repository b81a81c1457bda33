#include "app/SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QUrl>
#include <QVariantMap>

namespace {

QDBusConnection bus(const QString &name)
{
    return name.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(name);
}

constexpr int handOffTimeoutMs = 5000;

} // namespace

// The desktop's standard application interface: Activate, Open, ActivateAction.
class ApplicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    ApplicationAdaptor(SingleInstance *owner)
        : QDBusAbstractAdaptor(owner)
        , m_owner(owner)
    {}

public Q_SLOTS:
    void Activate(const QVariantMap &)
    {
        if (m_owner->m_activate)
            m_owner->m_activate();
    }
    void Open(const QStringList &uris, const QVariantMap &)
    {
        if (m_owner->m_open)
            m_owner->m_open(uris);
    }
    void ActivateAction(const QString &, const QVariantList &, const QVariantMap &) { Activate({}); }

private:
    SingleInstance *m_owner;
};

SingleInstance::SingleInstance(QString busName, QString connectionName, QObject *parent)
    : QObject(parent)
    , m_busName(std::move(busName))
    , m_connectionName(std::move(connectionName))
{}

SingleInstance::~SingleInstance()
{
    if (!m_listening)
        return;
    QDBusConnection connection = bus(m_connectionName);
    connection.unregisterObject(objectPath(m_busName));
    connection.unregisterService(m_busName);
}

QString SingleInstance::objectPath(const QString &busName)
{
    return u'/' + QString(busName).replace(u'.', u'/').replace(u'-', u'_');
}

bool SingleInstance::listen(OpenHandler open, ActivateHandler activate)
{
    QDBusConnection connection = bus(m_connectionName);
    if (!connection.isConnected() || m_listening)
        return false;
    m_open = std::move(open);
    m_activate = std::move(activate);
    new ApplicationAdaptor(this);
    if (!connection.registerObject(objectPath(m_busName), this))
        return false;
    if (!connection.registerService(m_busName)) {
        connection.unregisterObject(objectPath(m_busName));
        return false;
    }
    m_listening = true;
    return true;
}

bool SingleInstance::hold(bool held)
{
    if (!m_listening)
        return false;
    QDBusConnection connection = bus(m_connectionName);
    return held ? connection.registerService(m_busName) : connection.unregisterService(m_busName);
}

bool SingleInstance::handOff(const QStringList &urls) const
{
    QDBusConnection connection = bus(m_connectionName);
    if (!connection.isConnected() || !connection.interface()->isServiceRegistered(m_busName))
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_busName, objectPath(m_busName), QStringLiteral("org.freedesktop.Application"),
                                       urls.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (urls.isEmpty())
        call << QVariantMap();
    else
        call << urls << QVariantMap();
    const QDBusMessage reply = connection.call(call, QDBus::Block, handOffTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

#include "SingleInstance.moc"
