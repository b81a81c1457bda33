#pragma once

// Application bundles and update archives for tests. Archives are gzip
// compressed tar files written entry by entry with any name, so that archives
// which try to escape their mount point can be made as easily as good ones.

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

// The information file of a bundle: identifier and version only when given.
QByteArray bundleInfo(const std::optional<QString> &identifier, const QJsonValue &version);

// A bundle folder at `path` with its information file and a program.
bool makeBundle(const QString &path, const std::optional<QString> &identifier, const QJsonValue &version,
                const QByteArray &program = "#!/bin/sh\n");

class UpdateArchive
{
public:
    UpdateArchive &folder(const QByteArray &name);
    UpdateArchive &file(const QByteArray &name, const QByteArray &bytes, int mode = 0644);
    UpdateArchive &symlink(const QByteArray &name, const QByteArray &target);
    UpdateArchive &hardlink(const QByteArray &name, const QByteArray &target);
    UpdateArchive &fifo(const QByteArray &name);
    // "Zib.app" with its folders, information file, program and module.
    UpdateArchive &bundle(const std::optional<QString> &identifier, const QJsonValue &version);

    bool write(const QString &path) const;
    QByteArray bytes() const; // the archive's bytes, or empty when it could not be made

private:
    struct Entry
    {
        QByteArray name;
        int type = 0; // AE_IF* of libarchive; 0 for a hard link
        int mode = 0;
        QByteArray bytes;  // file contents
        QByteArray target; // link target
    };
    std::vector<Entry> m_entries;
};
