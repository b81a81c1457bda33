#pragma once

// Where the Messages stand-in (tools/messages-standin) keeps its settings: the
// file named by ZIB_MESSAGES_STANDIN, else "<XDG config>/zib-messages-standin/
// settings.json". Header-only: the stand-in and the automation permission share it.

#include <QDir>
#include <QString>

namespace StandinSettings {

inline constexpr auto environmentVariable = "ZIB_MESSAGES_STANDIN";

inline QString path()
{
    const QString named = qEnvironmentVariable(environmentVariable);
    if (!named.isEmpty())
        return named;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/zib-messages-standin/settings.json");
}

} // namespace StandinSettings
