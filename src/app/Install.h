#pragma once

// Where the application is installed, and placing a bundle there.
//
// Bundles and their information file are laid out as platform/Bundle.h says.
// The system's applications folder is "/opt", the user's is "Applications"
// in their home folder.

#include "platform/Bundle.h"

#include <QString>

#include <optional>

namespace Install {

inline const QString systemApplications = QStringLiteral("/opt");
inline QString userApplications(const QString &home)
{
    return home + QLatin1String("/Applications");
}

// Whether an application bundle at `path` counts as installed: in the system's
// or the user's Applications folder, and never a translocated copy.
bool inApplications(const QString &path, const QString &home);

// The running bundle ("…/Zib.app"), or the executable's own path when it runs
// from no bundle.
QString bundlePath();

// The program to start for the application at `path`: a bundle's own program,
// or `path` itself when it is a program outside any bundle.
QString program(const QString &path);

// The identifier of the bundle at `path`; nothing when it has none or is no bundle.
std::optional<QString> bundleIdentifier(const QString &path);

enum class Moved {
    moved,  // the bundle is in place at the target
    taken,  // the target holds another application; nothing was changed
    failed, // copying or placing failed; the temporary copy is gone
};

// Puts a copy of the bundle at `from` at `to`, through a temporary copy beside
// the target, so the target is never half-written. An application already at
// `to` is replaced only when it carries `bundleId` (or both carry none).
// Blocks on the file system: call it off the main thread.
Moved copy(const QString &from, const QString &to, const std::optional<QString> &bundleId);

// Removes the download quarantine from `path` and everything under it. This
// system marks no download, so there is nothing to remove.
void clearQuarantine(const QString &path);

} // namespace Install
