// Stands in for the application's module: prints the folder it was told it
// was loaded from, whether that folder holds the very file mapped, and the
// arguments it was given, one a line, and ends with code 7. Built a second
// time without its entry.

#include "main/AppModule.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef FAKE_WITHOUT_ENTRY
int zibApplicationMain(int argc, char **argv, int folder)
{
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    ::readlink(link.c_str(), path, sizeof path - 1);
    // This module's own file, as mapped, against the file of its name in that folder.
    Dl_info self{};
    ::dladdr(reinterpret_cast<void *>(&zibApplicationMain), &self);
    unsigned long mappedInode = 0;
    if (FILE *maps = std::fopen("/proc/self/maps", "r")) {
        char line[PATH_MAX + 128];
        while (mappedInode == 0 && std::fgets(line, sizeof line, maps)) {
            unsigned long start = 0, inode = 0;
            if (std::sscanf(line, "%lx-%*x %*s %*x %*s %lu", &start, &inode) == 2 &&
                start == reinterpret_cast<unsigned long>(self.dli_fbase))
                mappedInode = inode;
        }
        std::fclose(maps);
    }
    struct stat beside
    {};
    const char *name = APP_MODULE_NAME;
    const bool same = ::fstatat(folder, name, &beside, 0) == 0 && beside.st_ino == mappedInode;
    std::printf("%s/%s%s\n", path, name, same ? "" : " (another file)");
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", argv[i]);
    return 7;
}
#else
extern "C" Q_DECL_EXPORT int somethingElse()
{
    return 0;
}
#endif
