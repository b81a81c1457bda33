#pragma once

// The accessibility service as a test sets it up: applications by process
// id, a trust answer, and a record of the keys posted.

#include "platform/Accessibility.h"

#include <QHash>

#include <utility>
#include <vector>

class MemoryAccessibility final : public Accessibility
{
public:
    bool trusted(bool prompt) override
    {
        prompted = prompted || prompt;
        return trust;
    }
    UINodePtr application(qint32 pid) override { return apps.value(pid); }
    bool postKey(qint32 pid, int virtualKey) override
    {
        if (!acceptsKeys)
            return false;
        keys.emplace_back(pid, virtualKey);
        return true;
    }

    bool trust = true;
    bool acceptsKeys = true; // false: as when the process's window is not the active one
    bool prompted = false;
    QHash<qint32, UINodePtr> apps;
    std::vector<std::pair<qint32, int>> keys; // (process, virtual key) of the keys delivered, in order
};
