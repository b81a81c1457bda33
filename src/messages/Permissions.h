#pragma once

// The platform permissions and services the application needs around Messages:
// whether it may control Messages, a probe that also tells whether an account
// is signed in, notifications, the automation settings and the login item.

#include "messages/Script.h"

#include <QCoroTask>
#include <QString>

#include <optional>

struct AutomationState
{
    enum class Kind { unknown, allowed, denied, failed };
    Kind kind = Kind::unknown;
    QString text; // the probe script's error, for `failed` only

    static AutomationState unknown() { return {Kind::unknown, {}}; }
    static AutomationState allowed() { return {Kind::allowed, {}}; }
    static AutomationState denied() { return {Kind::denied, {}}; }
    static AutomationState failed(QString error) { return {Kind::failed, std::move(error)}; }
    bool operator==(const AutomationState &) const = default;
};

namespace Permissions {

struct ProbeResult
{
    AutomationState state;
    std::optional<bool> signedIn; // absent when Messages could not be asked
    bool operator==(const ProbeResult &) const = default;
};

inline constexpr double probeTimeoutSeconds = 60;
inline constexpr auto messagesBundleId = "com.apple.MobileSMS";
inline constexpr auto automationSettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

// Runs the probe script; blocks up to 60 s, so never on the main thread.
ProbeResult messagesProbe(const Script::Runner &run = Script::run);
// How a run of the probe script reads.
ProbeResult probeResult(const Script::Result &run);

// Asks the automation permission without ever prompting the user.
AutomationState automationNow();

// Opens the automation settings; answers a sentence when this system has no such pane.
std::optional<QString> openAutomationSettings();

// Posts a notification at once; the path comes back when the user clicks it.
// On the main thread.
void notify(const QString &title, const QString &body, const std::optional<QString> &path = std::nullopt);
QCoro::Task<bool> notificationsAllowed();

// Registers or unregisters the application as a login item; throws ZibError.
void setOpensAtLogin(bool on);

} // namespace Permissions
