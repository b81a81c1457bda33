// The one executable: the command-line tool when its first argument is a
// tool word, else the application, whose half is loaded from the module
// beside the program only then. The tool so never maps the hundred libraries
// a window needs and starts as fast as any program on Qt Core.

#include "control/AgentCLI.h"
#include "main/AppModule.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder of this program's file, links resolved: a bundle's "Contents/MacOS"
// or the build folder. Empty when the system does not say.
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length == sizeof path)
        return {};
    const std::string program(path, static_cast<size_t>(length));
    return program.substr(0, program.rfind('/'));
}

int runApplication(int argc, char **argv)
{
    const std::string folderPath = programFolder();
    const std::string module = folderPath + "/" ZIB_APP_MODULE;
    // The folder is held open for the application, which loads its other
    // module from this very folder later, even if it was moved or replaced
    // by name meanwhile; this module is read through it too.
    const int folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Never waits on what stands there: only a plain file is loaded.
    const int file = folder < 0 ? -1 : ::openat(folder, ZIB_APP_MODULE, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st
    {};
    if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "Zib can't start: %s: cannot open shared object file: %s. Install Zib again.\n",
                     module.c_str(), file < 0 ? std::strerror(errno) : "not a file");
        return 1;
    }
    // Bound at once, so a damaged module fails here with a reason, not later
    // with a crash. Its descriptor stays open for the life of the process:
    // the loader would take a later object opened under the same
    // "/proc/self/fd" name for this one.
    void *handle = ::dlopen(("/proc/self/fd/" + std::to_string(file)).c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        handle ? reinterpret_cast<AppModule::Entry>(::dlsym(handle, AppModule::entryName)) : AppModule::Entry{};
    if (!entry) {
        const char *reason = ::dlerror();
        std::fprintf(stderr, "Zib can't start: %s. Install Zib again.\n", reason ? reason : module.c_str());
        return 1;
    }
    return entry(argc, argv, folder);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && AgentCLI::words().contains(QString::fromLocal8Bit(argv[1])))
        AgentCLI::runAndExit(argc, argv);
    return runApplication(argc, argv);
}
