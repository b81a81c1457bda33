#pragma once

// The message bridge between the dashboard page and the application: the
// script every main-frame page gets, the messages a page may post, which pages
// count as the service's own site, dashboard paths and the addresses built
// from them, and the readiness record sent back to the page.

#include "app/Readiness.h"
#include "base/Outside.h"

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

// One request from the page.
struct BridgeMessage
{
    enum class Kind { openPermission, notify, readiness, enableSending };
    // The raw values are the texts on the wire.
    enum class Permission { fullDiskAccess, messagesAutomation, notifications };

    // A notification's texts, through the outside gate.
    static constexpr outside::Field titleField{120, 1};
    static constexpr outside::Field bodyField{500, 6};

    Kind kind = Kind::readiness;
    Permission permission = Permission::fullDiskAccess; // openPermission only
    QString title;                                      // notify only
    QString body;                                       // notify only
    std::optional<QString> path;                        // notify only: a dashboard path

    bool operator==(const BridgeMessage &) const = default;

    static BridgeMessage readiness() { return {}; }
    static BridgeMessage enableSending() { return {Kind::enableSending, {}, {}, {}, {}}; }
    static BridgeMessage openPermission(Permission which) { return {Kind::openPermission, which, {}, {}, {}}; }
    static BridgeMessage notify(QString title, QString body, std::optional<QString> path)
    {
        return {Kind::notify, {}, std::move(title), std::move(body), std::move(path)};
    }

    static QString rawValue(Permission permission);
    static std::optional<Permission> permissionFrom(const QString &raw);
    // "notify(title, body, /app)" and the like, for logs and test failures.
    QString describe() const;
};

namespace Bridge {

// Put into every main-frame page at document creation.
inline constexpr auto pageScript = "window.zibMac = Object.assign(window.zibMac || {}, { isMac: true, post: (m) => "
                                   "window.webkit.messageHandlers.zib.postMessage(m) });";
inline constexpr auto handlerName = "zib";

// The text itself when it is a safe dashboard path under "/app", else nothing.
std::optional<QString> appPath(const QString &text);
// The dashboard path a "zib://combos[/slug]" link stands for, else nothing.
std::optional<QString> comboPath(const QString &link);
std::optional<QString> comboPath(const QUrl &link);

// A posted value (objects arrive as JSON objects) as a message, or nothing.
std::optional<BridgeMessage> parse(const QJsonValue &body);

// Whether a page with this scheme and host is on the site: same scheme, and the
// same host or one that differs by a leading "www."; the port is not compared.
bool trusted(const QString &scheme, const QString &host, const QUrl &site);

// A dashboard path as a full address on the site, or nothing.
std::optional<QUrl> url(const QString &path, const QUrl &site);

// Sorted keys, no blanks; "{}" when the record cannot be encoded.
QString readinessJSON(const Readiness &readiness);
// The script that hands the record to the page's onReadiness, when it has one.
QString readinessCall(const Readiness &readiness);

} // namespace Bridge
