#pragma once

#include "base/Text.h"

namespace agent {

// The agent's run texts: at most `max` characters as the user sees them; a
// longer text keeps its first `max` and gains an ellipsis.
inline QString cut(const QString &s, qsizetype max)
{
    return text::clipped(s, max, QString(QChar(0x2026)));
}

} // namespace agent
