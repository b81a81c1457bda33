#pragma once

// The tool's side of the local socket: one exchange, starting the
// application in the background, and sending with its fall-backs.

#include "control/AgentSocket.h"

#include <QJsonObject>

#include <chrono>
#include <functional>
#include <optional>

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

// Starts the application detached and in the background: the installed
// bundle's program when there is one, else the program beside this tool.
bool launchApp();

// How send starts the application, waits between its retries and how long each exchange may take.
struct Launcher
{
    std::function<bool()> launch = launchApp;
    std::function<void(std::chrono::milliseconds)> pause;
    std::chrono::milliseconds limit = replyLimit;
};

// Always a reply: the application's, the status file's for "status", or a sentence of its own.
QJsonObject send(const AgentRequest &request, const QString &socketPath, bool launchIfNeeded,
                 const Launcher &launcher = {});

// 0 when "ok" is true, 3 when the reply asks for --yes, else 1.
int exitCode(const QJsonObject &reply);

} // namespace AgentClient
