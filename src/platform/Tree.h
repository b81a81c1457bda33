#pragma once

#include <QString>

// Removes `path` and everything under it, read-only folders included, without
// following links out of it. Failures are ignored.
void removeTree(const QString &path);
