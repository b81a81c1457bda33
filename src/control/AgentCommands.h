#pragma once

// The application's side of local control: what each request does to the
// model and the reply it gets. Runs on the main thread; never fails.

#include "app/Screen.h"
#include "control/AgentServer.h"

#include <QCoroTask>
#include <QJsonObject>

#include <functional>
#include <optional>

class AppModel;

namespace AgentCommands {

// What the handler reaches beside the model's own members. Each has a
// harmless default until its owner is wired in.
struct Parts
{
    // The platform's Accessibility trust, asked without prompting.
    std::function<bool()> accessibilityTrusted = [] { return false; };
    // Reopens or raises the main window (the router's openMain), then activates the application.
    std::function<void()> openMain = [] {};
    std::function<void()> activate = [] {};
    // The same path when it is a safe dashboard path, else nothing.
    std::function<std::optional<QString>(const QString &)> appPath = [](const QString &p) { return p; };
    // The updater: a check the user asked for, the newer version it found, its note, the install.
    std::function<QCoro::Task<void>()> checkForUpdates = []() -> QCoro::Task<void> { co_return; };
    std::function<std::optional<QString>()> availableVersion = [] { return std::optional<QString>(); };
    std::function<std::optional<QString>()> updateNote = [] { return std::optional<QString>(); };
    std::function<QCoro::Task<void>()> installUpdate = []() -> QCoro::Task<void> { co_return; };
};

// The reply to one request.
QCoro::Task<QJsonObject> handle(AppModel &model, Parts parts, AgentRequest request);

// The status object: version, screen, sign-in, account, setup, permissions, sending, update, screen control.
QJsonObject status(const AppModel &model, const Parts &parts);

QString screenName(const Screen &screen);

// A handler that holds the model weakly: "Zib is closing." once it is gone.
AgentServer::Handler handlerFor(AppModel &model, Parts parts);

// For AppModel::Environment::startLocalControl: serves the model on the
// application's socket through the shared server.
// The parts of the running application: its window, the router, the updater, Accessibility.
Parts partsFor(AppModel &model);

std::function<void(AppModel &)> starter(std::function<Parts(AppModel &)> partsOf = {});

} // namespace AgentCommands
