#pragma once

// Whether this application may send Apple events to another application,
// asked without ever prompting the user.

#include "base/Replaceable.h"

#include <QString>

class AutomationPermission : public Replaceable<AutomationPermission>
{
public:
    enum class State { Unknown, Allowed, Denied };

    virtual ~AutomationPermission() = default;
    // `target` is the controlled application's bundle identifier.
    virtual State state(const QString &target) = 0;
};

template<>
AutomationPermission &Replaceable<AutomationPermission>::systemInstance();

// Linux has no Apple events: the Messages stand-in plays Messages, and its
// settings file ("automation": "allowed" or "denied") holds the user's answer.
// No file, or any other value, is Unknown.
class StandinAutomationPermission final : public AutomationPermission
{
public:
    State state(const QString &target) override;
};
