#pragma once

// The file system as the Messages access probe sees it. Without Full Disk
// Access the platform hides the Messages database from this application; on
// Linux the real checks stand in, and tests (which run as root, where
// permissions cannot take a file away) script the answers.

#include "base/Replaceable.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class FileProbe : public Replaceable<FileProbe>
{
public:
    virtual ~FileProbe() = default;

    virtual bool isDirectory(const QString &path) const = 0;
    virtual bool exists(const QString &path) const = 0;
    // May this process open the file for reading?
    virtual bool readable(const QString &path) const = 0;
    // The names in a folder, or nothing when it cannot be listed.
    virtual std::optional<QStringList> list(const QString &folder) const = 0;
};

template<>
FileProbe &Replaceable<FileProbe>::systemInstance();

class SystemFileProbe final : public FileProbe
{
public:
    bool isDirectory(const QString &path) const override;
    bool exists(const QString &path) const override;
    bool readable(const QString &path) const override;
    std::optional<QStringList> list(const QString &folder) const override;
};
