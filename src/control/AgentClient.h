#pragma once

// The tool's side of the local socket: one exchange, starting the
// application in the background, and sending with its fall-backs.

#include "control/AgentSocket.h"

#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace AgentClient {

// How long one exchange may take in all: a little over the server's own wait
// for the application's answer, so its "took too long" normally comes first.
inline constexpr std::chrono::milliseconds replyLimit{65000};

// One connection, one request line, one reply line; nothing when nobody
// answered or the reply is not a JSON object. A server that keeps the
// connection past the limit, or that runs as another user, gets a failure
// reply of the client's own.
std::optional<QJsonObject> exchange(const AgentRequest &request, const QString &socketPath,
                                    std::chrono::milliseconds limit = replyLimit);

// The program that starts the application: the installed bundle's, in the
// first of `roots` that holds one, else this very program. An installed one
// that anyone but this user or the system could have changed is refused, with
// the sentence that says why, and nothing else is tried.
struct Launchable
{
    QString path;
    QString refusal;
    bool self = false; // this very program
};
Launchable launchable(const QStringList &roots);
// The system's, then the user's Applications folder.
QStringList installRoots();

// Whether a start went through; when it could not, the sentence that says
// why, if there is more to say than that Zib isn't running.
struct Started
{
    bool started = false;
    QString why;
    Started(bool started = false, QString why = {}) : started(started), why(std::move(why)) {}
    explicit operator bool() const { return started; }
};

// Starts the application detached and in the background, as launchable
// names it in `roots`: the very file checked, opened once, is the one run.
// Not started when it is refused or does not run.
// `checked`, when set, is called once the program is opened, just before it runs.
Started launchApp(const QStringList &roots, const std::function<void()> &checked = {});
inline Started launchInstalledApp()
{
    return launchApp(installRoots());
}

// Why the application won't be started, or nothing.
inline std::optional<QString> launchRefusal()
{
    const QString refusal = launchable(installRoots()).refusal;
    return refusal.isEmpty() ? std::nullopt : std::optional(refusal);
}

// How send starts the application, waits between its retries and how long
// each exchange may take, and what it asks before it starts it.
struct Launcher
{
    std::function<Started()> launch = launchInstalledApp;
    std::function<void(std::chrono::milliseconds)> pause;
    std::chrono::milliseconds limit = replyLimit;
    std::function<std::optional<QString>()> refusal = launchRefusal;
};

// Always a reply: the application's, the status file's for "status", or a sentence of its own.
QJsonObject send(const AgentRequest &request, const QString &socketPath, bool launchIfNeeded,
                 const Launcher &launcher = {});

// 0 when "ok" is true, 3 when the reply asks for --yes, else 1.
int exitCode(const QJsonObject &reply);

} // namespace AgentClient
