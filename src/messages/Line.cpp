#include "messages/Line.h"

#include "account/Config.h"
#include "account/Service.h"
#include "base/Json.h"
#include "base/Text.h"
#include "platform/Defaults.h"
#include "platform/Host.h"
#include "platform/SecretStore.h"

#include <QJsonDocument>
#include <QUuid>

#include <atomic>

namespace {

const QString lineAccount = QStringLiteral("line");
const QString deviceIdKey = QStringLiteral("deviceId");
const QString unlinkPendingKey = QStringLiteral("lineUnlinkPending");

// Debts owed in this run; links and unlinks leave and answer on the main thread.
std::atomic<Line::DebtMark> debts{0};

} // namespace

std::optional<ConnectReply> ConnectReply::fromJson(const QByteArray &body)
{
    const auto object = json::parseObject(body);
    if (!object)
        return std::nullopt;
    json::Reader r(*object);
    ConnectReply reply{r.optWhole(QStringLiteral("token"), tokenField),
                       r.optWhole(QStringLiteral("handle"), handleField), r.optSentence(QStringLiteral("error"), errorField)};
    if (!r.ok())
        return std::nullopt;
    return reply;
}

QJsonObject LineInfo::toJson() const
{
    return QJsonObject{{QStringLiteral("handle"), handle},
                       {QStringLiteral("token"), token},
                       {QStringLiteral("accountId"), accountId},
                       {QStringLiteral("userId"), userId}};
}

std::optional<LineInfo> LineInfo::fromJson(const QJsonObject &object)
{
    json::Reader r(object);
    LineInfo info{r.text(QStringLiteral("handle")), r.text(QStringLiteral("token")),
                  r.text(QStringLiteral("accountId")), r.text(QStringLiteral("userId"))};
    if (!r.ok())
        return std::nullopt;
    return info;
}

namespace Line {

QCoro::Task<LineInfo> connect(QString handle, QString accountId, Session session)
{
    LineInfo info = co_await link(std::move(handle), std::move(accountId), std::move(session));
    store(info);
    co_return info;
}

void store(const LineInfo &line)
{
    Secrets::save(json::compact(line.toJson()), lineAccount);
}

QCoro::Task<LineInfo> link(QString handle, QString accountId, Session session)
{
    const QJsonObject body{{QStringLiteral("account_id"), accountId},
                           {QStringLiteral("device_id"), Device::id()},
                           {QStringLiteral("device_name"), Host::standard().computerNameOrMac()},
                           {QStringLiteral("macos_username"), Host::standard().userName()},
                           {QStringLiteral("handle"), handle},
                           {QStringLiteral("consent"), true}};
    http::Request req = Service::request("POST", Service::macLine, Service::linkTimeout, session.accessToken);
    req.setJsonBody(json::compact(body));

    http::Reply reply;
    try {
        reply = co_await http::send(std::move(req));
    } catch (const http::TransportError &) {
        throw ZibError(QStringLiteral("Zib couldn't reach the internet. Check your connection."), 0);
    }

    const std::optional<ConnectReply> decoded = ConnectReply::fromJson(reply.body);
    if (reply.ok() && decoded && decoded->token) {
        const QString kept = decoded->handle.value_or(QString());
        co_return LineInfo{kept.isEmpty() ? handle : kept, *decoded->token, accountId, session.userId};
    }
    throw ZibError(
        text::sentenceOr(decoded ? decoded->error : std::nullopt,
                         QStringLiteral("Zib couldn't connect this Mac just now (%1). Try again in a minute.")
                             .arg(reply.status)),
        reply.status);
}

void readAhead()
{
    Secrets::readAhead(lineAccount);
}

std::optional<LineInfo> load()
{
    const auto data = Secrets::load(lineAccount);
    if (!data)
        return std::nullopt;
    const auto object = json::parseObject(*data);
    return object ? LineInfo::fromJson(*object) : std::nullopt;
}

bool unlinkOwed()
{
    return Defaults::standard().boolean(unlinkPendingKey) == true;
}

DebtMark oweUnlink()
{
    Defaults::standard().setBoolean(unlinkPendingKey, true);
    return ++debts;
}

DebtMark unlinkMark()
{
    return debts;
}

void settleUnlink(DebtMark mark)
{
    if (mark == debts)
        Defaults::standard().remove(unlinkPendingKey);
}

QCoro::Task<void> retryPendingDisconnect(std::optional<Session> session)
{
    if (!unlinkOwed() || !session)
        co_return;
    const DebtMark mark = unlinkMark();
    http::Request req = Service::request("DELETE", Service::macLine, Service::unlinkTimeout, session->accessToken);
    req.setJsonBody(json::compact(QJsonObject{{QStringLiteral("device_id"), Device::id()}}));
    try {
        const http::Reply reply = co_await http::send(std::move(req));
        if (reply.ok() || reply.status == 401)
            settleUnlink(mark);
    } catch (...) {
        // Left pending: the next access check tries again.
    }
}

std::optional<QString> handleFromAccount(const QString &account)
{
    QString value = account.trimmed();
    // Drop a one-letter service prefix and its colon.
    if (value.size() >= 3 && value.at(1) == u':')
        value = value.mid(2);
    if (value.contains(u'@'))
        return value;
    qsizetype digits = 0;
    for (QChar c : value) {
        if (c.isNumber())
            ++digits;
    }
    if (digits >= 8)
        return value;
    return std::nullopt;
}

} // namespace Line

namespace Device {

QString id()
{
    Defaults &defaults = Defaults::standard();
    if (const auto stored = defaults.text(deviceIdKey); stored && stored->size() > 7)
        return *stored;
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults.setText(deviceIdKey, fresh);
    return fresh;
}

} // namespace Device

namespace Secrets {

void save(const QByteArray &data, const QString &account)
{
    SecretStore::standard().save(Config::bundleIdentifier(), account, data);
}

std::optional<QByteArray> load(const QString &account)
{
    return SecretStore::standard().load(Config::bundleIdentifier(), account);
}

void clear(const QString &account)
{
    SecretStore::standard().clear(Config::bundleIdentifier(), account);
}

void readAhead(const QString &account)
{
    SecretStore::standard().readAhead(Config::bundleIdentifier(), {account});
}

} // namespace Secrets
