#pragma once

// Which copies of an application run now, to tell when a relaunched copy is up.

#include "base/Replaceable.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

class RunningInstances : public Replaceable<RunningInstances>
{
public:
    struct Instance
    {
        qint64 pid = 0;
        std::optional<QDateTime> launched; // absent when unknown
        bool terminated = false;
        bool operator==(const Instance &) const = default;
    };

    virtual ~RunningInstances() = default;
    virtual std::vector<Instance> list(const QString &bundleId) = 0;
};

template<>
RunningInstances &Replaceable<RunningInstances>::systemInstance();

// A running copy holds the session-bus name of its identifier (one per
// session); its start time comes from /proc.
class BusRunningInstances final : public RunningInstances
{
public:
    std::vector<Instance> list(const QString &bundleId) override;
};
