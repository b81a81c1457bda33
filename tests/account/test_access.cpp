#include "account/Access.h"
#include "account/Config.h"
#include "base/Http.h"
#include "support/Await.h"
#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <string>

Q_DECLARE_METATYPE(Access)

class TestAccess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void decide_data();
    void decide();
    void fetchAsksForMemberships();
    void fetchEncodesOddUserId();
    void fetchStatuses_data();
    void fetchStatuses();
};

namespace {

QJsonObject row(const char *status, const char *accountStatus, const char *id = "acc", const char *name = "Acme")
{
    QJsonObject r{{QStringLiteral("status"), QLatin1String(status)}, {QStringLiteral("account_id"), QLatin1String(id)}};
    if (accountStatus) {
        r.insert(QStringLiteral("accounts"), QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                                                         {QStringLiteral("name"), QLatin1String(name)},
                                                         {QStringLiteral("status"), QLatin1String(accountStatus)}});
    }
    return r;
}

QByteArray body(const QJsonArray &rows)
{
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

const Session someone{QStringLiteral("tok"), QStringLiteral("ref"), QDateTime::fromSecsSinceEpoch(1900000000, Qt::UTC),
                      QStringLiteral("user-7"), QString()};

} // namespace

void TestAccess::initTestCase()
{
    // Not empty, so a request that drops the header cannot match it.
    Config::overrideSupabaseKey(QStringLiteral("test-publishable-key"));
}

void TestAccess::decide_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Access>("expected");

    QTest::newRow("empty") << body({}) << Access::revoked();
    QTest::newRow("active account beats earlier pending")
        << body({row("active", "pending", "A", "Alpha"), row("active", "active", "B", "Beta")})
        << Access::active("B", "Beta");
    QTest::newRow("provisioning beats pending")
        << body({row("active", "pending", "A", "Alpha"), row("active", "provisioning", "B", "Beta")})
        << Access::active("B", "Beta");
    QTest::newRow("pending alone counts as active")
        << body({row("active", "pending", "A", "Alpha")}) << Access::active("A", "Alpha");
    QTest::newRow("active after paused") << body({row("active", "paused", "A", "Alpha"),
                                                  row("active", "active", "B", "Beta")})
                                         << Access::active("B", "Beta");
    QTest::newRow("active before paused")
        << body({row("active", "active", "A", "Alpha"), row("active", "paused", "B", "Beta")})
        << Access::active("A", "Alpha");
    QTest::newRow("pending beats paused")
        << body({row("active", "paused", "A", "Alpha"), row("active", "pending", "B", "Beta")})
        << Access::active("B", "Beta");
    QTest::newRow("first of two active") << body({row("active", "active", "A", "Alpha"),
                                                  row("active", "active", "B", "Beta")})
                                         << Access::active("A", "Alpha");
    QTest::newRow("inactive membership ignored, paused next")
        << body({row("invited", "active", "A", "Alpha"), row("active", "paused", "B", "Beta")})
        << Access::paused("Beta");
    // The name is set into our sentences: one no person could read is none.
    static const std::string longName(100'000, 'n');
    QTest::newRow("a name of a hundred thousand letters")
        << body({row("active", "paused", "A", longName.c_str())}) << Access::paused(QStringLiteral("Your account"));
    QTest::newRow("an empty name") << body({row("active", "active", "A", "")})
                                   << Access::active("A", QStringLiteral("Your account"));
    // A name is one line: its breaks are blanks.
    QTest::newRow("a name over lines") << body({row("active", "paused", "A", "Oakmere\n\n\n\nRealty")})
                                       << Access::paused(QStringLiteral("Oakmere Realty"));
    QTest::newRow("capital Active does not count") << body({row("Active", "active")}) << Access::revoked();
    QTest::newRow("no embedded account") << body({row("active", nullptr)}) << Access::revoked();
    QTest::newRow("closed account counts as none") << body({row("active", "closed")}) << Access::revoked();
    QTest::newRow("account null") << QByteArray(R"([{"status":"active","account_id":"a","accounts":null}])")
                                  << Access::revoked();
    QTest::newRow("account without name fails whole body")
        << QByteArray(R"([{"status":"active","account_id":"a","accounts":{"id":"a","status":"active"}}])")
        << Access::revoked();
    QTest::newRow("one bad row fails all")
        << QByteArray(
               R"([{"status":"active","account_id":"a","accounts":{"id":"a","name":"A","status":"active"}},{"status":1,"account_id":"b"}])")
        << Access::revoked();
    QTest::newRow("object instead of array") << QByteArray(R"({"status":"active"})") << Access::revoked();
}

void TestAccess::decide()
{
    QFETCH(QByteArray, reply);
    QFETCH(Access, expected);
    QCOMPARE(AccessCheck::decide(AccessCheck::rowsFrom(reply)), expected);
}

void TestAccess::fetchAsksForMemberships()
{
    TestServer server;
    Config::overrideSupabaseURL(server.url());
    server.script("GET", QStringLiteral("/rest/v1/account_members"),
                  {ScriptedReply::json(200, QJsonArray{row("active", "active", "A", "Alpha")})});
    QCOMPARE(await(AccessCheck::fetch(someone)), Access::active(QStringLiteral("A"), QStringLiteral("Alpha")));

    const RecordedRequest &got = server.requests().first();
    QCOMPARE(got.method, QByteArray("GET"));
    QCOMPARE(got.query, QStringLiteral("select=status,account_id,accounts(id,name,status)&user_id=eq.user-7"));
    QCOMPARE(got.header("Authorization"), std::optional<QByteArray>("Bearer tok"));
    QCOMPARE(got.header("apikey"), std::optional<QByteArray>("test-publishable-key"));
    QCOMPARE(got.header("X-Client-Info"), std::optional<QByteArray>("ZibForMac/dev"));
}

void TestAccess::fetchEncodesOddUserId()
{
    TestServer server;
    Config::overrideSupabaseURL(server.url());
    server.script("GET", QStringLiteral("/rest/v1/account_members"), {ScriptedReply::json(200, QByteArray("[]"))});
    Session odd = someone;
    odd.userId = QStringLiteral("u 1&role=eq.admin#x");
    QCOMPARE(await(AccessCheck::fetch(odd)), Access::revoked());
    QCOMPARE(
        server.requests().first().query,
        QStringLiteral("select=status,account_id,accounts(id,name,status)&user_id=eq.u%201%26role%3Deq.admin%23x"));
}

void TestAccess::fetchStatuses_data()
{
    QTest::addColumn<int>("status"); // -1: dropped connection
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("overlong"); // an active membership, padded past the cap on replies

    QTest::newRow("200") << 200 << "revoked" << false;
    QTest::newRow("401") << 401 << "signedOut" << false;
    QTest::newRow("403") << 403 << "signedOut" << false;
    QTest::newRow("404") << 404 << "offline" << false;
    QTest::newRow("429") << 429 << "offline" << false;
    QTest::newRow("500") << 500 << "offline" << false;
    QTest::newRow("dropped") << -1 << "offline" << false;
    // Too long to read tells nothing about the account: never revoked for it.
    QTest::newRow("200, too long") << 200 << "offline" << true;
}

void TestAccess::fetchStatuses()
{
    QFETCH(int, status);
    QFETCH(QString, outcome);
    QFETCH(bool, overlong);

    TestServer server;
    Config::overrideSupabaseURL(server.url());
    const QByteArray body = overlong ? QJsonDocument(QJsonArray{row("active", "active", "A", "Alpha")}).toJson() +
                                           QByteArray(http::defaultMaxBody, ' ')
                                     : QByteArray("[]");
    server.script("GET", QStringLiteral("/rest/v1/account_members"),
                  {status < 0 ? ScriptedReply::drop() : ScriptedReply::json(status, body)});
    const auto result = awaitdetail::run(AccessCheck::fetch(someone));
    if (outcome == QLatin1String("revoked")) {
        QVERIFY(!result.error);
        QCOMPARE(*result.value, Access::revoked());
        return;
    }
    const auto *failure = failureAs<AccessCheck::Failure>(result.error);
    QVERIFY(failure);
    QCOMPARE(failure->which, outcome == QLatin1String("offline") ? AccessCheck::Failure::Case::offline
                                                                 : AccessCheck::Failure::Case::signedOut);
}

QTEST_GUILESS_MAIN(TestAccess)
#include "test_access.moc"
