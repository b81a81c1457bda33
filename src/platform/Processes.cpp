#include "platform/Processes.h"

#include <QFile>

#include <cerrno>
#include <signal.h>

namespace Processes {

bool running(qint32 pid)
{
    if (pid <= 0) // 0 and negatives name process groups, never one process
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // "pid (name) state ...": the name may hold spaces and parentheses, so the state follows the last ')'.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || close + 2 >= line.size())
            return true;
        const char state = line.at(close + 2);
        return state != 'Z' && state != 'X';
    }
    if (QFile::exists(QStringLiteral("/proc/self/stat")))
        return false; // /proc works, and this process is not in it
    // No /proc: ask the kernel; a process of another user answers EPERM but exists.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace Processes
