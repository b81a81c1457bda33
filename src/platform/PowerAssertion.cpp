#include "platform/PowerAssertion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");

struct Inhibitor
{
    QDBusUnixFileDescriptor fd; // closed with this object, which ends the inhibitor
};

class LogindHold final : public PowerAssertion::Hold
{
public:
    std::shared_ptr<Inhibitor> inhibitor = std::make_shared<Inhibitor>();
};

} // namespace

template<>
PowerAssertion &Replaceable<PowerAssertion>::systemInstance()
{
    static LogindPowerAssertion system;
    return system;
}

LogindPowerAssertion::LogindPowerAssertion(QString connectionName, QString who)
    : m_connectionName(std::move(connectionName))
    , m_who(std::move(who))
{}

std::unique_ptr<PowerAssertion::Hold> LogindPowerAssertion::begin(const QString &reason)
{
    auto hold = std::make_unique<LogindHold>();
    QDBusConnection bus = m_connectionName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(m_connectionName);
    if (!bus.isConnected())
        return hold;
    QDBusMessage call =
        QDBusMessage::createMethodCall(login1Service, login1Path, login1Manager, QStringLiteral("Inhibit"));
    // "idle" alone: a suspend the user asks for must still happen.
    call << QStringLiteral("idle") << m_who << reason << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [target = std::weak_ptr(hold->inhibitor)](QDBusPendingCallWatcher *w) {
                         const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                         // A hold already released lets the descriptor close with the reply.
                         if (auto inhibitor = target.lock(); inhibitor && !reply.isError())
                             inhibitor->fd = reply.value();
                         w->deleteLater();
                     });
    return hold;
}
