#include "account/Keychain.h"

#include "account/Config.h"
#include "base/Json.h"
#include "platform/SecretStore.h"

namespace Keychain {

namespace {
const QString sessionAccount = QStringLiteral("session");
}

std::optional<QJsonObject> loadItem(const QString &account)
{
    const auto data = SecretStore::standard().load(Config::bundleIdentifier(), account);
    if (!data)
        return std::nullopt;
    return json::parseObject(*data);
}

void saveItem(const QString &account, const QJsonObject &value)
{
    SecretStore::standard().save(Config::bundleIdentifier(), account, json::compact(value));
}

void clearItem(const QString &account)
{
    SecretStore::standard().clear(Config::bundleIdentifier(), account);
}

std::optional<Session> load()
{
    const auto object = loadItem(sessionAccount);
    return object ? Session::fromJson(*object) : std::nullopt;
}

void readAhead()
{
    SecretStore::standard().readAhead(Config::bundleIdentifier(), {sessionAccount});
}

void save(const Session &session)
{
    saveItem(sessionAccount, session.toJson());
}

void clear()
{
    clearItem(sessionAccount);
}

} // namespace Keychain
