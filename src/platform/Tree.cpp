#include "platform/Tree.h"

#include <QFile>

#include <filesystem>

namespace fs = std::filesystem;

void removeTree(const QString &path)
{
    const fs::path root(QFile::encodeName(path).toStdString());
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(root, ec);
    if (!fs::exists(status))
        return;
    // A folder's entries can only go while the folder itself is writable.
    if (fs::is_directory(status)) {
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(root, ec);
}
