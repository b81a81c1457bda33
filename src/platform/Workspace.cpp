#include "platform/Workspace.h"

#include <QProcess>

template<>
Workspace &Replaceable<Workspace>::systemInstance()
{
    static XdgWorkspace system;
    return system;
}

bool XdgWorkspace::open(const QUrl &url)
{
    if (!url.isValid())
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

std::optional<QString> XdgWorkspace::openSettingsPane(const QString &pane)
{
    // The panes the application asks for (privacy and automation settings of
    // the other platform) have no counterpart in a Linux desktop.
    return QStringLiteral("This system has no settings pane for %1.").arg(pane);
}
