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
