#include "base/ModuleFile.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ModuleFile {

namespace {

// Only this user or the system may own it, and no one else may write to it.
bool keptFromOthers(const struct stat &st)
{
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The open folder's path, for messages only.
QString pathOf(int descriptor)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + QString::number(descriptor));
}

QString cannotOpen(const QString &path, const QString &reason)
{
    return path + QStringLiteral(": cannot open shared object file: ") + reason;
}

} // namespace

Loaded load(int folder, const char *name)
{
    const QString fileName = QFile::decodeName(name);
    struct stat st
    {};
    if (folder < 0 || ::fstat(folder, &st) != 0)
        return {nullptr, cannotOpen(fileName, QStringLiteral("no folder to load it from"))};
    const QString path = pathOf(folder) + u'/' + fileName;
    const QString refused = cannotOpen(path, QStringLiteral("it must be yours or the system's, in a folder that is "
                                                            "too, and no one else may write to either"));
    if (!S_ISDIR(st.st_mode) || !keptFromOthers(st))
        return {nullptr, refused};
    // Never waits on what stands there: a pipe or a device is refused below, unread.
    const int module = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (module < 0) {
        const int error = errno;
        return {nullptr, error == ELOOP ? refused : cannotOpen(path, QString::fromLocal8Bit(::strerror(error)))};
    }
    if (::fstat(module, &st) != 0 || !S_ISREG(st.st_mode) || !keptFromOthers(st)) {
        ::close(module);
        return {nullptr, refused};
    }
    // The file checked is the file mapped: it is loaded through its
    // descriptor. The loader takes an object already loaded under the same
    // name for this one, so the descriptor stays open as long as the module
    // stays loaded, for the life of the process: its name can never come again.
    const QByteArray opened = "/proc/self/fd/" + QByteArray::number(module);
    void *handle = ::dlopen(opened.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *error = ::dlerror();
        ::close(module);
        QString reason = QString::fromLocal8Bit(error ? error : "not loaded");
        // The loader names the descriptor; the user knows the file.
        if (reason.startsWith(QLatin1String(opened) + QStringLiteral(": ")))
            reason.remove(0, opened.size() + 2);
        return {nullptr, path + QStringLiteral(": ") + reason};
    }
    return {handle, {}};
}

} // namespace ModuleFile
