#include "base/Clock.h"
#include "base/Http.h"
#include "support/Await.h"
#include "support/TestServer.h"

#include <QTcpServer>
#include <QTcpSocket>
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
    void bodyCap_data();
    void bodyCap();
    void overallDeadline_data();
    void overallDeadline();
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
    // Only the rows about silence wait for the time-out; the others must fail
    // on their own, however slowly a loaded machine delivers them.
    req.timeout = timedOut ? 20ms : 30s;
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

void TestHttp::bodyCap_data()
{
    QTest::addColumn<qint64>("cap"); // 0: the default
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("read");
    const qint64 standard = http::defaultMaxBody;
    QTest::newRow("default, at the cap") << qint64(0) << standard << false << true;
    QTest::newRow("default, a byte more") << qint64(0) << standard + 1 << false << false;
    QTest::newRow("default, a byte more, no length given") << qint64(0) << standard + 1 << true << false;
    QTest::newRow("own, a byte more") << qint64(100) << qint64(101) << false << false;
}

void TestHttp::bodyCap()
{
    QFETCH(qint64, cap);
    QFETCH(qint64, size);
    QFETCH(bool, chunked);
    QFETCH(bool, read);
    TestServer server;
    const QByteArray body(size, 'x');
    server.script("GET", QStringLiteral("/big"),
                  {chunked ? ScriptedReply::chunked(200, body) : ScriptedReply::text(200, body)});
    http::Request req;
    req.url = http::join(server.url(), QStringLiteral("big"));
    if (cap > 0)
        req.maxBody = cap;
    const http::Reply reply = await(http::send(req));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.tooLarge, !read);
    QCOMPARE(reply.body.size(), read ? size : 0);
}

void TestHttp::overallDeadline_data()
{
    QTest::addColumn<int>("timeout");  // seconds of silence allowed
    QTest::addColumn<int>("deadline"); // seconds for the whole call; 0: none given
    QTest::addColumn<int>("length");   // bytes of body promised, one sent each second
    QTest::addColumn<int>("failsAt");  // seconds; 0: the call succeeds

    QTest::newRow("trickle, the time-out as deadline") << 25 << 0 << 1000 << 25;
    QTest::newRow("trickle, a deadline of its own") << 60 << 40 << 1000 << 40;
    QTest::newRow("slow but whole in time") << 25 << 0 << 24 << 0;
}

// A server that keeps the call alive with a byte every (virtual) second: the
// silence limit never fires, only the overall deadline can end it.
void TestHttp::overallDeadline()
{
    QFETCH(int, timeout);
    QFETCH(int, deadline);
    QFETCH(int, length);
    QFETCH(int, failsAt);

    VirtualClock clock;
    clock.setAutoAdvance(false);
    Clock::setStandard(&clock);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    http::Request req;
    req.url = QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(server.serverPort()));
    req.timeout = std::chrono::seconds(timeout);
    if (deadline > 0)
        req.deadline = std::chrono::seconds(deadline);
    // Owned by the call too: a row that fails early leaves it running.
    struct Outcome
    {
        std::optional<http::Reply> reply;
        std::exception_ptr error;
        bool done = false;
    };
    const auto out = std::make_shared<Outcome>();
    auto call = [](http::Request req, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
        try {
            out->reply = co_await http::send(std::move(req));
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(req, out);

    QVERIFY(spinUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket *peer = server.nextPendingConnection();
    QVERIFY(spinUntil([&] { return peer->bytesAvailable() > 0; }));
    peer->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n");
    const int seconds = failsAt > 0 ? failsAt - 1 : length;
    for (int second = 0; second < seconds; ++second) {
        if (second < length)
            peer->write("x");
        QTest::qWait(1);
        clock.advance(1s);
    }
    if (failsAt == 0) {
        QVERIFY(spinUntil([&] { return out->done; }));
        QVERIFY2(out->reply, qPrintable(describe(out->error)));
        QCOMPARE(out->reply->status, 200);
        QCOMPARE(out->reply->body, QByteArray(length, 'x'));
        return;
    }
    QTest::qWait(5);
    QVERIFY(!out->done);
    clock.advance(1s);
    QVERIFY(spinUntil([&] { return out->done; }));
    const auto *transport = failureAs<http::TransportError>(out->error);
    QVERIFY2(transport, qPrintable(describe(out->error)));
    QVERIFY(transport->timedOut);
}

QTEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
