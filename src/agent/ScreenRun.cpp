#include "agent/ScreenRun.h"

#include "agent/Cut.h"

#include <array>

namespace {

using Status = ScreenRun::Status;

const std::array<std::pair<Status, const char *>, 6> statusNames{{
    {Status::running, "running"},
    {Status::waiting, "waiting"},
    {Status::asking, "asking"},
    {Status::done, "done"},
    {Status::stopped, "stopped"},
    {Status::error, "error"},
}};

} // namespace

QString ScreenRun::rawValue(Status status)
{
    for (const auto &[s, name] : statusNames) {
        if (s == status)
            return QLatin1String(name);
    }
    return QString();
}

std::optional<ScreenRun::Status> ScreenRun::statusFromRaw(const QString &raw)
{
    for (const auto &[s, name] : statusNames) {
        if (raw == QLatin1String(name))
            return s;
    }
    return std::nullopt;
}

ScreenRun::Step ScreenRun::Step::logged(int id, const QString &say, const QString &described, const QString &result,
                                        bool ok)
{
    // Both may hold outside text (the service's sentence, an application's
    // error): the page is handed them through the gate.
    return {id, agent::shown(say.isEmpty() ? described : say, {sayLimit, sayLines}), described,
            agent::shown(result, {resultLimit, resultLines}), ok};
}

bool ScreenRun::busy() const
{
    return status == Status::running || status == Status::waiting || status == Status::asking;
}

size_t qHash(ScreenRun::Status status, size_t seed) noexcept
{
    return qHash(ScreenRun::rawValue(status), seed);
}

namespace ScreenRunner {

std::optional<AgentApp> app(const ScreenRun &run, std::optional<qint64> tab)
{
    if (!tab)
        return std::nullopt;
    for (const AgentApp &a : run.apps) {
        if (a.tab == *tab)
            return a;
    }
    return std::nullopt;
}

} // namespace ScreenRunner
