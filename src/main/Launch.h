#pragma once

// How the one executable runs, told from its arguments and environment, and
// the few decisions of the running application that need no window.

#include "messages/Line.h"
#include "messages/RelayLoop.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace Launch {

enum class Mode {
    tool,     // the command-line tool or the MCP server; nothing is shown
    selfTest, // "--selftest" anywhere
    snapshot, // ZIB_SNAPSHOTS present, whatever its value
    normal,
};

// `arguments` holds the program path first. Only the first argument after it
// can choose the tool; "--selftest" counts in any position.
Mode mode(const QStringList &arguments, const QStringList &toolWords, const QProcessEnvironment &environment);

inline bool testMode(Mode m)
{
    return m == Mode::selfTest || m == Mode::snapshot;
}

// The test modes run on a home, data folder, defaults and secret store of
// their own, so that what they draw or check never reads the user's session or
// stored line and never writes the user's files. The site override and the
// appearance are carried over: they choose the service and the look of the
// run. Call it before anything reads the environment or a store. Answers the
// private folder (removed when the process ends), or nothing when it could
// not be made.
std::optional<QString> isolate();

// Closing the last window quits unless this Mac is linked for sending; the
// stored line is read anew, never the model's copy.
bool quitsAfterLastWindow();

// Where the script interpreter is: the Messages stand-in beside the program,
// else the path stored under `interpreterKey`, else nothing (the default).
inline constexpr auto interpreterKey = "ZibScriptInterpreter";
inline constexpr auto standinName = "zib-messages-standin";
std::optional<QString> scriptInterpreter(const QString &programFolder);

} // namespace Launch

namespace MenuContent {

// The menu's first line.
QString summary(const std::optional<LineInfo> &line, const RelayStatus &relay);

// The update row: the offered version's install, or a check.
QString updateItem(const std::optional<QString> &offeredVersion);

} // namespace MenuContent
