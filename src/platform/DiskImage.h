#pragma once

// Disk images that carry an update. On this system an image is a compressed
// tar archive holding the application bundle; attaching it unpacks it,
// read-only, into the mount point, and detaching removes the mount point.

#include "base/Replaceable.h"

#include <QString>

class DiskImage : public Replaceable<DiskImage>
{
public:
    virtual ~DiskImage() = default;
    // Opens `image` read-only at `mountPoint`, which must not exist yet; true
    // when its contents are there. A failed attach leaves nothing at `mountPoint`.
    virtual bool attach(const QString &image, const QString &mountPoint) = 0;
    // Closes what attach opened at `mountPoint`; failures are ignored.
    virtual void detach(const QString &mountPoint) = 0;
};

template<>
DiskImage &Replaceable<DiskImage>::systemInstance();

// How much an update image may unpack to.
struct UnpackLimits
{
    // A bundle is a handful of files; a build with frameworks a few thousand.
    int entries = 10000;
    // Well above what an application unpacks to, well below filling a disk.
    qint64 bytes = qint64(4) << 30;
};

// Unpacks with libarchive. An archive is refused as a whole when any entry
// would land outside the mount point (an absolute path, a ".." step), is a
// symbolic link (an application bundle on this system has none, and a chain
// of them can lead anywhere), is a hard link to anything but a file unpacked
// before it, or is not a file or folder; and when it holds more entries or
// bytes than its limits.
class ArchiveDiskImage final : public DiskImage
{
public:
    explicit ArchiveDiskImage(UnpackLimits limits = {})
        : m_limits(limits)
    {}
    bool attach(const QString &image, const QString &mountPoint) override;
    void detach(const QString &mountPoint) override;

private:
    UnpackLimits m_limits;
};
