#include "app/Install.h"

#include "platform/Tree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace Install {

namespace {

fs::path pathOf(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// Copies files, folders and links as they are. Each copy stays writable by its
// owner (an image's contents are read-only), so a later update can replace it.
bool copyTree(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(from, ec);
    if (ec)
        return false;
    switch (status.type()) {
    case fs::file_type::symlink: fs::copy_symlink(from, to, ec); return !ec;
    case fs::file_type::regular:
        fs::copy_file(from, to, ec);
        if (!ec)
            fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
        return !ec;
    case fs::file_type::directory: {
        // Made writable first and given its own mode once its contents are in.
        if (!fs::create_directory(to, ec))
            return false;
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
            if (!copyTree(it->path(), to / it->path().filename()))
                return false;
        }
        if (ec)
            return false;
        fs::permissions(to, status.permissions() | fs::perms::owner_all, fs::perm_options::replace, ec);
        return !ec;
    }
    default: return false;
    }
}

// Swaps the two paths in one step, so the target is never missing; where the
// file system cannot swap, moves the old aside and the new in, and back on failure.
bool exchange(const fs::path &fresh, const fs::path &target)
{
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    const fs::path aside = fs::path(fresh).concat(".old");
    std::error_code ec;
    fs::rename(target, aside, ec);
    if (ec)
        return false;
    fs::rename(fresh, target, ec);
    if (ec) {
        fs::rename(aside, target, ec);
        return false;
    }
    fs::rename(aside, fresh, ec);
    return true;
}

} // namespace

bool inApplications(const QString &path, const QString &home)
{
    if (path.contains(QLatin1String("/AppTranslocation/")))
        return false;
    if (path.startsWith(systemApplications + u'/'))
        return true;
    return path.startsWith(userApplications(home) + u'/');
}

QString bundlePath()
{
    // A bundle keeps its executable in "<bundle>.app/Contents/MacOS/".
    QDir dir(QCoreApplication::applicationDirPath());
    if (dir.dirName() == QLatin1String("MacOS") && dir.cdUp() && dir.dirName() == QLatin1String("Contents") &&
        dir.cdUp() && dir.dirName().endsWith(QLatin1String(".app")))
        return dir.absolutePath();
    return QCoreApplication::applicationFilePath();
}

QString program(const QString &path)
{
    return QFileInfo(path).isDir() ? path + u'/' + QLatin1String(Bundle::program) : path;
}

std::optional<QString> bundleIdentifier(const QString &path)
{
    const std::optional<Bundle::Info> info = Bundle::read(path);
    return info ? info->identifier : std::nullopt;
}

Moved copy(const QString &from, const QString &to, const std::optional<QString> &bundleId)
{
    const fs::path target = pathOf(to);
    std::error_code ec;
    const bool existed = fs::exists(fs::symlink_status(target, ec));
    if (existed && bundleIdentifier(to) != bundleId)
        return Moved::taken;

    const QString parent = QFileInfo(to).path();
    const QString temporaryPath = parent + QLatin1String("/.Zib-moving-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1String(".app");
    const fs::path temporary = pathOf(temporaryPath);
    bool placed = copyTree(pathOf(from), temporary);
    if (placed && existed) {
        placed = exchange(temporary, target);
    } else if (placed) {
        // Never over something that appeared at the target meanwhile.
        placed = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    }
    // After a swap the temporary name holds the replaced application.
    removeTree(temporaryPath);
    if (!placed)
        return Moved::failed;
    clearQuarantine(to);
    return Moved::moved;
}

void clearQuarantine(const QString &)
{}

} // namespace Install
