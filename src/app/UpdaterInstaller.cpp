#include "app/UpdaterInstaller.h"

#include "account/Config.h"
#include "app/Install.h"
#include "platform/DiskImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <filesystem>

namespace fs = std::filesystem;

namespace UpdateInstaller {

namespace {

std::function<void()> &quitHook()
{
    static std::function<void()> hook = [] { QCoreApplication::quit(); };
    return hook;
}

// Whether `path` below `root` is a regular file reached through folders, with
// no link on the way, and when `program`, one its owner may run.
bool plainFile(const fs::path &root, const char *path, bool program = false)
{
    fs::path walked = root;
    const fs::path relative(path);
    for (auto step = relative.begin(); step != relative.end(); ++step) {
        walked /= *step;
        std::error_code ec;
        const fs::file_type type = fs::symlink_status(walked, ec).type();
        if (ec || type != (std::next(step) == relative.end() ? fs::file_type::regular : fs::file_type::directory))
            return false;
    }
    std::error_code ec;
    return !program || (fs::symlink_status(walked, ec).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// Whether the bundle at `app` can run once copied: the program, which may be run, the modules it
// loads and the information file that names it, all there as themselves. A link
// would be copied as a link, to whatever it points at once the image is gone.
bool complete(const QString &app)
{
    const fs::path bundle(QFile::encodeName(app).toStdString());
    std::error_code ec;
    return fs::symlink_status(bundle, ec).type() == fs::file_type::directory && plainFile(bundle, Bundle::program, true) &&
           plainFile(bundle, Bundle::module) && plainFile(bundle, Bundle::webModule) &&
           plainFile(bundle, Bundle::infoFile);
}

// What the attached image holds decides the answer; the caller detaches it.
std::optional<QString> installFrom(const QString &mountPoint, const QString &version,
                                   const std::optional<QString> &bundleId, const QString &into)
{
    const QString mismatch = QStringLiteral("That update isn't Zib %1, so Zib didn't install it.").arg(version);
    const QString app = mountPoint + QLatin1String("/Zib.app");
    if (!complete(app))
        return mismatch;
    const std::optional<Bundle::Info> info = Bundle::read(app);
    if (!info || info->identifier != bundleId || info->versionText() != version)
        return mismatch;
    switch (Install::copy(app, into, bundleId)) {
    case Install::Moved::moved: return std::nullopt;
    case Install::Moved::taken:
        return QStringLiteral("Another app is where Zib should be. Download the update from %1 instead.")
            .arg(downloadPage());
    case Install::Moved::failed: break;
    }
    return QStringLiteral("Zib couldn't replace itself. Download the update from %1 instead.").arg(downloadPage());
}

} // namespace

QString downloadPage()
{
    return Config::builtInSiteURL().host() + QLatin1String("/mac");
}

std::optional<QString> install(const QString &dmg, const QString &version, const std::optional<QString> &bundleId,
                               const QString &into)
{
    const QString mountPoint =
        QDir::tempPath() + QLatin1String("/Zib-update-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    DiskImage &images = DiskImage::standard();
    if (!images.attach(dmg, mountPoint))
        return QStringLiteral("Zib couldn't open the update. Download it from %1 instead.").arg(downloadPage());
    const std::optional<QString> answer = installFrom(mountPoint, version, bundleId, into);
    images.detach(mountPoint);
    return answer;
}

bool run(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, arguments);
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

Command reopenCommand(const QString &appPath, qint64 pid)
{
    // The path and the process id reach the shell as its $0 and $1, never as
    // part of the script, so no character in them can change what it runs.
    // Waiting for this process to end keeps two copies from running at once.
    const QString script = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$0/%1\"")
                               .arg(QLatin1String(Bundle::program));
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, appPath, QString::number(pid)}};
}

bool startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

bool relaunch(const QString &appPath, const Starter &start)
{
    const Command command = reopenCommand(appPath, QCoreApplication::applicationPid());
    // Quitting without a new copy on its way would leave the user with no application.
    if (!start(command.program, command.arguments))
        return false;
    quitHook()();
    return true;
}

void setQuit(std::function<void()> quit)
{
    quitHook() = std::move(quit);
}

} // namespace UpdateInstaller
