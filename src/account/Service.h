#pragma once

// Calls to the service's own API under the site base.

#include "base/Http.h"

#include <chrono>

namespace Service {

using namespace std::chrono_literals;

inline const QString macLine = QStringLiteral("api/mac/line");
inline const QString macHistory = QStringLiteral("api/mac/history");
inline const QString macRevive = QStringLiteral("api/mac/revive");
inline const QString relayPrefix = QStringLiteral("api/relay/");
inline const QString agentPrefix = QStringLiteral("api/agent/");

inline constexpr std::chrono::milliseconds unlinkTimeout = 20s;
inline constexpr std::chrono::milliseconds relayTimeout = 25s;
inline constexpr std::chrono::milliseconds linkTimeout = 30s;
inline constexpr std::chrono::milliseconds longTimeout = 60s; // samples, drafts, agent steps and CRM calls

// A request to `Config::siteURL()` + path, with "Authorization: Bearer <token>" when a token is given.
http::Request request(const QByteArray &method, const QString &path, std::chrono::milliseconds timeout,
                      const QString &bearer = QString());

} // namespace Service
