#pragma once

// What an agent test runs against: the service's address on a loopback back
// end, an accessibility service held in memory, and virtual time; each
// installed for the life of the object.

#include "account/Config.h"
#include "account/Renewal.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "platform/Defaults.h"
#include "support/MemoryAccessibility.h"
#include "support/TestServer.h"

#include <memory>
#include <optional>

struct AgentWorld
{
    AgentWorld()
    {
        Defaults::setStandard(&defaults);
        Accessibility::setStandard(&desktop);
        Clock::setStandard(&clock);
        defaults.setText(QLatin1String(Config::siteOverrideKey), server->url().toString());
    }
    ~AgentWorld()
    {
        server.reset();
        Clock::setStandard(nullptr);
        Accessibility::setStandard(nullptr);
        Defaults::setStandard(nullptr);
    }
    AgentWorld(const AgentWorld &) = delete;
    AgentWorld &operator=(const AgentWorld &) = delete;

    QList<RecordedRequest> steps() const { return server->requests("POST", QStringLiteral("/api/agent/step")); }
    void script(QList<ScriptedReply> replies) { server->script("POST", QStringLiteral("/api/agent/step"), replies); }

    MemoryDefaults defaults;
    MemoryAccessibility desktop;
    VirtualClock clock;
    std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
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
