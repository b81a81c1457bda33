#include "messages/RelayAPI.h"

#include "account/Config.h"
#include "account/Service.h"
#include "base/Http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <atomic>

QString RelayFailure::description() const
{
    switch (kind) {
    case Kind::refused: return QStringLiteral("The relay refused the call (status %1).").arg(status);
    case Kind::retired: return QStringLiteral("The relay no longer accepts this Mac's line.");
    case Kind::offline: return QStringLiteral("The relay could not be reached.");
    case Kind::unreadable: return QStringLiteral("The Messages database could not be read.");
    }
    return QString();
}

std::optional<HeartbeatAnswer> HeartbeatAnswer::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader r(value.toObject());
    HeartbeatAnswer a;
    a.channel_status = r.optShown(QStringLiteral("channel_status"), statusField);
    a.ready = r.optInteger(QStringLiteral("ready"));
    a.inbound_cursor = r.optWhole(QStringLiteral("inbound_cursor"), cursorField);
    if (!r.ok())
        return std::nullopt;
    return a;
}

namespace RelayAPI {

namespace {

std::atomic<qint64> g_timeoutMs{0};

} // namespace

QJsonObject HeartbeatBody::toJson() const
{
    QJsonObject h;
    for (auto it = health.begin(); it != health.end(); ++it)
        h.insert(it.key(), it.value());
    return {
        {QStringLiteral("status"), status}, {QStringLiteral("health"), h}, {QStringLiteral("appVersion"), appVersion}};
}

QJsonObject ClaimBody::toJson() const
{
    return {{QStringLiteral("limit"), limit}};
}

QJsonObject ReportBody::toJson() const
{
    QJsonObject o{{QStringLiteral("outboxId"), outboxId},
                  {QStringLiteral("leaseToken"), leaseToken},
                  {QStringLiteral("state"), state},
                  {QStringLiteral("providerIds"), QJsonArray::fromStringList(providerIds)}};
    if (error)
        o.insert(QStringLiteral("error"), *error);
    if (chatGuid)
        o.insert(QStringLiteral("chatGuid"), *chatGuid);
    return o;
}

std::optional<ReportBody> ReportBody::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader r(value.toObject());
    ReportBody body;
    body.outboxId = r.text(QStringLiteral("outboxId"));
    body.leaseToken = r.text(QStringLiteral("leaseToken"));
    body.state = r.text(QStringLiteral("state"));
    const QJsonArray ids = r.array(QStringLiteral("providerIds"));
    body.error = r.optText(QStringLiteral("error"));
    body.chatGuid = r.optText(QStringLiteral("chatGuid"));
    if (!r.ok())
        return std::nullopt;
    for (const QJsonValue &id : ids) {
        if (!id.isString())
            return std::nullopt;
        body.providerIds << id.toString();
    }
    return body;
}

QJsonObject IngestBody::toJson() const
{
    QJsonArray list;
    for (const RelayEvent &e : events)
        list.append(e.toJson());
    QJsonObject o{{QStringLiteral("events"), list}};
    if (cursorTo)
        o.insert(QStringLiteral("cursorTo"), RelayEvent::formatMoment(*cursorTo));
    return o;
}

std::optional<Claim> Claim::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader r(value.toObject());
    const std::optional<QJsonArray> sends = r.optArray(QStringLiteral("sends"));
    if (!r.ok())
        return std::nullopt;
    Claim claim;
    if (!sends)
        return claim;
    auto list = json::readList<ClaimedSend>(*sends, &ClaimedSend::fromJson);
    if (!list)
        return std::nullopt;
    claim.sends = std::move(*list);
    return claim;
}

std::optional<QJsonValue> parseValue(const QByteArray &body)
{
    // QJsonDocument reads only objects and arrays at the top; an array around
    // the body reads any single value and refuses everything else.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + body + ']', &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().first();
}

std::chrono::milliseconds timeout()
{
    const qint64 custom = g_timeoutMs.load();
    return custom > 0 ? std::chrono::milliseconds(custom) : Service::relayTimeout;
}

void setTimeoutForTests(std::chrono::milliseconds value)
{
    g_timeoutMs.store(value.count());
}

QCoro::Task<QByteArray> send(QString path, QString token, QByteArray json)
{
    http::Request request = Service::request("POST", Service::relayPrefix + path, timeout(), token);
    request.setJsonBody(std::move(json));
    request.setHeader("User-Agent", "ZibForMac/" + Config::appVersion().toUtf8());

    http::Reply reply;
    try {
        reply = co_await http::send(std::move(request));
    } catch (const http::TransportError &) {
        throw RelayFailure::offline();
    }
    if (reply.status == 401)
        throw RelayFailure::retired();
    if (!reply.ok())
        throw RelayFailure::refused(reply.status);
    co_return reply.body;
}

QCoro::Task<HeartbeatAnswer> heartbeat(QString token, HeartbeatBody body)
{
    co_return co_await post<HeartbeatAnswer>(heartbeatPath, std::move(token), std::move(body));
}

QCoro::Task<std::vector<ClaimedSend>> claim(QString token, int limit)
{
    const ClaimBody body{limit};
    Claim reply = co_await post<Claim>(claimPath, std::move(token), body);
    co_return std::move(reply.sends);
}

QCoro::Task<Ack> report(QString token, ReportBody body)
{
    co_return co_await post<Ack>(reportPath, std::move(token), std::move(body));
}

QCoro::Task<Ack> ingest(QString token, IngestBody body)
{
    co_return co_await post<Ack>(ingestPath, std::move(token), std::move(body));
}

} // namespace RelayAPI

namespace RelayTime {

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isBlank(QChar c)
{
    return c.isSpace() && !isLineBreak(c);
}

} // namespace

std::optional<QDateTime> parse(const QString &input)
{
    qsizetype from = 0, to = input.size();
    while (from < to && isBlank(input.at(from)))
        ++from;
    while (to > from && isBlank(input.at(to - 1)))
        --to;
    QString text = input.mid(from, to - from);
    text.replace(u' ', u'T');

    // Fractions longer than milliseconds are cut to three digits.
    static const QRegularExpression fraction(QStringLiteral("\\.[0-9]+"));
    const QRegularExpressionMatch cut = fraction.match(text);
    if (cut.hasMatch())
        text.replace(cut.capturedStart(), cut.capturedLength(), cut.captured().left(4));

    // The internet date-time form, with or without fractional seconds; the zone is required.
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]{1,3}))?"
                       "(?:(Z)|([+-])([0-9]{2}):?([0-9]{2}))\\z"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).leftJustified(3, u'0').toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (m.captured(8).isEmpty()) {
        const int hours = m.captured(10).toInt(), minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime moment = QDateTime(date, time, Qt::UTC).addSecs(-offset);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

} // namespace RelayTime
