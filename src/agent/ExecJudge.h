#pragma once

// Whether a desktop entry may be started: its Exec line read by the Desktop
// Entry rules, and the program it finally runs told for certain. An entry
// opens only when that program is known and not refused: plain words after
// the entry's own quoting, through wrappers whose grammar is known exactly
// (env, a shell's -c with plain words alone, flatpak run, gtk-launch,
// exo-open). An entry that names a refused program anywhere in its Exec, or
// runs a program that runs its arguments in ways not seen through (nohup,
// timeout, an interpreter's -c, eval...), is refused.

#include "agent/AppEntries.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ExecJudge {

// Splits an Exec line into arguments as the Desktop Entry rules quote them,
// dropping field codes; `address`, when given, takes the place of a %u, %U,
// %f or %F, or is added at the end when there is none. Nothing when the line
// breaks those rules (a reserved character left unquoted, a quote left open).
std::optional<QStringList> commandLine(const QString &exec, const QString &address);

// The refusal of an entry whose arguments are `argv`, or nothing when it may start.
std::optional<QString> refusal(const AppEntries::Entry &entry, const QStringList &argv);

} // namespace ExecJudge
