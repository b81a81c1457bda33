// Stands in for the application's module: prints the file it was loaded from
// and the arguments it was given, one a line, and ends with code 7. Built a
// second time without its entry.

#include "main/AppModule.h"

#include <cstdio>

#include <dlfcn.h>

#ifndef FAKE_WITHOUT_ENTRY
int zibApplicationMain(int argc, char **argv)
{
    Dl_info self{};
    ::dladdr(reinterpret_cast<void *>(&zibApplicationMain), &self);
    std::printf("%s\n", self.dli_fname);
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
