#pragma once

// Runs an AppleScript source through the script interpreter, with its
// arguments as the script's argv (never through a shell) and a time-out.

#include <QString>
#include <QStringList>

#include <functional>

class QThreadPool;

namespace Script {

struct Result
{
    bool ok = false; // the script ran and the interpreter exited with status 0
    QString output;  // standard output, UTF-8 (empty when not valid), trimmed
    QString error;   // standard error the same way, or one of the fixed texts below
    // Nothing ran: the script wasn't written, an argument was refused or the
    // interpreter didn't start.
    bool notRun = false;
    bool operator==(const Result &) const = default;
};

inline constexpr auto couldNotWrite = "couldn't write the script";
inline constexpr auto didNotStart = "osascript didn't start";
inline constexpr auto timedOut = "timed out";
inline constexpr auto unpassableArgument = "an argument holds a NUL character or a lone surrogate";

// Blocks the calling thread up to `timeoutSeconds` plus the time to read the
// output and end the interpreter; never call it on the main thread, and run
// it on pool(). Never throws. On time-out the interpreter and every process
// it started are ended.
Result run(const QString &source, const QStringList &args, double timeoutSeconds);

// run() or a stand-in for it.
using Runner = std::function<Result(const QString &source, const QStringList &args, double timeoutSeconds)>;

// Whether a text reaches the script's argv exactly: argv ends a text at a NUL,
// and a lone surrogate has no UTF-8 form. run() refuses any other.
bool passable(const QString &argument);

// The thread pool for blocking script runs, apart from Qt's global pool: a
// few scripts hung for their whole time-out must not hold up other
// background work.
QThreadPool &pool();

// The interpreter: "/usr/bin/osascript" unless set (Linux points it at the
// Messages stand-in). Safe to call from any thread.
QString interpreter();
void setInterpreter(const QString &path); // empty restores the default

// "zib-scripts", the private folder (0700) that holds one temporary file per
// run, in the first of the runtime folder, $TMPDIR and the cache folder that
// is the user's own and writable by no one else; empty when none gives a
// private one (a folder of another owner, open to others, or a link is refused).
QString scriptsFolder();

} // namespace Script
