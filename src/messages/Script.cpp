#include "messages/Script.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

QMutex g_mutex;
QString g_interpreter;

constexpr int pollMs = 50;

// A folder we may keep script files in: a real directory (not a link), ours,
// and closed to everyone else. Anything else could be another user's trap.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// A folder to make ours in: a real directory of ours that no one else may
// write, so no one else can plant, swap or take the name we use in it.
bool isOwnParent(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// Creates the folder with mode 0700 (never loosening one that exists) and
// checks that it is private.
bool ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(native);
}

QString decoded(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    return text.trimmed();
}

} // namespace

namespace Script {

QString interpreter()
{
    QMutexLocker lock(&g_mutex);
    return g_interpreter.isEmpty() ? QStringLiteral("/usr/bin/osascript") : g_interpreter;
}

void setInterpreter(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_interpreter = path;
}

QString scriptsFolder()
{
    // The user's own folders only: the runtime folder, a temporary folder of
    // the user's own, else the cache folder in the home. The shared temporary
    // folder is never used: anyone may take a name there first.
    const auto inside = [](const QString &parent) {
        const QString folder = parent + QStringLiteral("/zib-scripts");
        return isOwnParent(parent) && ensurePrivateFolder(folder) ? folder : QString();
    };
    for (const char *variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString folder = inside(qEnvironmentVariable(variable));
        if (!folder.isEmpty())
            return folder;
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return QString();
    return inside(cache);
}

Result run(const QString &source, const QStringList &args, double timeoutSeconds)
{
    const QString folder = scriptsFolder();
    if (folder.isEmpty())
        return {false, QString(), QString::fromLatin1(couldNotWrite)};
    const QString path = folder + QStringLiteral("/s-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".applescript");
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(source.toUtf8()) < 0 || !file.commit())
            return {false, QString(), QString::fromLatin1(couldNotWrite)};
    }

    QProcess process;
    process.setProgram(interpreter());
    process.setArguments(QStringList{path} + args);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted()) {
        QFile::remove(path);
        return {false, QString(), QString::fromLatin1(didNotStart)};
    }

    // Waiting in short slices lets QProcess drain both pipes as it goes, so
    // a script with a large output never stalls on a full pipe.
    QElapsedTimer clock;
    clock.start();
    const qint64 limitMs = qint64(timeoutSeconds * 1000.0);
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0)
            break;
        process.waitForFinished(int(std::min<qint64>(left, pollMs)));
    }

    if (process.state() != QProcess::NotRunning) {
        // Ask it to stop, then make sure it is gone and reaped: a long-running
        // program must not collect zombies or stray interpreters.
        process.terminate();
        if (!process.waitForFinished(200)) {
            process.kill();
            process.waitForFinished(-1);
        }
        QFile::remove(path);
        return {false, QString(), QString::fromLatin1(timedOut)};
    }

    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    QFile::remove(path);
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return {ok, decoded(out), decoded(err)};
}

} // namespace Script
