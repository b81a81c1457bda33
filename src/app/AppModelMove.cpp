// Moving the application into the Applications folder, and starting it again.

#include "account/Config.h"
#include "app/AppModel.h"
#include "app/Install.h"
#include "base/Clock.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/RunningInstances.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

using namespace std::chrono_literals;

namespace {

constexpr int relaunchRounds = 20;
constexpr auto relaunchRound = 500ms;

// The system's Applications folder when this user may write there, else the
// user's own, made when missing: both count as installed. Blocks on the file system.
QString applicationsFolder(const QString &system, const QString &home,
                           const std::function<bool(const QString &)> &mayWrite)
{
    if (mayWrite ? mayWrite(system) : AppModel::Environment::writableFolder(system))
        return system;
    const QString own = Install::userApplications(home);
    QDir().mkpath(own);
    return own;
}

struct Placed
{
    Install::Moved moved;
    QString target;
};

// The outcome of `work` on a later turn of the event loop, even when it is
// done already: the call that started it returns before its outcome lands.
QCoro::Task<Placed> later(QFuture<Placed> work)
{
    QFutureWatcher<Placed> watcher;
    watcher.setFuture(work);
    co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    co_return work.result();
}

} // namespace

void AppModel::moveToApplications()
{
    if (m_busy)
        return;
    setBusy(true);
    setError(std::nullopt);
    [](QPointer<AppModel> self, QString source, QString system, QString home,
       std::function<bool(const QString &)> mayWrite) -> QCoro::Task<void> {
        const std::optional<QString> id = Install::bundleIdentifier(source);
        // Named, never a temporary inside co_await: g++ 12 destroys such a closure twice.
        auto copy = [source, system, home, id, mayWrite] {
            const QString target = applicationsFolder(system, home, mayWrite) + QStringLiteral("/Zib.app");
            return Placed{Install::copy(source, target, id), target};
        };
        QFuture<Placed> work = QtConcurrent::run(std::move(copy));
        const Placed placed = co_await later(work);
        if (!self)
            co_return;
        switch (placed.moved) {
        case Install::Moved::moved: {
            co_await self->relaunch(placed.target, QStringLiteral("Open Zib from your Applications folder."));
            break;
        }
        case Install::Moved::taken:
            self->setError(QStringLiteral(
                "There's already a different app called Zib in Applications. Rename or remove it, then try again."));
            break;
        case Install::Moved::failed:
            self->setError(
                QStringLiteral("Couldn't move Zib. Drag it into Applications in Finder, then open it from there."));
            break;
        }
        if (self)
            self->setBusy(false);
    }(QPointer<AppModel>(this), m_env.bundlePath, m_env.applicationsFolder, m_env.home, m_env.mayWrite);
}

bool AppModel::Environment::writableFolder(const QString &path)
{
    const QFileInfo folder(path);
    return folder.isDir() && folder.isWritable();
}

void AppModel::skipMove()
{
    Defaults::standard().setBoolean(QStringLiteral("skipMoveToApplications"), true);
    checkMessages();
}

// The desktop's file manager shows the bundle selected; without one, its folder opens.
void AppModel::showAppInFinder()
{
    const QUrl bundle = QUrl::fromLocalFile(m_env.bundlePath);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{bundle.toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        Workspace::standard().open(QUrl::fromLocalFile(QFileInfo(m_env.bundlePath).absolutePath()));
}

void AppModel::restart()
{
    relaunch(m_env.bundlePath, QStringLiteral("Quit Zib, then open it again."));
}

QCoro::Task<void> AppModel::relaunch(QString path, QString otherwise)
{
    QPointer<AppModel> self(this);
    const QDateTime started = Clock::standard().now();
    // The new copy must be able to take the application's place on the session bus.
    if (m_env.holdInstanceName)
        m_env.holdInstanceName(false);
    if (!m_env.launch(path)) {
        if (m_env.holdInstanceName)
            m_env.holdInstanceName(true);
        setError(otherwise);
        co_return;
    }
    const QString id = Config::bundleIdentifier();
    const qint64 me = QCoreApplication::applicationPid();
    for (int round = 0; round < relaunchRounds; ++round) {
        co_await Clock::standard().sleep(relaunchRound);
        if (!self)
            co_return;
        for (const RunningInstances::Instance &other : RunningInstances::standard().list(id)) {
            const bool isNew = !other.launched || *other.launched >= started.addSecs(-1);
            if (other.pid != me && !other.terminated && isNew) {
                m_env.quit();
                co_return;
            }
        }
    }
    if (m_env.holdInstanceName)
        m_env.holdInstanceName(true);
    setError(otherwise);
}
