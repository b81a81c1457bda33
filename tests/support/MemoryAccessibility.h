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
        keys.emplace_back(pid, virtualKey);
        return true;
    }

    bool trust = true;
    bool prompted = false;
    QHash<qint32, UINodePtr> apps;
    std::vector<std::pair<qint32, int>> keys; // (process, virtual key), in order
};
