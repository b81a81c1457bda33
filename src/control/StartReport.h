#pragma once

// How the program the tool starts tells it that it could not start: the tool
// hands it the writing end of a pipe, named by its number in an environment
// variable; the program writes why it refused to start there, or closes it
// unwritten once its application module is loaded.

#include <QString>

namespace StartReport {

// The variable that names the descriptor.
inline constexpr char variable[] = "ZIB_START_REPORT";

// The descriptor the program was handed, made close-on-exec at once, the
// variable removed so nothing the program starts sees either; -1 when there
// is none, or what the variable names is no small descriptor open for
// writing to a pipe.
int take();

// Writes why the program can't start, as a sentence, and closes the descriptor.
void tell(int report, const QString &why);

// Closes the descriptor unwritten: the program started.
void close(int report);

} // namespace StartReport
