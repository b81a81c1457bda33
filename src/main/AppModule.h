#pragma once

// The application half of the one program. Everything that needs a display
// (widgets, Qt Quick, the web engine) lives in a module beside the program,
// which loads it only when it is not the command-line tool; the tool so
// starts with Qt Core alone.

#include <QtGlobal>

namespace AppModule {

// The module's one exported function, found by this name.
inline constexpr char entryName[] = "zibApplicationMain";
using Entry = int (*)(int argc, char **argv, int folder);

} // namespace AppModule

// The application's main: shows the window, or runs a test mode, until it
// quits. `folder` is the open folder this module was loaded from, now the
// application's.
extern "C" Q_DECL_EXPORT int zibApplicationMain(int argc, char **argv, int folder);
