#include "platform/LoginItem.h"

#include "base/Failure.h"
#include "platform/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    const QString folder =
        m_folder.isEmpty() ? DesktopEntry::userFolders().config + QStringLiteral("/autostart") : m_folder;
    QString id = m_id;
    if (id.isEmpty())
        id = QCoreApplication::applicationName();
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        id = QStringLiteral("zib");
    return folder + QLatin1Char('/') + id + QStringLiteral(".desktop");
}

QString AutostartLoginItem::entryText(const QString &name, const QString &executable)
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=") + DesktopEntry::value(name) +
           QStringLiteral("\nExec=") + DesktopEntry::value(DesktopEntry::execArgument(executable)) +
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
