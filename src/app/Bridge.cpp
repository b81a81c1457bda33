#include "app/Bridge.h"

#include "base/Outside.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace {

// A URI reference as RFC 3986 reads it; the parts keep their percent escapes.
struct UriReference
{
    std::optional<QString> scheme;
    std::optional<QString> host; // present when there is an authority
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;
};

bool isAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHex(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isUnreserved(QChar c)
{
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool isSubDelim(QChar c)
{
    return QStringView(u"!$&'()*+,;=").contains(c);
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a
// complete percent escape.
bool allOf(QStringView s, QStringView extra)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && !extra.contains(c)) {
            return false;
        }
    }
    return true;
}

bool validHost(QStringView host)
{
    if (host.startsWith(u'[')) {
        if (!host.endsWith(u']') || host.size() < 3)
            return false;
        const QStringView inner = host.mid(1, host.size() - 2);
        if (inner.startsWith(u'v') || inner.startsWith(u'V'))
            return allOf(inner.mid(1), u":.");
        for (QChar c : inner) {
            if (!isHex(c) && c != u':' && c != u'.')
                return false;
        }
        return true;
    }
    return allOf(host, u"");
}

std::optional<UriReference> parseReference(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() <= 32 || c.unicode() >= 127)
            return std::nullopt;
    }
    UriReference ref;
    QStringView rest = text;

    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        ref.fragment = rest.mid(hash + 1).toString();
        rest = rest.left(hash);
        if (!allOf(*ref.fragment, u":@/?"))
            return std::nullopt;
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        ref.query = rest.mid(question + 1).toString();
        rest = rest.left(question);
        if (!allOf(*ref.query, u":@/?"))
            return std::nullopt;
    }

    const qsizetype colon = rest.indexOf(u':');
    const qsizetype slash = rest.indexOf(u'/');
    if (colon > 0 && (slash < 0 || colon < slash)) {
        const QStringView scheme = rest.left(colon);
        if (!isAlpha(scheme[0]))
            return std::nullopt;
        for (QChar c : scheme) {
            if (!isAlpha(c) && !isDigit(c) && c != u'+' && c != u'-' && c != u'.')
                return std::nullopt;
        }
        ref.scheme = scheme.toString();
        rest = rest.mid(colon + 1);
    } else if (colon >= 0 && (slash < 0 || colon < slash)) {
        return std::nullopt; // a first segment with a colon is not a relative reference
    }

    if (rest.startsWith(u"//")) {
        rest = rest.mid(2);
        const qsizetype end = rest.indexOf(u'/');
        QStringView authority = end >= 0 ? rest.left(end) : rest;
        rest = end >= 0 ? rest.mid(end) : QStringView();
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) {
            if (!allOf(authority.left(at), u":"))
                return std::nullopt;
            authority = authority.mid(at + 1);
        }
        qsizetype portColon = authority.lastIndexOf(u':');
        if (portColon >= 0 && authority.indexOf(u']') > portColon)
            portColon = -1; // inside an IP literal
        if (portColon >= 0) {
            for (QChar c : authority.mid(portColon + 1)) {
                if (!isDigit(c))
                    return std::nullopt;
            }
            authority = authority.left(portColon);
        }
        if (!validHost(authority))
            return std::nullopt;
        ref.host = authority.toString();
    }
    if (!allOf(rest, u":@/"))
        return std::nullopt;
    ref.path = rest.toString();
    return ref;
}

QByteArray percentDecoded(const QString &s)
{
    return QByteArray::fromPercentEncoding(s.toLatin1());
}

bool isCaseless(const QString &a, QLatin1StringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QString BridgeMessage::rawValue(Permission permission)
{
    switch (permission) {
    case Permission::fullDiskAccess: return QStringLiteral("fullDiskAccess");
    case Permission::messagesAutomation: return QStringLiteral("messagesAutomation");
    case Permission::notifications: return QStringLiteral("notifications");
    }
    return {};
}

std::optional<BridgeMessage::Permission> BridgeMessage::permissionFrom(const QString &raw)
{
    for (Permission p : {Permission::fullDiskAccess, Permission::messagesAutomation, Permission::notifications}) {
        if (raw == rawValue(p))
            return p;
    }
    return std::nullopt;
}

QString BridgeMessage::describe() const
{
    switch (kind) {
    case Kind::readiness: return QStringLiteral("readiness");
    case Kind::enableSending: return QStringLiteral("enableSending");
    case Kind::openPermission: return QStringLiteral("openPermission(%1)").arg(rawValue(permission));
    case Kind::notify:
        return QStringLiteral("notify(%1, %2, %3)").arg(title, body, path.value_or(QStringLiteral("no path")));
    }
    return {};
}

namespace Bridge {

std::optional<QString> appPath(const QString &text)
{
    if (text.isEmpty() || text.toUtf8().size() > 512)
        return std::nullopt;
    if (!text.startsWith(u'/') || text.startsWith(u"//") || text.contains(u'\\'))
        return std::nullopt;
    for (QChar c : text) {
        if (c.unicode() < 33 || c.unicode() > 126)
            return std::nullopt;
    }
    const std::optional<UriReference> ref = parseReference(text);
    if (!ref || ref->scheme || ref->host)
        return std::nullopt;
    const QByteArray path = percentDecoded(ref->path);
    if (path != "/app" && !path.startsWith("/app/"))
        return std::nullopt;
    for (const QByteArray &piece : path.split('/')) {
        if (piece == "." || piece == "..")
            return std::nullopt;
    }
    return text;
}

std::optional<QString> comboPath(const QString &link)
{
    const std::optional<UriReference> ref = parseReference(link);
    if (!ref || !ref->scheme || !ref->host)
        return std::nullopt;
    if (!isCaseless(*ref->scheme, QLatin1StringView("zib")) ||
        !isCaseless(QString::fromUtf8(percentDecoded(*ref->host)), QLatin1StringView("combos")))
        return std::nullopt;
    QList<QByteArray> pieces = percentDecoded(ref->path).split('/');
    pieces.removeAll(QByteArray());
    if (pieces.isEmpty())
        return QStringLiteral("/app/combos");
    if (pieces.size() > 1)
        return std::nullopt;
    const QByteArray &slug = pieces.front();
    if (slug.size() > 64)
        return std::nullopt;
    for (char c : slug) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return std::nullopt;
    }
    return QStringLiteral("/app/combos/") + QString::fromLatin1(slug);
}

std::optional<QString> comboPath(const QUrl &link)
{
    return comboPath(link.toString(QUrl::FullyEncoded));
}

std::optional<BridgeMessage> parse(const QJsonValue &body)
{
    if (!body.isObject())
        return std::nullopt;
    const QJsonObject object = body.toObject();
    const QJsonValue type = object.value(QLatin1String("type"));
    if (!type.isString())
        return std::nullopt;
    const QString kind = type.toString();

    if (kind == QLatin1String("readiness"))
        return BridgeMessage::readiness();
    if (kind == QLatin1String("enableSending"))
        return BridgeMessage::enableSending();
    if (kind == QLatin1String("openPermission")) {
        const QJsonValue which = object.value(QLatin1String("which"));
        if (!which.isString())
            return std::nullopt;
        const auto permission = BridgeMessage::permissionFrom(which.toString());
        if (!permission)
            return std::nullopt;
        return BridgeMessage::openPermission(*permission);
    }
    if (kind == QLatin1String("notify")) {
        const QJsonValue title = object.value(QLatin1String("title"));
        if (!title.isString())
            return std::nullopt;
        // Both pass the outside gate; a title that shows nothing is none.
        const QString shownTitle = outside::text(title.toString(), BridgeMessage::titleField);
        if (!outside::shows(shownTitle))
            return std::nullopt;
        const QJsonValue body = object.value(QLatin1String("body"));
        const QString shownBody = body.isString() ? outside::text(body.toString(), BridgeMessage::bodyField) : QString();
        std::optional<QString> path;
        const QJsonValue given = object.value(QLatin1String("path"));
        if (given.isString()) {
            path = appPath(given.toString());
            if (!path)
                return std::nullopt;
        } else if (!given.isUndefined() && !given.isNull()) {
            return std::nullopt;
        }
        return BridgeMessage::notify(shownTitle, shownBody, path);
    }
    return std::nullopt;
}

bool trusted(const QString &scheme, const QString &host, const QUrl &site)
{
    const QString siteScheme = site.scheme().toLower();
    if (siteScheme.isEmpty() || siteScheme != scheme.toLower())
        return false;
    const QString siteHost = site.host().toLower();
    const QString pageHost = host.toLower();
    if (siteHost.isEmpty() || pageHost.isEmpty())
        return false;
    const QString www = QStringLiteral("www.");
    return pageHost == siteHost || pageHost == www + siteHost || siteHost == www + pageHost;
}

std::optional<QUrl> url(const QString &path, const QUrl &site)
{
    const std::optional<QString> accepted = appPath(path);
    if (!accepted)
        return std::nullopt;
    const QUrl relative(*accepted, QUrl::StrictMode);
    if (!relative.isValid())
        return std::nullopt;
    const QUrl absolute = site.resolved(relative);
    if (!absolute.isValid() || absolute.host().isEmpty() || !trusted(absolute.scheme(), absolute.host(), site))
        return std::nullopt;
    return absolute;
}

QString readinessJSON(const Readiness &readiness)
{
    const QByteArray bytes = QJsonDocument(readiness.toJson()).toJson(QJsonDocument::Compact);
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = strict.decode(bytes);
    if (bytes.isEmpty() || strict.hasError())
        return QStringLiteral("{}");
    return text;
}

QString readinessCall(const Readiness &readiness)
{
    return QStringLiteral("window.zibMac && window.zibMac.onReadiness && window.zibMac.onReadiness(") +
           readinessJSON(readiness) + QStringLiteral(");");
}

} // namespace Bridge
