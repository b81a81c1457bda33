#include "platform/FileProbe.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

#include <unistd.h>

namespace {}

template<>
FileProbe &Replaceable<FileProbe>::systemInstance()
{
    static SystemFileProbe system;
    return system;
}

bool SystemFileProbe::isDirectory(const QString &path) const
{
    return QFileInfo(path).isDir();
}

bool SystemFileProbe::exists(const QString &path) const
{
    return QFileInfo::exists(path);
}

bool SystemFileProbe::readable(const QString &path) const
{
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

std::optional<QStringList> SystemFileProbe::list(const QString &folder) const
{
    QDir dir(folder);
    if (!dir.exists() || !dir.isReadable())
        return std::nullopt;
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void ScriptedFileProbe::denyRead(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_unreadable.insert(QDir::cleanPath(path));
}

void ScriptedFileProbe::denyList(const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    m_unlistable.insert(QDir::cleanPath(folder));
}

bool ScriptedFileProbe::isDirectory(const QString &path) const
{
    return m_real.isDirectory(path);
}

bool ScriptedFileProbe::exists(const QString &path) const
{
    return m_real.exists(path);
}

bool ScriptedFileProbe::readable(const QString &path) const
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_unreadable.contains(QDir::cleanPath(path)))
            return false;
    }
    return m_real.readable(path);
}

std::optional<QStringList> ScriptedFileProbe::list(const QString &folder) const
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_unlistable.contains(QDir::cleanPath(folder)))
            return std::nullopt;
    }
    return m_real.list(folder);
}
