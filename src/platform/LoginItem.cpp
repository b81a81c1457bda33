#include "platform/LoginItem.h"

#include "base/Failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString configHome()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    return config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : config;
}
} // namespace

template<>
LoginItem &Replaceable<LoginItem>::systemInstance()
{
    static AutostartLoginItem system;
    return system;
}

AutostartLoginItem::AutostartLoginItem(QString folder, QString id, QString name, QString executable)
    : m_folder(std::move(folder))
    , m_id(std::move(id))
    , m_name(std::move(name))
    , m_executable(std::move(executable))
{}

QString AutostartLoginItem::filePath() const
{
    const QString folder = m_folder.isEmpty() ? configHome() + QStringLiteral("/autostart") : m_folder;
    QString id = m_id;
    if (id.isEmpty())
        id = QCoreApplication::applicationName();
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        id = QStringLiteral("zib");
    return folder + QLatin1Char('/') + id + QStringLiteral(".desktop");
}

QString AutostartLoginItem::entryText(const QString &name, const QString &executable)
{
    // Inside a quoted Exec argument, ", `, $ and \ take a backslash, and a
    // literal % is written %% (the field-code escape).
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    // A string value escapes backslashes and may not hold a line break.
    QString exec = QStringLiteral("\"") + quoted + QStringLiteral("\"");
    exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    QString shownName = name;
    shownName.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=") + shownName + QStringLiteral("\nExec=") + exec +
           QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
}

void AutostartLoginItem::setEnabled(bool on)
{
    const QString path = filePath();
    if (!on) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw ZibError(QStringLiteral("Couldn't remove the login item %1.").arg(path));
        return;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw ZibError(QStringLiteral("Couldn't create the folder for the login item %1.").arg(path));
    const QString name = m_name.isEmpty() ? QCoreApplication::applicationName() : m_name;
    const QString executable = m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(name, executable).toUtf8()) < 0 || !file.commit())
        throw ZibError(QStringLiteral("Couldn't write the login item %1: %2").arg(path, file.errorString()));
}

bool AutostartLoginItem::isEnabled() const
{
    return QFile::exists(filePath());
}
