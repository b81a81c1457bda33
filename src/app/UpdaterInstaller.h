#pragma once

// Installing a downloaded update image over an application, and reopening it.
// The blocking calls wait for the file system and child processes: call them
// off the main thread.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace UpdateInstaller {

// Where the user downloads the application by hand; named in failure sentences.
QString downloadPage();

// Attaches `dmg`, checks that its "Zib.app" carries `bundleId` (or none when
// that is absent) and the version `version`, copies it over the application at
// `into` and detaches the image. Nothing on success, else the sentence for the user.
std::optional<QString> install(const QString &dmg, const QString &version, const std::optional<QString> &bundleId,
                               const QString &into);

// Whether the tool at `tool` started and exited with status 0. Its output is discarded.
bool run(const QString &tool, const QStringList &arguments);

// The command that opens the application at `appPath` once the process `pid`
// has ended: a program and its arguments, the path passed as an argument of its own.
struct Command
{
    QString program;
    QStringList arguments;
};
Command reopenCommand(const QString &appPath, qint64 pid);

using Starter = std::function<bool(const QString &program, const QStringList &arguments)>;
bool startDetached(const QString &program, const QStringList &arguments);

// Starts the reopen command for this process and then quits the application;
// when the command does not start, keeps running and answers false.
bool relaunch(const QString &appPath, const Starter &start = startDetached);

// What quitting the application means; QCoreApplication::quit unless the
// application's entry sets another.
void setQuit(std::function<void()> quit);

} // namespace UpdateInstaller
