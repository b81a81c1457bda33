#include "messages/Script.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {

QMutex g_mutex;
QString g_interpreter;

constexpr int pollMs = 50;
constexpr int graceMs = 200;      // for the interpreter to stop when asked
constexpr int finalWaitMs = 2000; // for it to go after it was killed
constexpr int poolThreads = 8;

// The interpreter's process, which leads a process group of its own so that
// what it starts can be ended with it.
class Interpreter : public QProcess
{
public:
    Interpreter()
    {
        setChildProcessModifier([] { ::setpgid(0, 0); });
    }

    // Ends the whole group: asked first, then killed. Every wait is bounded.
    void endGroup()
    {
        const pid_t group = pid_t(processId());
        if (group <= 0)
            return; // kill(0, …) would signal our own group
        ::kill(-group, SIGTERM);
        waitForFinished(graceMs);
        // Children that outlive the interpreter keep the group, so it is
        // killed even when the interpreter itself went.
        ::kill(-group, SIGKILL);
        if (state() != NotRunning && !waitForFinished(finalWaitMs)) {
            // Beyond reach (stuck in the kernel): let go rather than wait,
            // as QProcess's destructor otherwise would, for up to 30 s.
            setProcessState(NotRunning);
        }
    }
};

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

bool passable(const QString &argument)
{
    return !argument.contains(QChar(0)) && argument.isValidUtf16();
}

QThreadPool &pool()
{
    // Never destroyed: a script still hung at exit must not hold the exit up.
    static QThreadPool *const threads = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(poolThreads);
        return p;
    }();
    return *threads;
}

Result run(const QString &source, const QStringList &args, double timeoutSeconds)
{
    if (!std::all_of(args.begin(), args.end(), passable))
        return {false, QString(), QString::fromLatin1(unpassableArgument), true};
    const QString folder = scriptsFolder();
    if (folder.isEmpty())
        return {false, QString(), QString::fromLatin1(couldNotWrite), true};
    const QString path = folder + QStringLiteral("/s-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".applescript");
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(source.toUtf8()) < 0 || !file.commit())
            return {false, QString(), QString::fromLatin1(couldNotWrite), true};
    }

    Interpreter process;
    process.setProgram(interpreter());
    process.setArguments(QStringList{path} + args);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted()) {
        QFile::remove(path);
        return {false, QString(), QString::fromLatin1(didNotStart), true};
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
        // A long-running program must not collect zombies or stray
        // interpreters, nor the programs a script started.
        process.endGroup();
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
