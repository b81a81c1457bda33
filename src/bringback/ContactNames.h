#pragma once

// The names of the people in the user's contacts, found by handle key, for
// showing a quiet conversation by name. Contacts are only ever read.

#include <QCoroTask>
#include <QHash>
#include <QString>

namespace ContactNames {

using Map = QHash<QString, QString>; // handle key -> "Given Family"

// A longer name, in UTF-16 units, is no name (as a chat title is cut there):
// its contact is left out, and the handle stands in for it on the page and in
// what is sent for drafts.
inline constexpr qsizetype nameLimit = 200;

// The user let this application read their contacts. Never asks.
bool granted();

// Every contact's numbers and addresses by handle key; the last contact read
// wins a shared key. Empty without access. Blocks, so run it off the main thread.
Map names();

// Asks the user for access while they have not decided; answers whether it is granted.
QCoro::Task<bool> ask();

} // namespace ContactNames
