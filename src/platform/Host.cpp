#include "platform/Host.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSysInfo>
#include <QTimeZone>

#include <atomic>

#include <pwd.h>
#include <unistd.h>

namespace {

// The value of KEY=value in a shell-style assignment file; quotes are removed.
std::optional<QString> assignment(const QString &path, const QByteArray &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.startsWith(key + '='))
            continue;
        QByteArray value = line.mid(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        const QString text = QString::fromUtf8(value).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

const passwd *currentUser()
{
    return ::getpwuid(::geteuid());
}

} // namespace

QString Host::computerNameOrMac() const
{
    const auto name = computerName();
    return name && !name->trimmed().isEmpty() ? *name : QStringLiteral("Mac");
}

template<>
Host &Replaceable<Host>::systemInstance()
{
    static SystemHost system;
    return system;
}

std::optional<QString> SystemHost::computerName() const
{
    if (auto pretty = assignment(QStringLiteral("/etc/machine-info"), "PRETTY_HOSTNAME"))
        return pretty;
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return std::nullopt;
    const QString name = QString::fromLocal8Bit(buffer).trimmed();
    if (name.isEmpty() || name == QLatin1String("localhost"))
        return std::nullopt;
    return name;
}

QString SystemHost::userName() const
{
    if (const passwd *user = currentUser(); user && user->pw_name)
        return QString::fromLocal8Bit(user->pw_name);
    return qEnvironmentVariable("USER");
}

QString SystemHost::osVersion() const
{
    if (auto pretty = assignment(QStringLiteral("/etc/os-release"), "PRETTY_NAME"))
        return *pretty;
    return QSysInfo::prettyProductName();
}

QString SystemHost::timeZone() const
{
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

QString SystemHost::home() const
{
    return QDir::homePath();
}
