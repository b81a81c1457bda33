#include "platform/RunningInstances.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>

#include <unistd.h>

template<>
RunningInstances &Replaceable<RunningInstances>::systemInstance()
{
    static BusRunningInstances system;
    return system;
}

namespace {

// When the process started, from the 22nd field of /proc/<pid>/stat (clock ticks after boot).
std::optional<QDateTime> startTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')'); // the command name may hold blanks
    const QList<QByteArray> fields = line.mid(end + 2).split(' ');
    const qsizetype startField = 22 - 3; // fields after the name begin with the third
    if (end < 0 || fields.size() <= startField)
        return std::nullopt;
    bool ok = false;
    const double ticks = fields[startField].toDouble(&ok);
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    const long hz = sysconf(_SC_CLK_TCK);
    if (!ok || hz <= 0 || up <= 0)
        return std::nullopt;
    const double ago = up - ticks / double(hz);
    return QDateTime::currentDateTimeUtc().addMSecs(-qint64(ago * 1000));
}

} // namespace

std::vector<RunningInstances::Instance> BusRunningInstances::list(const QString &bundleId)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(bundleId))
        return {};
    const auto pid = bus.interface()->servicePid(bundleId);
    if (!pid.isValid())
        return {};
    return {Instance{qint64(pid.value()), startTime(pid.value()), false}};
}
