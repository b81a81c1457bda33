// The one executable: the command-line tool when its first argument is a
// tool word, else the application, whose half is loaded from the module
// beside the program only then. The tool so never maps the hundred libraries
// a window needs and starts as fast as any program on Qt Core.

#include "base/ModuleFile.h"
#include "control/AgentCLI.h"
#include "control/StartReport.h"
#include "main/AppModule.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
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

// Where the tool that started the program waits to hear whether it did; -1 when none.
int report = -1;

[[noreturn]] void cannotStart(const QString &problem)
{
    const QString why = problem + QStringLiteral(". Install Zib again.");
    std::fprintf(stderr, "Zib can't start: %s\n", why.toLocal8Bit().constData());
    StartReport::tell(report, why);
    std::exit(1);
}

int runApplication(int argc, char **argv)
{
    const std::string folderPath = programFolder();
    // The folder is held open for the application, which loads its other
    // module from this very folder later, even if it was moved or replaced
    // by name meanwhile; this module is read through it too, and checked as
    // that one is.
    const int folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        cannotStart(QString::fromStdString(folderPath + "/" ZIB_APP_MODULE) +
                    QStringLiteral(": cannot open shared object file: ") + QString::fromLocal8Bit(std::strerror(errno)));
    const ModuleFile::Loaded loaded = ModuleFile::load(folder, ZIB_APP_MODULE);
    if (!loaded.handle)
        cannotStart(loaded.problem);
    const auto entry = reinterpret_cast<AppModule::Entry>(::dlsym(loaded.handle, AppModule::entryName));
    if (!entry) {
        const char *reason = ::dlerror();
        cannotStart(QString::fromLocal8Bit(reason ? reason : AppModule::entryName));
    }
    StartReport::close(report);
    return entry(argc, argv, folder);
}

} // namespace

int main(int argc, char **argv)
{
    report = StartReport::take();
    if (argc >= 2 && AgentCLI::words().contains(QString::fromLocal8Bit(argv[1]))) {
        StartReport::close(report); // the tool starts no application
        AgentCLI::runAndExit(argc, argv);
    }
    return runApplication(argc, argv);
}
