#pragma once

#include "base/Outside.h"
#include "base/Text.h"

namespace agent {

// The agent's run texts: at most `max` UTF-16 units, cut between characters
// as people see them; a longer text keeps what fits and gains an ellipsis.
// Units, not characters: a letter with a thousand marks is one character.
inline QString cut(const QString &s, qsizetype max)
{
    if (s.size() <= max)
        return s;
    return text::prefixWithinUtf16(s, max) + QChar(0x2026);
}

// An outside text shown on the agent's page: through the gate to `field`,
// with an ellipsis when something was cut.
inline QString shown(const QString &s, const outside::Field &field)
{
    if (std::optional<QString> all = outside::whole(s, field))
        return *all;
    return outside::text(s, field) + QChar(0x2026);
}

} // namespace agent
