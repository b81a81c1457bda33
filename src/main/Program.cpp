// The one executable: the command-line tool when its first argument is a
// tool word, else the application, whose half is loaded from the module
// beside the program only then. The tool so never maps the hundred libraries
// a window needs and starts as fast as any program on Qt Core.

#include "control/AgentCLI.h"
#include "main/AppModule.h"

#include <cstdio>
#include <string>

#include <dlfcn.h>
#include <limits.h>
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
    const std::string module = programFolder() + "/" ZIB_APP_MODULE;
    // Bound at once, so a damaged module fails here with a reason, not later with a crash.
    void *handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        handle ? reinterpret_cast<AppModule::Entry>(::dlsym(handle, AppModule::entryName)) : AppModule::Entry{};
    if (!entry) {
        const char *reason = ::dlerror();
        std::fprintf(stderr, "Zib can't start: %s. Install Zib again.\n", reason ? reason : module.c_str());
        return 1;
    }
    return entry(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && AgentCLI::words().contains(QString::fromLocal8Bit(argv[1])))
        AgentCLI::runAndExit(argc, argv);
    return runApplication(argc, argv);
}
