#include "platform/DiskImage.h"

#include "platform/Tree.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

template<>
DiskImage &Replaceable<DiskImage>::systemInstance()
{
    static ArchiveDiskImage system;
    return system;
}

namespace {

// An entry's name without the "./" that many archivers put in front.
QByteArray entryName(const char *raw)
{
    QByteArray name(raw ? raw : "");
    while (name.startsWith("./"))
        name.remove(0, 2);
    while (name.endsWith('/'))
        name.chop(1);
    return name == "." ? QByteArray() : name;
}

// A name that stays below the mount point: relative, with no ".." step.
bool plainName(const QByteArray &name)
{
    return !name.isEmpty() && !name.startsWith('/') && !name.split('/').contains("..");
}

struct ReadCloser
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteCloser
{
    void operator()(archive *a) const { archive_write_free(a); }
};

// Copies an entry's data, never past the size its header gave.
bool copyData(archive *in, archive *out, la_int64_t declared)
{
    const void *block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return true;
        if (r != ARCHIVE_OK || offset < 0 || la_int64_t(size) > declared - offset ||
            archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
            return false;
    }
}

bool unpack(const QByteArray &image, const QByteArray &root, const UnpackLimits &limits)
{
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    if (archive_read_open_filename(in.get(), image.constData(), 1 << 16) != ARCHIVE_OK)
        return false;

    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    // Every entry is checked below and written under `root`, an absolute path;
    // the flags also refuse a write through a link, should one be there.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    QSet<QByteArray> files; // the regular files unpacked so far: all a hard link may name
    int entries = 0;
    la_int64_t bytes = 0;
    archive_entry *entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN || ++entries > limits.entries)
            return false;
        // What the header promises counts, so that nothing is written past the limit.
        const la_int64_t size = archive_entry_size(entry);
        if (size < 0 || size > limits.bytes - bytes)
            return false;
        bytes += size;
        const QByteArray name = entryName(archive_entry_pathname(entry));
        if (name.isEmpty())
            continue; // the archive's own top folder: the mount point itself
        if (!plainName(name))
            return false;
        bool isFile = true;
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            const QByteArray target = entryName(hardlink);
            if (!files.contains(target))
                return false;
            archive_entry_set_hardlink(entry, (root + '/' + target).constData());
        } else {
            switch (archive_entry_filetype(entry)) {
            case AE_IFREG: break;
            case AE_IFDIR: isFile = false; break;
            default: return false; // links, devices, pipes, sockets have no place in an application
            }
        }
        archive_entry_set_pathname(entry, (root + '/' + name).constData());
        // Never set-id or writable by others, whatever the archive says.
        archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0755) | 0400);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return false;
        if (size > 0 && !copyData(in.get(), out.get(), size))
            return false;
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return false;
        if (isFile)
            files.insert(name);
        else
            files.remove(name);
    }
    return archive_write_close(out.get()) == ARCHIVE_OK;
}

void makeReadOnly(const fs::path &root)
{
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_symlink(ec))
            fs::permissions(it->path(), write, fs::perm_options::remove, ec);
    }
    fs::permissions(root, write, fs::perm_options::remove, ec);
}

} // namespace

bool ArchiveDiskImage::attach(const QString &image, const QString &mountPoint)
{
    const QByteArray mount = QFile::encodeName(mountPoint);
    if (mount.isEmpty() || ::mkdir(mount.constData(), 0700) != 0)
        return false;
    // A write through any link is refused, so the mount point is named without
    // the links its path may hold (the temporary folder may be one).
    const QByteArray root = QFile::encodeName(QFileInfo(mountPoint).canonicalFilePath());
    if (root.isEmpty() || !unpack(QFile::encodeName(image), root, m_limits)) {
        detach(mountPoint);
        return false;
    }
    makeReadOnly(fs::path(root.toStdString()));
    return true;
}

void ArchiveDiskImage::detach(const QString &mountPoint)
{
    removeTree(mountPoint);
}
