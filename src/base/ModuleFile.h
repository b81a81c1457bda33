#pragma once

// Loads a module of the program's own (the application's half, the web
// engine's) from a folder held open, the one way every module is loaded: the
// folder and the file must belong to this user or the system, no one else may
// write to either, the file is taken as it stands in that folder (never
// through a link, never a pipe or device) and the very file checked is the
// file mapped.

#include <QString>

namespace ModuleFile {

// What loading came to: the loader's handle, or why there is none, as
// "<path>: <reason>" ready to be set into a sentence.
struct Loaded
{
    void *handle = nullptr;
    QString problem;
};

// Loads `name` from the open folder `folder`, binding every symbol at once.
// The module stays loaded, and its descriptor open, for the life of the process.
Loaded load(int folder, const char *name);

} // namespace ModuleFile
