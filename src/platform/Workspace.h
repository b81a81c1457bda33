#pragma once

// Opening addresses and system settings panes in the user's desktop.

#include "base/Replaceable.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

class Workspace : public Replaceable<Workspace>
{
public:
    virtual ~Workspace() = default;
    // True when the desktop took the address.
    virtual bool open(const QUrl &url) = 0;
    // Opens a settings pane named by its platform address; when this system
    // has no such pane, opens nothing and answers a sentence saying so.
    virtual std::optional<QString> openSettingsPane(const QString &pane) = 0;
};

template<>
Workspace &Replaceable<Workspace>::systemInstance();

// xdg-open, started directly with the address as its one argument.
class XdgWorkspace final : public Workspace
{
public:
    bool open(const QUrl &url) override;
    std::optional<QString> openSettingsPane(const QString &pane) override;
};
