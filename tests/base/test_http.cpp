#include "base/Http.h"
#include "support/Await.h"
#include "support/TestServer.h"

#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

class TestHttp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void join_data();
    void join();
    void statuses_data();
    void statuses();
    void sendsMethodHeadersAndBody();
    void transportFailures_data();
    void transportFailures();
    void redirects_data();
    void redirects();
};

void TestHttp::join_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "https://zib.test"
                           << "api/mac/history"
                           << ""
                           << "https://zib.test/api/mac/history";
    QTest::newRow("base ends in slash") << "https://zib.test/"
                                        << "api/mac/history"
                                        << ""
                                        << "https://zib.test/api/mac/history";
    QTest::newRow("both slashes") << "https://zib.test/"
                                  << "/auth/v1/token"
                                  << ""
                                  << "https://zib.test/auth/v1/token";
    QTest::newRow("base path") << "https://zib.test/stage"
                               << "api/mac/line"
                               << ""
                               << "https://zib.test/stage/api/mac/line";
    QTest::newRow("base path with slash") << "https://zib.test/stage/"
                                          << "/auth/v1/otp"
                                          << ""
                                          << "https://zib.test/stage/auth/v1/otp";
    QTest::newRow("query verbatim")
        << "https://db.test"
        << "/rest/v1/account_members"
        << "select=status,account_id,accounts(id,name,status)&user_id=eq.u-1"
        << "https://db.test/rest/v1/account_members?select=status,account_id,accounts(id,name,status)&user_id=eq.u-1";
    QTest::newRow("encoded query kept") << "https://db.test"
                                        << "/x"
                                        << "a=%20b&c=d%26e"
                                        << "https://db.test/x?a=%20b&c=d%26e";
}

void TestHttp::join()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    const auto q = query.isEmpty() ? std::nullopt : std::optional(query);
    QCOMPARE(http::join(QUrl(base), path, q).toString(QUrl::FullyEncoded), expected);
}

void TestHttp::statuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ok");
    QTest::newRow("200") << 200 << true;
    QTest::newRow("204") << 204 << true;
    QTest::newRow("299") << 299 << true;
    QTest::newRow("300") << 300 << false;
    QTest::newRow("401") << 401 << false;
    QTest::newRow("500") << 500 << false;
}

void TestHttp::statuses()
{
    QFETCH(int, status);
    QFETCH(bool, ok);
    TestServer server;
    server.script("GET", QStringLiteral("/s"), {ScriptedReply::text(status, "body")});
    http::Request req;
    req.url = http::join(server.url(), QStringLiteral("s"));
    const http::Reply reply = await(http::send(req));
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.ok(), ok);
    QVERIFY(!(http::Reply{199, {}, {}}.ok())); // interim statuses never arrive as replies
    if (status != 204)
        QCOMPARE(reply.body, QByteArray("body"));
}

void TestHttp::sendsMethodHeadersAndBody()
{
    TestServer server;
    server.script("POST", QStringLiteral("/api/x"), {ScriptedReply::json(201, QByteArray("{}"))});
    http::Request req;
    req.method = "POST";
    req.url = http::join(server.url(), QStringLiteral("api/x"), QStringLiteral("a=1"));
    req.setHeader("Authorization", "Bearer t");
    req.setJsonBody(R"({"k":"v"})");
    await(http::send(req));

    QCOMPARE(server.requests().size(), 1);
    const RecordedRequest &got = server.requests().first();
    QCOMPARE(got.method, QByteArray("POST"));
    QCOMPARE(got.path, QStringLiteral("/api/x"));
    QCOMPARE(got.query, QStringLiteral("a=1"));
    QCOMPARE(got.header("Authorization"), std::optional<QByteArray>("Bearer t"));
    QCOMPARE(got.header("Content-Type"), std::optional<QByteArray>("application/json"));
    const QByteArray body = R"({"k":"v"})";
    QCOMPARE(got.body, body);
}

void TestHttp::transportFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("timedOut");
    QTest::newRow("time-out") << "hang" << true;
    QTest::newRow("dropped") << "drop" << false;
    QTest::newRow("refused") << "refused" << false;
    // The network layer never hands back a reply that is not HTTP: it fails the transfer.
    QTest::newRow("not HTTP") << "garbage" << false;
    // A status line alone is no reply: a body cut short must not pass for a success.
    QTest::newRow("closed mid-body") << "cutShort" << false;
    QTest::newRow("time-out mid-body") << "stall" << true;
}

void TestHttp::transportFailures()
{
    QFETCH(QString, kind);
    QFETCH(bool, timedOut);

    TestServer server;
    http::Request req;
    req.timeout = 20ms;
    if (kind == QLatin1String("refused")) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        req.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort()));
        closed.close();
    } else {
        const ScriptedReply reply = kind == QLatin1String("hang")       ? ScriptedReply::hang()
                                    : kind == QLatin1String("drop")     ? ScriptedReply::drop()
                                    : kind == QLatin1String("cutShort") ? ScriptedReply::cutShort(200, "{\"ok\":")
                                    : kind == QLatin1String("stall")    ? ScriptedReply::stall(200, "{\"ok\":")
                                                                        : ScriptedReply::garbage();
        server.script("GET", QStringLiteral("/x"), {reply});
        req.url = http::join(server.url(), QStringLiteral("x"));
    }
    const auto error = awaitFailure(http::send(req));
    const auto *transport = failureAs<http::TransportError>(error);
    QVERIFY2(transport, qPrintable(describe(error)));
    QCOMPARE(transport->timedOut, timedOut);
    QVERIFY(!transport->description().isEmpty());
}

void TestHttp::redirects_data()
{
    QTest::addColumn<QByteArray>("credential"); // header name, or empty for none
    QTest::addColumn<bool>("toOtherPort");      // else a path on the same origin
    QTest::addColumn<bool>("followed");

    QTest::newRow("bearer, same origin") << QByteArray("Authorization") << false << true;
    QTest::newRow("bearer, other port") << QByteArray("Authorization") << true << false;
    QTest::newRow("apikey, other port") << QByteArray("apikey") << true << false;
    QTest::newRow("no credential, other port") << QByteArray() << true << true;
}

void TestHttp::redirects()
{
    QFETCH(QByteArray, credential);
    QFETCH(bool, toOtherPort);
    QFETCH(bool, followed);

    TestServer site;
    TestServer elsewhere; // another port on the same host is another origin
    const QUrl target = toOtherPort ? http::join(elsewhere.url(), QStringLiteral("landed"))
                                    : http::join(site.url(), QStringLiteral("landed"));
    site.script("POST", QStringLiteral("/start"),
                {ScriptedReply{307, {{"Location", target.toEncoded()}}, {}, ScriptedReply::Kind::Answer, 0}});
    site.script("POST", QStringLiteral("/landed"), {ScriptedReply::json(200, QByteArray("{}"))});
    elsewhere.script("POST", QStringLiteral("/landed"), {ScriptedReply::json(200, QByteArray("{}"))});

    http::Request req;
    req.method = "POST";
    req.url = http::join(site.url(), QStringLiteral("start"));
    if (!credential.isEmpty())
        req.setHeader(credential, "secret-token");
    req.setJsonBody("{}");

    if (followed) {
        QCOMPARE(await(http::send(req)).status, 200);
        const TestServer &landed = toOtherPort ? elsewhere : site;
        QCOMPARE(landed.requests("POST", QStringLiteral("/landed")).size(), 1);
        QCOMPARE(landed.requests().last().header(credential.isEmpty() ? "Authorization" : credential),
                 credential.isEmpty() ? std::nullopt : std::optional<QByteArray>("secret-token"));
    } else {
        const auto error = awaitFailure(http::send(req));
        const auto *transport = failureAs<http::TransportError>(error);
        QVERIFY2(transport, qPrintable(describe(error)));
        QVERIFY(!transport->timedOut);
        QVERIFY(elsewhere.requests().isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
