#include "support/TestRelayService.h"

#include <QJsonDocument>

TestRelayService::TestRelayService(TestServer &server, Clock &clock, QString token, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_clock(clock)
    , m_token(std::move(token))
{
    for (Call call : {Call::heartbeat, Call::claim, Call::report, Call::ingest})
        m_server.handle("POST", path(call), [this, call](const RecordedRequest &r) { return answer(call, r); });
}

QString TestRelayService::path(Call call)
{
    switch (call) {
    case Call::heartbeat: return QStringLiteral("/api/relay/heartbeat");
    case Call::claim: return QStringLiteral("/api/relay/claim");
    case Call::report: return QStringLiteral("/api/relay/report");
    case Call::ingest: return QStringLiteral("/api/relay/ingest");
    }
    return QString();
}

QString TestRelayService::moment(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QString TestRelayService::enqueue(Send send)
{
    if (send.outboxId.isEmpty())
        send.outboxId = QStringLiteral("out-%1").arg(m_nextOutbox++);
    send.state = QStringLiteral("queued");
    m_sends.push_back(send);
    return send.outboxId;
}

const TestRelayService::Send *TestRelayService::find(const QString &outboxId) const
{
    for (const Send &s : m_sends) {
        if (s.outboxId == outboxId)
            return &s;
    }
    return nullptr;
}

void TestRelayService::fail(Call call, QList<Fault> faults)
{
    auto &queue = m_faults[call];
    queue.insert(queue.end(), faults.begin(), faults.end());
}

int TestRelayService::ready() const
{
    if (m_readyOverride)
        return *m_readyOverride;
    const QDateTime now = m_clock.now();
    int n = 0;
    for (const Send &s : m_sends) {
        if (s.state == QLatin1String("queued") || (s.state == QLatin1String("leased") && s.leaseExpiresAt <= now))
            ++n;
    }
    return n;
}

QJsonArray TestRelayService::events() const
{
    QJsonArray all;
    for (const QJsonObject &ingest : m_ingests) {
        for (const QJsonValue &e : ingest.value(QLatin1String("events")).toArray())
            all.append(e);
    }
    return all;
}

ScriptedReply TestRelayService::answer(Call call, const RecordedRequest &request)
{
    std::optional<Fault> fault;
    if (auto &queue = m_faults[call]; !queue.empty()) {
        fault = queue.front();
        queue.pop_front();
    }

    ScriptedReply reply;
    if (!fault || fault->applied) {
        if (m_token.isEmpty() || request.header("Authorization") != "Bearer " + m_token.toUtf8()) {
            reply = ScriptedReply::json(401, QJsonObject{{QStringLiteral("error"), QStringLiteral("unknown line")}});
        } else {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            switch (call) {
            case Call::heartbeat: reply = ScriptedReply::json(200, heartbeat(body)); break;
            case Call::claim: reply = claim(body); break;
            case Call::report: reply = report(body); break;
            case Call::ingest: reply = ingest(body); break;
            }
        }
    }
    if (!fault)
        return reply;
    switch (fault->kind) {
    case Fault::Kind::status:
        return ScriptedReply::json(fault->status, QJsonObject{{QStringLiteral("error"), QStringLiteral("scripted")}});
    case Fault::Kind::timeout: return ScriptedReply::hang();
    case Fault::Kind::drop: return ScriptedReply::drop();
    case Fault::Kind::unreadable: return ScriptedReply::text(200, "<html>busy</html>");
    }
    return reply;
}

void TestRelayService::expireLeases()
{
    const QDateTime now = m_clock.now();
    for (Send &s : m_sends) {
        if (s.state == QLatin1String("leased") && s.leaseExpiresAt <= now)
            s.state = QStringLiteral("queued");
    }
}

QJsonObject TestRelayService::heartbeat(const QJsonObject &body)
{
    m_heartbeats.append(body);
    QJsonObject out{{QStringLiteral("ready"), ready()}};
    if (m_channelStatus)
        out.insert(QStringLiteral("channel_status"), *m_channelStatus);
    if (m_cursor)
        out.insert(QStringLiteral("inbound_cursor"), *m_cursor);
    return out;
}

ScriptedReply TestRelayService::claim(const QJsonObject &body)
{
    m_claims.append(body);
    expireLeases();
    const int limit = body.value(QLatin1String("limit")).toInt(1);
    QJsonArray out;
    for (Send &s : m_sends) {
        if (out.size() >= limit)
            break;
        if (s.state != QLatin1String("queued"))
            continue;
        s.state = QStringLiteral("leased");
        s.leaseToken = QStringLiteral("lease-%1").arg(m_nextLease++);
        s.leaseExpiresAt = m_clock.now().addSecs(m_leaseSeconds);
        ++s.claims;
        QJsonObject send{
            {QStringLiteral("outboxId"), s.outboxId}, {QStringLiteral("leaseToken"), s.leaseToken},
            {QStringLiteral("chatGuid"), s.chatGuid}, {QStringLiteral("isGroup"), s.isGroup},
            {QStringLiteral("service"), s.service},   {QStringLiteral("parts"), QJsonArray::fromStringList(s.parts)}};
        if (s.recipient)
            send.insert(QStringLiteral("recipient"), *s.recipient);
        if (!s.omitLeaseExpiry)
            send.insert(QStringLiteral("leaseExpiresAt"), s.leaseExpiresAtText.value_or(moment(s.leaseExpiresAt)));
        out.append(send);
    }
    return ScriptedReply::json(200, QJsonObject{{QStringLiteral("sends"), out}});
}

ScriptedReply TestRelayService::report(const QJsonObject &body)
{
    const QString outboxId = body.value(QLatin1String("outboxId")).toString();
    const QString lease = body.value(QLatin1String("leaseToken")).toString();
    const QString state = body.value(QLatin1String("state")).toString();
    for (Send &s : m_sends) {
        if (s.outboxId != outboxId)
            continue;
        const bool late = m_refuseLate && s.state == QLatin1String("leased") && s.leaseExpiresAt <= m_clock.now();
        if (s.leaseToken != lease || late)
            return ScriptedReply::json(409, QJsonObject{{QStringLiteral("error"), QStringLiteral("lease lost")}});
        // The same report again (its first answer was lost) is taken once more.
        if (s.state != QLatin1String("leased") && s.state != state)
            return ScriptedReply::json(409, QJsonObject{{QStringLiteral("error"), QStringLiteral("already settled")}});
        m_reports.append(body);
        s.state = state;
        s.providerIds.clear();
        for (const QJsonValue &id : body.value(QLatin1String("providerIds")).toArray())
            s.providerIds << id.toString();
        s.error = body.contains(QLatin1String("error")) ? std::optional(body.value(QLatin1String("error")).toString())
                                                        : std::nullopt;
        s.reportedChatGuid = body.contains(QLatin1String("chatGuid"))
                                 ? std::optional(body.value(QLatin1String("chatGuid")).toString())
                                 : std::nullopt;
        return ScriptedReply::json(200, QJsonObject{{QStringLiteral("ok"), true}});
    }
    return ScriptedReply::json(404, QJsonObject{{QStringLiteral("error"), QStringLiteral("no such send")}});
}

ScriptedReply TestRelayService::ingest(const QJsonObject &body)
{
    const QJsonArray events = body.value(QLatin1String("events")).toArray();
    for (const QJsonValue &e : events) {
        if (m_rejected.contains(e.toObject().value(QLatin1String("guid")).toString()))
            return ScriptedReply::json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("bad event")}});
    }
    m_ingests.append(body);
    for (const QJsonValue &e : events) {
        const QJsonObject event = e.toObject();
        if (event.value(QLatin1String("type")).toString() != QLatin1String("delivered"))
            continue;
        const QString guid = event.value(QLatin1String("guid")).toString();
        for (Send &s : m_sends) {
            if (s.providerIds.contains(guid))
                s.delivered.insert(guid);
        }
    }
    if (body.contains(QLatin1String("cursorTo")))
        m_cursor = body.value(QLatin1String("cursorTo")).toString();
    return ScriptedReply::json(200, QJsonObject{{QStringLiteral("ok"), true}});
}
