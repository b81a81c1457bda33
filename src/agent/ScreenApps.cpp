#include "agent/ScreenApps.h"

#include "agent/AX.h"
#include "agent/AppEntries.h"
#include "agent/ExecJudge.h"
#include "agent/ScreenPolicy.h"
#include "base/Clock.h"
#include "base/Failure.h"
#include "platform/Accessibility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// A failure of the desktop to start a program, passed on as the system said it.
class LaunchFailure final : public Failure
{
public:
    explicit LaunchFailure(QString why)
        : m_why(std::move(why))
    {}
    QString description() const override { return m_why; }

private:
    QString m_why;
};

QString entryFolderBase(const QString &fileName)
{
    return fileName.section(u'.', 0, -2);
}

// The program inside an application folder: the first executable file in Contents/MacOS.
QString bundleProgram(const QString &bundle)
{
    const QDir dir(bundle + QStringLiteral("/Contents/MacOS"));
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Executable, QDir::Name);
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

QString userApplications()
{
    return QDir::homePath() + QStringLiteral("/Applications");
}

// The desktop entry file id of the default handler of a URL scheme, from the
// mimeapps.list files in the order the XDG rules read them.
QString defaultHandler(const QString &scheme)
{
    const QString key = QStringLiteral("x-scheme-handler/") + scheme;
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = QDir::homePath() + QStringLiteral("/.config");
    QStringList lists{configHome + QStringLiteral("/mimeapps.list")};
    QString configDirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (configDirs.isEmpty())
        configDirs = QStringLiteral("/etc/xdg");
    for (const QString &d : configDirs.split(u':', Qt::SkipEmptyParts))
        lists.append(d + QStringLiteral("/mimeapps.list"));
    for (const QString &d : ScreenApps::folders())
        lists.append(d + QStringLiteral("/mimeapps.list"));

    QString found;
    for (const QString &path : std::as_const(lists)) {
        AppEntries::readGroup(path, QLatin1String("[Default Applications]"), [&](const QString &name, const QString &ids) {
            if (name != key)
                return true;
            for (const QString &id : ids.split(u';', Qt::SkipEmptyParts)) {
                for (const QString &folder : ScreenApps::folders()) {
                    if (QFileInfo::exists(folder + u'/' + id.trimmed())) {
                        found = folder + u'/' + id.trimmed();
                        return false;
                    }
                }
            }
            return true;
        });
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

// What was started: the application as far as known, and its program file.
struct Launched
{
    ScreenApps::RunningApp app;
    QString program;
};

Launched launch(const QString &program, const QStringList &args, const QString &workingFolder, const QString &name,
                const QString &from)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw LaunchFailure(QStringLiteral("%1 couldn't be started: %2").arg(program, process.errorString()));
    const QString file = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    return Launched{{static_cast<qint32>(pid), name, from}, QFileInfo(file).canonicalFilePath()};
}

Launched launchEntry(const QString &path, const QString &address)
{
    if (path.endsWith(QLatin1String(".desktop"))) {
        const AppEntries::Entry entry = AppEntries::read(path);
        if (!entry.usable)
            throw LaunchFailure(QStringLiteral("%1 is not an application that can be started.").arg(path));
        const std::optional<QStringList> argv = ExecJudge::commandLine(entry.exec, address);
        if (!argv)
            throw ZibError(ScreenPolicy::refusedAppSentence()); // its program can't be told for certain
        if (argv->isEmpty())
            throw LaunchFailure(QStringLiteral("%1 is not an application that can be started.").arg(path));
        if (const std::optional<QString> reason = ExecJudge::refusal(entry, *argv))
            throw ZibError(*reason);
        return launch(argv->first(), argv->mid(1), entry.workingFolder, entry.name, path);
    }
    const QString program = bundleProgram(path);
    if (program.isEmpty())
        throw LaunchFailure(QStringLiteral("%1 holds no program.").arg(path));
    for (const QString &name : {QFileInfo(path).fileName(), QFileInfo(program).fileName()}) {
        if (const std::optional<QString> reason = ScreenPolicy::checkApp(name))
            throw ZibError(*reason);
    }
    return launch(program, address.isEmpty() ? QStringList() : QStringList{address}, QString(), QString(), path);
}

bool running(qint32 pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Single-instance programs hand a new request to the copy already running
// and exit; that copy, found by its program file, shows what was asked for.
std::optional<qint32> runningCopy(const QString &program, qint32 exited)
{
    if (program.isEmpty())
        return std::nullopt;
    const QDir processes(QStringLiteral("/proc"));
    for (const QString &entry : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint32 pid = entry.toInt(&number);
        if (!number || pid == exited)
            continue;
        const QString exe = QFileInfo(processes.filePath(entry) + QStringLiteral("/exe")).canonicalFilePath();
        if (exe == program && AX::window(pid))
            return pid;
    }
    return std::nullopt;
}

} // namespace

namespace ScreenApps {

const QStringList &folders()
{
    static const QStringList list = [] {
        QStringList out;
        QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        if (dataHome.isEmpty())
            dataHome = QDir::homePath() + QStringLiteral("/.local/share");
        out.append(QDir::cleanPath(dataHome + QStringLiteral("/applications")));
        QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
        if (dataDirs.isEmpty())
            dataDirs = QStringLiteral("/usr/local/share:/usr/share");
        for (const QString &d : dataDirs.split(u':', Qt::SkipEmptyParts))
            out.append(QDir::cleanPath(d + QStringLiteral("/applications")));
        out.append(userApplications());
        out.removeDuplicates();
        return out;
    }();
    return list;
}

std::optional<QUrl> find(const QString &name)
{
    QString target = name.toLower();
    if (target.endsWith(QLatin1String(".app")))
        target.chop(4);
    else if (target.endsWith(QLatin1String(".desktop")))
        target.chop(8);
    if (target.isEmpty())
        return std::nullopt;
    for (const QString &folder : folders()) {
        const QDir dir(folder);
        if (folder == userApplications()) {
            // Application folders "Name.app" holding a program.
            for (const QFileInfo &info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                if (info.fileName().toLower() == target + QStringLiteral(".app") &&
                    !bundleProgram(info.absoluteFilePath()).isEmpty())
                    return QUrl::fromLocalFile(info.absoluteFilePath());
            }
        }
        for (const QFileInfo &info :
             dir.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name)) {
            if (entryFolderBase(info.fileName()).toLower() != target) {
                const AppEntries::Entry entry = AppEntries::read(info.absoluteFilePath());
                if (!entry.usable || entry.name.toLower() != target)
                    continue;
            } else if (!AppEntries::read(info.absoluteFilePath()).usable) {
                continue;
            }
            return QUrl::fromLocalFile(info.absoluteFilePath());
        }
    }
    return std::nullopt;
}

QCoro::Task<Opened> open(QString address, Wakeup *wakeup)
{
    Launched launched;
    if (const std::optional<QString> name = ScreenPolicy::appName(address)) {
        const std::optional<QUrl> url = find(*name);
        if (!url)
            throw ZibError(QStringLiteral("There's no app called %1 on this Mac.").arg(*name));
        launched = launchEntry(url->toLocalFile(), QString());
    } else {
        const QUrl url(address, QUrl::StrictMode);
        const QString browser = url.isValid() && !url.scheme().isEmpty() ? defaultHandler(url.scheme()) : QString();
        if (browser.isEmpty())
            throw ZibError(QStringLiteral("There's no browser to open that page in."));
        launched = launchEntry(browser, url.toString(QUrl::FullyEncoded));
    }
    RunningApp &app = launched.app;

    const QString name = displayName(app);
    if (const std::optional<QString> reason = ScreenPolicy::checkApp(name))
        throw ZibError(*reason); // what was started stays open

    // Give the application time to show its window, then a moment to fill it.
    Clock &clock = Clock::standard();
    for (int waited = 0; waited < 40; ++waited) {
        if (AX::window(app.pid))
            break;
        if (!running(app.pid)) {
            if (const std::optional<qint32> copy = runningCopy(launched.program, app.pid)) {
                app.pid = *copy;
                break;
            }
        }
        co_await clock.sleep(250ms, wakeup);
    }
    co_await clock.sleep(600ms, wakeup);
    co_return Opened{app.pid, name};
}

QString displayName(const RunningApp &app)
{
    if (!app.name.isEmpty())
        return app.name;
    if (const UINodePtr node = Accessibility::standard().application(app.pid)) {
        if (const QString title = node->title(); !title.isEmpty())
            return title;
    }
    if (!app.bundle.isEmpty())
        return QFileInfo(app.bundle).completeBaseName();
    return QStringLiteral("app");
}

} // namespace ScreenApps
