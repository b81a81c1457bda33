// The relay protocol: the records on the wire with their presence rules, the
// replies and how they decode, the service's timestamps, and how each kind of
// reply becomes a relay failure.

#include "account/Config.h"
#include "messages/RelayAPI.h"
#include "platform/Defaults.h"
#include "support/Await.h"
#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QDateTime>)
Q_DECLARE_METATYPE(std::optional<HeartbeatAnswer>)
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

QDateTime utc(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2025, 1, 31), QTime(h, m, s, ms), Qt::UTC);
}

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// What a call ended with, in words a table can hold.
QString outcome(const std::exception_ptr &error)
{
    if (!error)
        return u"ok"_s;
    if (const auto *f = failureAs<RelayFailure>(error)) {
        switch (f->kind) {
        case RelayFailure::Kind::refused: return u"refused %1"_s.arg(f->status);
        case RelayFailure::Kind::retired: return u"retired"_s;
        case RelayFailure::Kind::offline: return u"offline"_s;
        case RelayFailure::Kind::unreadable: return u"unreadable"_s;
        }
    }
    if (failureAs<DecodeError>(error))
        return u"undecodable"_s;
    return describe(error);
}

} // namespace

class TestRelayApi : public QObject
{
    Q_OBJECT

    MemoryDefaults m_defaults;
    std::unique_ptr<TestServer> m_server;

private Q_SLOTS:
    void init()
    {
        Defaults::setStandard(&m_defaults);
        m_server = std::make_unique<TestServer>();
        m_defaults.setText(QLatin1String(Config::siteOverrideKey), m_server->url().toString());
    }
    void cleanup()
    {
        RelayAPI::setTimeoutForTests(0ms);
        m_server.reset();
        Defaults::setStandard(nullptr);
    }

    void records_data()
    {
        QTest::addColumn<QJsonObject>("actual");
        QTest::addColumn<QJsonObject>("expected");

        QTest::newRow("heartbeat")
            << RelayAPI::HeartbeatBody{u"error"_s,
                                       {{u"mac"_s, u"Office Mac"_s}, {u"messages"_s, u"error"_s}},
                                       u"1.4.0"_s}
                   .toJson()
            << object(R"({"status":"error","health":{"mac":"Office Mac","messages":"error"},"appVersion":"1.4.0"})");
        QTest::newRow("claim") << RelayAPI::ClaimBody{1}.toJson() << object(R"({"limit":1})");
        QTest::newRow("report: no error, nothing found")
            << RelayAPI::ReportBody{u"o1"_s, u"l1"_s, u"queued"_s, {}, std::nullopt, std::nullopt}.toJson()
            << object(R"({"outboxId":"o1","leaseToken":"l1","state":"queued","providerIds":[]})");
        QTest::newRow("report: error and other chat")
            << RelayAPI::ReportBody{u"o1"_s, u"l1"_s, u"delivery_unknown"_s, {u"g1"_s}, u"Messages: boom"_s, u"c2"_s}
                   .toJson()
            << object(
                   R"({"outboxId":"o1","leaseToken":"l1","state":"delivery_unknown","providerIds":["g1"],"error":"Messages: boom","chatGuid":"c2"})");
        QTest::newRow("ingest: no events") << RelayAPI::IngestBody{}.toJson() << object(R"({"events":[]})");
        QTest::newRow("ingest: closing cursor") << RelayAPI::IngestBody{{}, utc(9, 5, 7, 250)}.toJson()
                                                << object(R"({"events":[],"cursorTo":"2025-01-31T09:05:07.250Z"})");
        QTest::newRow("delivered event")
            << RelayEvent::delivered(u"g1"_s, utc(9, 5, 7)).toJson()
            << object(R"({"type":"delivered","guid":"g1","delivered_at":"2025-01-31T09:05:07.000Z"})");
    }
    void records()
    {
        QFETCH(QJsonObject, actual);
        QFETCH(QJsonObject, expected);
        QCOMPARE(actual, expected);
    }

    // The relay keeps reports it could not deliver and reads them back.
    void reportReadBack()
    {
        for (const RelayAPI::ReportBody &body :
             {RelayAPI::ReportBody{u"o1"_s, u"l1"_s, u"queued"_s, {}, std::nullopt, std::nullopt},
              RelayAPI::ReportBody{u"o1"_s, u"l1"_s, u"sent_unverified"_s, {u"g1"_s, u"g2"_s}, u"e"_s, u"c2"_s}}) {
            QCOMPARE(RelayAPI::ReportBody::fromJson(body.toJson()), std::optional(body));
        }
        QCOMPARE(RelayAPI::ReportBody::fromJson(
                     object(R"({"outboxId":"o1","leaseToken":"l1","state":"queued","providerIds":[1]})")),
                 std::nullopt);
        QCOMPARE(RelayAPI::ReportBody::fromJson(object(R"({"outboxId":"o1","state":"queued","providerIds":[]})")),
                 std::nullopt);
    }

    void heartbeatAnswer_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<std::optional<HeartbeatAnswer>>("expected");
        QTest::newRow("every key")
            << QByteArray(R"({"channel_status":"active","ready":2,"inbound_cursor":"2025-01-31T09:05:07Z","more":1})")
            << std::optional(HeartbeatAnswer{u"active"_s, 2, u"2025-01-31T09:05:07Z"_s});
        QTest::newRow("empty object") << QByteArray("{}") << std::optional(HeartbeatAnswer{});
        QTest::newRow("nulls") << QByteArray(R"({"channel_status":null,"ready":null,"inbound_cursor":null})")
                               << std::optional(HeartbeatAnswer{});
        QTest::newRow("ready as text") << QByteArray(R"({"ready":"2"})") << std::optional<HeartbeatAnswer>();
        QTest::newRow("not an object") << QByteArray("[]") << std::optional<HeartbeatAnswer>();
    }
    void heartbeatAnswer()
    {
        QFETCH(QByteArray, reply);
        QFETCH(std::optional<HeartbeatAnswer>, expected);
        QCOMPARE(HeartbeatAnswer::fromJson(*RelayAPI::parseValue(reply)), expected);
    }

    void claimReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("sends"); // -1: fails to decode
        const QByteArray send =
            R"({"outboxId":"o1","leaseToken":"l1","chatGuid":"","isGroup":false,"service":"SMS","parts":["hi"]})";
        QTest::newRow("empty object") << QByteArray("{}") << 0;
        QTest::newRow("sends null") << QByteArray(R"({"sends":null})") << 0;
        QTest::newRow("two sends") << R"({"sends":[)" + send + "," + send + "]}" << 2;
        QTest::newRow("one send lacks parts")
            << R"({"sends":[)" + send +
                   R"(,{"outboxId":"o2","leaseToken":"l2","chatGuid":"","isGroup":false,"service":"SMS"}]})"
            << -1;
        QTest::newRow("sends not a list") << QByteArray(R"({"sends":{}})") << -1;
    }
    void claimReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, sends);
        const auto claim = RelayAPI::Claim::fromJson(*RelayAPI::parseValue(reply));
        QCOMPARE(claim ? int(claim->sends.size()) : -1, sends);
    }

    void relayTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QDateTime>>("expected");
        const std::optional<QDateTime> none;
        QTest::newRow("space, microseconds, offset")
            << u"2025-01-31 09:05:07.123456+00:00"_s << std::optional(utc(9, 5, 7, 123));
        QTest::newRow("no fraction") << u"2025-01-31T09:05:07Z"_s << std::optional(utc(9, 5, 7));
        QTest::newRow("short fraction, blanks around")
            << u" \t2025-01-31T09:05:07.5Z "_s << std::optional(utc(9, 5, 7, 500));
        QTest::newRow("offset") << u"2025-01-31T11:35:07.000+02:30"_s << std::optional(utc(9, 5, 7));
        QTest::newRow("empty") << u""_s << none;
        QTest::newRow("no zone") << u"2025-01-31T09:05:07"_s << none;
        QTest::newRow("date only") << u"2025-01-31"_s << none;
        QTest::newRow("no such day") << u"2025-02-30T09:05:07Z"_s << none;
        QTest::newRow("newline is not trimmed") << u"2025-01-31T09:05:07Z\n"_s << none;
        QTest::newRow("words") << u"soon"_s << none;
    }
    void relayTime()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QDateTime>, expected);
        QCOMPARE(RelayTime::parse(text), expected);
    }

    // Every call goes to "api/relay/<path>" below the site base, with the line token.
    void request()
    {
        m_defaults.setText(QLatin1String(Config::siteOverrideKey), m_server->url().toString() + u"/base/"_s);
        m_server->script("POST", u"/base/api/relay/report"_s, {ScriptedReply::json(200, "{}")});
        await(RelayAPI::report(u"line-token"_s, {u"o1"_s, u"l1"_s, u"queued"_s, {}, std::nullopt, std::nullopt}));

        QCOMPARE(m_server->requests().size(), 1);
        const RecordedRequest &r = m_server->requests().first();
        QCOMPARE(r.method, "POST");
        QCOMPARE(r.path, u"/base/api/relay/report"_s);
        QCOMPARE(r.header("Authorization"), "Bearer line-token");
        QCOMPARE(r.header("Content-Type"), "application/json");
        QCOMPARE(r.header("User-Agent"), "ZibForMac/" + Config::appVersion().toUtf8());
        QCOMPARE(r.json(), object(R"({"outboxId":"o1","leaseToken":"l1","state":"queued","providerIds":[]})"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("heartbeat 200") << u"heartbeat"_s << ScriptedReply::json(200, "{}") << u"ok"_s;
        QTest::newRow("heartbeat 299") << u"heartbeat"_s << ScriptedReply::json(299, "{}") << u"ok"_s;
        QTest::newRow("heartbeat 401") << u"heartbeat"_s << ScriptedReply::json(401, "{}") << u"retired"_s;
        QTest::newRow("claim 401") << u"claim"_s << ScriptedReply::json(401, "{}") << u"retired"_s;
        QTest::newRow("report 401") << u"report"_s << ScriptedReply::text(401, "") << u"retired"_s;
        QTest::newRow("ingest 401") << u"ingest"_s << ScriptedReply::json(401, "{}") << u"retired"_s;
        QTest::newRow("heartbeat 500") << u"heartbeat"_s << ScriptedReply::json(500, "{}") << u"refused 500"_s;
        QTest::newRow("claim 429") << u"claim"_s << ScriptedReply::json(429, "{}") << u"refused 429"_s;
        QTest::newRow("report 404") << u"report"_s << ScriptedReply::text(404, "no") << u"refused 404"_s;
        QTest::newRow("ingest 300") << u"ingest"_s << ScriptedReply::json(300, "{}") << u"refused 300"_s;
        QTest::newRow("dropped") << u"heartbeat"_s << ScriptedReply::drop() << u"offline"_s;
        QTest::newRow("not HTTP") << u"report"_s << ScriptedReply::garbage() << u"offline"_s;
        QTest::newRow("timed out") << u"claim"_s << ScriptedReply::hang() << u"offline"_s;
        QTest::newRow("heartbeat body not JSON")
            << u"heartbeat"_s << ScriptedReply::text(200, "<html>") << u"undecodable"_s;
        QTest::newRow("claim send lacks a key")
            << u"claim"_s << ScriptedReply::json(200, R"({"sends":[{"outboxId":"o"}]})") << u"undecodable"_s;
        QTest::newRow("report acknowledged with any value")
            << u"report"_s << ScriptedReply::json(200, "true") << u"ok"_s;
        QTest::newRow("ingest acknowledged with a list") << u"ingest"_s << ScriptedReply::json(200, "[1]") << u"ok"_s;
        QTest::newRow("report body not JSON") << u"report"_s << ScriptedReply::text(200, "OK") << u"undecodable"_s;
    }
    void failures()
    {
        QFETCH(QString, call);
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, expected);
        if (reply.kind == ScriptedReply::Kind::Hang)
            RelayAPI::setTimeoutForTests(50ms);
        m_server->script("POST", u"/api/relay/"_s + call, {reply});
        const QString token = u"line-token"_s;
        std::exception_ptr error;
        if (call == u"heartbeat"_s)
            error = awaitFailure(RelayAPI::heartbeat(token, {u"error"_s, {}, u"dev"_s}));
        else if (call == u"claim"_s)
            error = awaitFailure(RelayAPI::claim(token, 1));
        else if (call == u"report"_s)
            error = awaitFailure(RelayAPI::report(token, {u"o"_s, u"l"_s, u"queued"_s, {}, {}, {}}));
        else
            error = awaitFailure(RelayAPI::ingest(token, {}));
        QCOMPARE(outcome(error), expected);
    }
};

QTEST_GUILESS_MAIN(TestRelayApi)
#include "relay_api.moc"
