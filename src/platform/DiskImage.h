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

// Unpacks with libarchive. An archive is refused as a whole when any entry
// would land outside the mount point (an absolute path, a ".." step, a link
// pointing out, a path through a link) or is not a file, folder or link.
class ArchiveDiskImage final : public DiskImage
{
public:
    bool attach(const QString &image, const QString &mountPoint) override;
    void detach(const QString &mountPoint) override;
};
