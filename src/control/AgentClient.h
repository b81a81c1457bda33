#pragma once

// The tool's side of the local socket: one exchange, starting the
// application in the background, and sending with its fall-backs.

#include "control/AgentSocket.h"

#include <QJsonObject>

#include <chrono>
#include <functional>
#include <optional>

namespace AgentClient {

// One connection, one request line, one reply line; nothing when nobody
// answered or the reply is not a JSON object.
std::optional<QJsonObject> exchange(const AgentRequest &request, const QString &socketPath);

// Starts the application detached and in the background: the installed
// bundle's program when there is one, else the program beside this tool.
bool launchApp();

// How send starts the application and waits between its retries.
struct Launcher
{
    std::function<bool()> launch = launchApp;
    std::function<void(std::chrono::milliseconds)> pause;
};

// Always a reply: the application's, the status file's for "status", or a sentence of its own.
QJsonObject send(const AgentRequest &request, const QString &socketPath, bool launchIfNeeded,
                 const Launcher &launcher = {});

// 0 when "ok" is true, 3 when the reply asks for --yes, else 1.
int exitCode(const QJsonObject &reply);

} // namespace AgentClient
