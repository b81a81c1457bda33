#pragma once

// Whether a process still runs, for work that outlives the processes it started.

#include <QtGlobal>

namespace Processes {

// True while the process exists and has not ended; a process that has ended
// but was not yet reaped by its parent counts as ended.
bool running(qint32 pid);

} // namespace Processes
