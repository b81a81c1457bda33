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
    // the other platform) have no counterpart in a Linux desktop. The
    // sentence names the settings in words, never by their address.
    static const std::pair<const char *, const char *> names[] = {
        {"Privacy_AllFiles", "Full Disk Access"}, {"Privacy_Automation", "Automation"},
        {"Privacy_Accessibility", "Accessibility"}, {"Privacy_Contacts", "Contacts"},
        {"Notifications", "Notifications"}};
    for (const auto &[mark, words] : names)
        if (pane.contains(QLatin1String(mark)))
            return QStringLiteral("This system has no settings pane for %1.").arg(QLatin1String(words));
    return QStringLiteral("This system has no such settings pane.");
}
