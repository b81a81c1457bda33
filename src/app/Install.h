#pragma once

// Where the application is installed.

#include <QString>

namespace Install {

// Whether an application bundle at `path` counts as installed: in the system's
// or the user's Applications folder, and never a translocated copy.
bool inApplications(const QString &path, const QString &home);

// The running bundle ("…/Zib.app"), or the executable's own path when it runs
// from no bundle.
QString bundlePath();

} // namespace Install
