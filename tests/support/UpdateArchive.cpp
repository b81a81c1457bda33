#include "support/UpdateArchive.h"

#include "platform/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

QByteArray bundleInfo(const std::optional<QString> &identifier, const QJsonValue &version)
{
    QJsonObject info{{QStringLiteral("CFBundleName"), QStringLiteral("Zib")}};
    if (identifier)
        info.insert(QLatin1String(Bundle::identifierKey), *identifier);
    if (!version.isUndefined())
        info.insert(QLatin1String(Bundle::versionKey), version);
    return QJsonDocument(info).toJson();
}

bool makeBundle(const QString &path, const std::optional<QString> &identifier, const QJsonValue &version,
                const QByteArray &program)
{
    const QString programPath = path + u'/' + QLatin1String(Bundle::program);
    if (!QDir().mkpath(QFileInfo(programPath).path()))
        return false;
    QFile info(path + u'/' + QLatin1String(Bundle::infoFile));
    QFile exe(programPath);
    return info.open(QIODevice::WriteOnly) && info.write(bundleInfo(identifier, version)) >= 0 &&
           exe.open(QIODevice::WriteOnly) && exe.write(program) >= 0 &&
           exe.setPermissions(exe.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                              QFileDevice::ExeOther);
}

UpdateArchive &UpdateArchive::folder(const QByteArray &name)
{
    m_entries.push_back({name, AE_IFDIR, 0755, {}, {}});
    return *this;
}

UpdateArchive &UpdateArchive::file(const QByteArray &name, const QByteArray &bytes, int mode)
{
    m_entries.push_back({name, AE_IFREG, mode, bytes, {}});
    return *this;
}

UpdateArchive &UpdateArchive::symlink(const QByteArray &name, const QByteArray &target)
{
    m_entries.push_back({name, AE_IFLNK, 0777, {}, target});
    return *this;
}

UpdateArchive &UpdateArchive::hardlink(const QByteArray &name, const QByteArray &target)
{
    m_entries.push_back({name, 0, 0644, {}, target});
    return *this;
}

UpdateArchive &UpdateArchive::fifo(const QByteArray &name)
{
    m_entries.push_back({name, AE_IFIFO, 0644, {}, {}});
    return *this;
}

UpdateArchive &UpdateArchive::bundle(const std::optional<QString> &identifier, const QJsonValue &version)
{
    return folder("Zib.app/")
        .folder("Zib.app/Contents/")
        .file(QByteArray("Zib.app/") + Bundle::infoFile, bundleInfo(identifier, version))
        .folder("Zib.app/Contents/MacOS/")
        .file(QByteArray("Zib.app/") + Bundle::program, "#!/bin/sh\n", 0755)
        .file(QByteArray("Zib.app/") + Bundle::module, "module", 0644)
        .file(QByteArray("Zib.app/") + Bundle::webModule, "web module", 0644);
}

bool UpdateArchive::write(const QString &path) const
{
    const QByteArray data = bytes();
    QFile out(path);
    return !data.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
}

QByteArray UpdateArchive::bytes() const
{
    // Declared before the archive: freeing an archive that was not closed
    // flushes what it still holds into this buffer.
    QByteArray data;
    const auto append = [](archive *, void *buffer, const void *bytes, size_t size) -> la_ssize_t {
        static_cast<QByteArray *>(buffer)->append(static_cast<const char *>(bytes), qsizetype(size));
        return la_ssize_t(size);
    };
    const auto freeWriter = [](archive *a) { archive_write_free(a); };
    std::unique_ptr<archive, decltype(freeWriter)> out(archive_write_new(), freeWriter);
    archive_write_add_filter_gzip(out.get());
    archive_write_set_format_pax_restricted(out.get());
    if (archive_write_open(out.get(), &data, nullptr, append, nullptr) != ARCHIVE_OK)
        return {};
    for (const Entry &e : m_entries) {
        const auto freeEntry = [](archive_entry *x) { archive_entry_free(x); };
        std::unique_ptr<archive_entry, decltype(freeEntry)> entry(archive_entry_new(), freeEntry);
        archive_entry_set_pathname(entry.get(), e.name.constData());
        archive_entry_set_perm(entry.get(), e.mode);
        if (e.type == 0) {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), e.target.constData());
        } else {
            archive_entry_set_filetype(entry.get(), e.type);
        }
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry.get(), e.target.constData());
        archive_entry_set_size(entry.get(), e.bytes.size());
        // A warning is a name that is no text here: written as its bytes, as asked.
        if (archive_write_header(out.get(), entry.get()) < ARCHIVE_WARN ||
            (!e.bytes.isEmpty() && archive_write_data(out.get(), e.bytes.constData(), size_t(e.bytes.size())) < 0))
            return {};
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return {};
    return data;
}
