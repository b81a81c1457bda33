#pragma once

// What an agent test runs against: the service's address on a loopback back
// end, virtual time, and (for AgentWorld) an accessibility service held in
// memory; each installed for the life of the object.

#include "account/Config.h"
#include "account/Renewal.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "platform/Defaults.h"
#include "support/MemoryAccessibility.h"
#include "support/TestServer.h"

#include <memory>
#include <optional>

// The service side alone: settings pointing at the loopback back end, and virtual time.
struct AgentService
{
    AgentService()
    {
        Defaults::setStandard(&defaults);
        Clock::setStandard(&clock);
        defaults.setText(QLatin1String(Config::siteOverrideKey), server->url().toString());
    }
    ~AgentService()
    {
        server.reset();
        Clock::setStandard(nullptr);
        Defaults::setStandard(nullptr);
    }
    AgentService(const AgentService &) = delete;
    AgentService &operator=(const AgentService &) = delete;

    QList<RecordedRequest> steps() const { return server->requests("POST", QStringLiteral("/api/agent/step")); }
    void script(QList<ScriptedReply> replies) { server->script("POST", QStringLiteral("/api/agent/step"), replies); }

    MemoryDefaults defaults;
    VirtualClock clock;
    std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
};

// The service side and a desktop held in memory.
struct AgentWorld : AgentService
{
    AgentWorld() { Accessibility::setStandard(&desktop); }
    ~AgentWorld() { Accessibility::setStandard(nullptr); }

    MemoryAccessibility desktop;
};

// A session provider giving a session with this access token, or none.
inline SessionProvider giving(std::optional<QString> token)
{
    return [token]() -> QCoro::Task<std::optional<Session>> {
        if (!token)
            co_return std::nullopt;
        co_return Session{
            *token, QStringLiteral("refresh"), QDateTime::currentDateTimeUtc().addSecs(3600), QStringLiteral("u1"), {}};
    };
}

// JSON written with single quotes, for tables that read well.
inline QJsonObject j(const char *text)
{
    const auto object = json::parseObject(QByteArray(text).replace('\'', '"'));
    if (!object)
        qFatal("bad JSON: %s", text);
    return *object;
}

// A step reply that carries one action, written as in j().
inline ScriptedReply action(const char *actionJson)
{
    return ScriptedReply::json(200, QJsonObject{{QStringLiteral("action"), j(actionJson)}});
}
