#pragma once

// The session's secret item, and the item pattern the Mac link shares: one
// item per name under the application's identifier, holding JSON.

#include "account/Session.h"

#include <QByteArray>
#include <QJsonObject>
#include <optional>

namespace Keychain {

std::optional<Session> load();
void save(const Session &session);
void clear();
// Starts reading the session off this thread, ready for the first load.
void readAhead();

// The shared pattern: load gives nothing when the item is missing or is not a JSON object.
std::optional<QJsonObject> loadItem(const QString &account);
void saveItem(const QString &account, const QJsonObject &value);
void clearItem(const QString &account);

} // namespace Keychain
