#pragma once

// The self-test's small Messages database: two one-to-one chats and seven
// texts, dated back from now, so that the application's real readers have
// something known to read.

#include <QDateTime>
#include <QString>

namespace SampleMessages {

// The whole script that builds the database: its five tables, the fixed rows
// and the seven texts, dated from `now`.
QString script(const QDateTime &now);

// Builds the database at `path` from the current moment; a link standing at
// the path is not followed. False when it cannot be opened or the script fails.
bool write(const QString &path);

} // namespace SampleMessages
