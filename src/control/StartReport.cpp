#include "control/StartReport.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StartReport {

namespace {

// Past the standard three, and far below any count of descriptors a start holds.
constexpr int highest = 1023;

} // namespace

int take()
{
    const QByteArray named = qgetenv(variable);
    ::unsetenv(variable);
    bool ok = false;
    const int report = named.toInt(&ok);
    if (!ok || report <= 2 || report > highest || named != QByteArray::number(report))
        return -1;
    struct stat st
    {};
    const int flags = ::fcntl(report, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_WRONLY || ::fstat(report, &st) != 0 || !S_ISFIFO(st.st_mode))
        return -1;
    if (::fcntl(report, F_SETFD, FD_CLOEXEC) != 0)
        return -1;
    return report;
}

void tell(int report, const QString &why)
{
    if (report < 0)
        return;
    // A tool that stopped listening must not end the program by a signal; it ends anyway.
    std::signal(SIGPIPE, SIG_IGN);
    const QByteArray sentence = why.toUtf8();
    for (qsizetype written = 0; written < sentence.size();) {
        const ssize_t n = ::write(report, sentence.constData() + written, size_t(sentence.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    close(report);
}

void close(int report)
{
    if (report >= 0)
        ::close(report);
}

} // namespace StartReport
