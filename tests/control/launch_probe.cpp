// Stands in for the application a test's tool starts: it appends the file it
// runs from, as the system names it, to the file named by ZIB_LAUNCH_LOG.

#include <cstdlib>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <unistd.h>

int main()
{
    const char *log = std::getenv("ZIB_LAUNCH_LOG");
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (!log || length <= 0)
        return 1;
    const std::string line = std::string(path, size_t(length)) + "\n";
    const int file = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0 || ::write(file, line.data(), line.size()) != ssize_t(line.size()))
        return 1;
    return ::close(file);
}
