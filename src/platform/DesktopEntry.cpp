#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace DesktopEntry {

namespace {

const QByteArray defaultsSection = QByteArrayLiteral("[Default Applications]");

QString folderOr(const char *variable, const QString &fallback)
{
    const QString folder = qEnvironmentVariable(variable);
    // The variables count only as absolute paths.
    return QDir::isAbsolutePath(folder) ? folder : fallback;
}

std::optional<QByteArray> contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Puts `bytes` at `path` in one step, unless it holds them already. Answers what
// went wrong, or nothing.
std::optional<QString> replace(const QString &path, const QByteArray &bytes, bool *wrote = nullptr)
{
    if (contents(path) == bytes)
        return std::nullopt;
    QSaveFile file(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
        file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Couldn't write %1: %2").arg(path, file.errorString());
    if (wrote)
        *wrote = true;
    return std::nullopt;
}

// Desktops read handlers from a cache of each folder's entries; its tool is optional.
void refreshHandlerCache(const QString &applications)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (tool.isEmpty())
        return;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, {applications});
    if (process.waitForStarted() && !process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
    }
}

} // namespace

QString execArgument(const QString &argument)
{
    // Inside quotes, ", `, $ and \ take a backslash; a literal % is written %%.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

QString value(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': escaped += QLatin1String("\\\\"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\t': escaped += QLatin1String("\\t"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        default: escaped += c;
        }
    }
    // Blanks after the "=" are not part of the value.
    if (escaped.startsWith(u' '))
        escaped.replace(0, 1, QLatin1String("\\s"));
    return escaped;
}

QString handlerText(const Handler &handler)
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=") + value(handler.name) +
           QStringLiteral("\nExec=") + value(execArgument(handler.program) + QLatin1String(" %u")) +
           QStringLiteral("\nIcon=") + value(handler.icon) + QStringLiteral("\nTerminal=false\nMimeType=") +
           value(QLatin1String("x-scheme-handler/") + handler.scheme) + QStringLiteral(";\n");
}

QByteArray withDefault(const QByteArray &mimeapps, const QString &mimeType, const QString &desktopId)
{
    // GLib merges groups of the same name and the last value of a key counts,
    // so every choice of this kind of link, in every defaults group, becomes
    // ours. The file is bytes: a line in another encoding stays as it was.
    const QByteArray kind = mimeType.toUtf8();
    const QByteArray entry = kind + '=' + desktopId.toUtf8();
    QByteArrayList lines = mimeapps.split('\n');
    if (mimeapps.isEmpty() || mimeapps.endsWith('\n'))
        lines.removeLast();
    else if (mimeapps.endsWith('\r'))
        lines.last() += '\r'; // a reader drops one CR before the LF we end the line with: this line keeps its own

    qsizetype firstHeader = -1;
    bool inDefaults = false;
    bool set = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith('[')) {
            inDefaults = line == defaultsSection;
            if (inDefaults && firstHeader < 0)
                firstHeader = i;
        } else if (inDefaults && !line.startsWith('#') && line.contains('=') &&
                   line.left(line.indexOf('=')).trimmed() == kind) {
            lines[i] = entry;
            set = true;
        }
    }
    if (firstHeader < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QByteArray();
        lines << defaultsSection << entry;
    } else if (!set) {
        lines.insert(firstHeader + 1, entry);
    }
    return lines.join('\n') + '\n';
}

Folders userFolders()
{
    const QString home = QDir::homePath();
    return {folderOr("XDG_DATA_HOME", home + QStringLiteral("/.local/share")),
            folderOr("XDG_CONFIG_HOME", home + QStringLiteral("/.config"))};
}

std::optional<QString> claimLinks(const Handler &handler, const QString &id, const QString &iconSource,
                                  const Folders &folders)
{
    if (id.isEmpty() || id.contains(u'/') || handler.icon.contains(u'/'))
        return QStringLiteral("No usable name for the desktop entry: \"%1\".").arg(id);
    const QString applications = folders.data + QStringLiteral("/applications");
    const QString desktopId = id + QStringLiteral(".desktop");
    const QString mimeappsPath = folders.config + QStringLiteral("/mimeapps.list");
    const std::optional<QByteArray> mimeapps = contents(mimeappsPath);
    // The user's other choices live in that file: never write over one we could not read.
    if (!mimeapps && QFileInfo::exists(mimeappsPath))
        return QStringLiteral("Couldn't read %1.").arg(mimeappsPath);

    std::optional<QString> problem;
    if (const auto icon = iconSource.isEmpty() ? std::nullopt : contents(iconSource))
        problem = replace(folders.data + QStringLiteral("/icons/hicolor/scalable/apps/") + handler.icon +
                              QStringLiteral(".svg"),
                          *icon);
    bool entryWritten = false;
    if (!problem)
        problem = replace(applications + u'/' + desktopId, handlerText(handler).toUtf8(), &entryWritten);
    if (!problem) {
        const QString kind = QLatin1String("x-scheme-handler/") + handler.scheme;
        problem = replace(mimeappsPath,
                          withDefault(mimeapps.value_or(QByteArray()), kind, desktopId));
    }
    if (entryWritten)
        refreshHandlerCache(applications);
    return problem;
}

} // namespace DesktopEntry
