#include "platform/Workspace.h"

#include <QProcess>

namespace {
Workspace *g_standard = nullptr;
} // namespace

Workspace &Workspace::standard()
{
    static XdgWorkspace system;
    return g_standard ? *g_standard : system;
}

void Workspace::setStandard(Workspace *workspace)
{
    g_standard = workspace;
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
