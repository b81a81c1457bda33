#include "messages/Permissions.h"

#include "messages/ScriptTexts.h"
#include "platform/AutomationPermission.h"
#include "platform/LoginItem.h"
#include "platform/Notifier.h"
#include "platform/Workspace.h"

#include <QRegularExpression>

namespace Permissions {

ProbeResult probeResult(const Script::Result &run)
{
    if (run.ok) {
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        bool isNumber = false;
        const qlonglong count = run.output.toLongLong(&isNumber);
        const bool signedIn = integer.match(run.output).hasMatch() && isNumber && count > 0;
        return {AutomationState::allowed(), signedIn};
    }
    if (run.error.contains(QLatin1String("-1743")) || run.error.contains(QLatin1String("Not authorized")))
        return {AutomationState::denied(), std::nullopt};
    return {AutomationState::failed(run.error), std::nullopt};
}

ProbeResult messagesProbe(const Script::Runner &run)
{
    return probeResult(run(QString::fromUtf8(ScriptTexts::probe), {}, probeTimeoutSeconds));
}

AutomationState automationNow()
{
    switch (AutomationPermission::standard().state(QString::fromLatin1(messagesBundleId))) {
    case AutomationPermission::State::Allowed: return AutomationState::allowed();
    case AutomationPermission::State::Denied: return AutomationState::denied();
    case AutomationPermission::State::Unknown: break;
    }
    return AutomationState::unknown();
}

std::optional<QString> openAutomationSettings()
{
    return Workspace::standard().openSettingsPane(QString::fromLatin1(automationSettingsAddress));
}

void notify(const QString &title, const QString &body, const std::optional<QString> &path)
{
    Notifier::standard().post(title, body, path);
}

QCoro::Task<bool> notificationsAllowed()
{
    co_return co_await Notifier::standard().allowed();
}

void setOpensAtLogin(bool on)
{
    LoginItem::standard().setEnabled(on);
}

} // namespace Permissions
