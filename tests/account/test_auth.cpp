#include "account/Auth.h"
#include "account/Config.h"
#include "base/Clock.h"
#include "support/Await.h"
#include "support/TestServer.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

using Shape = TestServer::ErrorShape;
Q_DECLARE_METATYPE(TestServer::ErrorShape)

class TestAuth : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void requestsAsSent_data();
    void requestsAsSent();
    void friendly_data();
    void friendly();
    void failedReplyBecomesZibError_data();
    void failedReplyBecomesZibError();
    void expiresAt_data();
    void expiresAt();
    void unreadableTokenReply_data();
    void unreadableTokenReply();
    void transportFailurePassesThrough();
    void sendCodeTakesAny2xx();
    void signOutWithoutNetwork();
    void hostedBackEndGetsTwentySeconds();

private:
    std::unique_ptr<TestServer> m_server;
    VirtualClock m_clock;
};

namespace {
const Session someone{QStringLiteral("acc-1"), QStringLiteral("ref-1"),
                      QDateTime::fromSecsSinceEpoch(1900000000, Qt::UTC), QStringLiteral("user-1"),
                      QStringLiteral("ana@zib.test")};

QJsonObject token()
{
    return TestServer::tokenReply(QStringLiteral("acc-2"), QStringLiteral("ref-2"), 3600, 1800000000,
                                  QStringLiteral("user-1"), QStringLiteral("ana@zib.test"));
}
} // namespace

void TestAuth::init()
{
    m_server = std::make_unique<TestServer>();
    Config::overrideSupabaseURL(m_server->url());
    // Not empty, so a request that drops the header cannot match it.
    Config::overrideSupabaseKey(QStringLiteral("test-publishable-key"));
    Clock::setStandard(&m_clock);
}

void TestAuth::cleanup()
{
    Clock::setStandard(nullptr);
}

void TestAuth::requestsAsSent_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body"); // JSON, compared as objects; empty: no body at all
    QTest::addColumn<QByteArray>("authorization");

    QTest::newRow("signIn") << "signIn"
                            << "/auth/v1/token"
                            << "grant_type=password" << QByteArray(R"({"email":"Ana@Zib.test","password":" p4ss "})")
                            << QByteArray();
    QTest::newRow("sendCode") << "sendCode"
                              << "/auth/v1/otp"
                              << "" << QByteArray(R"({"email":"Ana@Zib.test","create_user":false})") << QByteArray();
    QTest::newRow("verify") << "verify"
                            << "/auth/v1/verify"
                            << "" << QByteArray(R"({"type":"email","email":"Ana@Zib.test","token":"123456"})")
                            << QByteArray();
    QTest::newRow("refresh") << "refresh"
                             << "/auth/v1/token"
                             << "grant_type=refresh_token" << QByteArray(R"({"refresh_token":"ref-1"})")
                             << QByteArray();
    QTest::newRow("signOut") << "signOut"
                             << "/auth/v1/logout"
                             << "" << QByteArray() << QByteArray("Bearer acc-1");
}

void TestAuth::requestsAsSent()
{
    QFETCH(QString, call);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, authorization);

    m_server->script("POST", path, {ScriptedReply::json(200, token())});
    const QString email = QStringLiteral("Ana@Zib.test"); // sent as given: no trimming, no case change
    if (call == QLatin1String("signIn"))
        await(Auth::signIn(email, QStringLiteral(" p4ss ")));
    else if (call == QLatin1String("sendCode"))
        await(Auth::sendCode(email));
    else if (call == QLatin1String("verify"))
        await(Auth::verify(email, QStringLiteral("123456")));
    else if (call == QLatin1String("refresh"))
        await(Auth::refresh(someone));
    else
        await(Auth::signOut(someone));

    QCOMPARE(m_server->requests().size(), 1);
    const RecordedRequest &got = m_server->requests().first();
    QCOMPARE(got.method, QByteArray("POST"));
    QCOMPARE(got.path, path);
    QCOMPARE(got.query, query);
    QCOMPARE(got.header("apikey"), std::optional<QByteArray>("test-publishable-key"));
    QCOMPARE(got.header("Content-Type"), std::optional<QByteArray>("application/json"));
    QCOMPARE(got.header("X-Client-Info"), std::optional<QByteArray>("ZibForMac/dev"));
    QCOMPARE(got.header("Authorization").value_or(QByteArray()), authorization);
    if (body.isEmpty()) {
        QVERIFY(got.body.isEmpty());
    } else {
        QCOMPARE(QJsonDocument::fromJson(got.body).object(), QJsonDocument::fromJson(body).object());
    }
}

void TestAuth::friendly_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("sentence");

    const QString wrongPassword = QStringLiteral("That email and password don't match a Zib account.");
    const QString badCode = QStringLiteral("That code didn't work. Ask for a new one.");
    const QString noAccount = QStringLiteral("There's no Zib account for that email yet.");
    const QString tooMany = QStringLiteral("Too many tries. Wait a minute, then try again.");
    const QString confirm = QStringLiteral("Confirm your email first, then sign in.");
    const auto generic = [](int s) {
        return QStringLiteral("Zib couldn't sign you in just now (%1). Try again in a moment.").arg(s);
    };
    const auto shaped = [](Shape shape, int status, const char *text) {
        return TestServer::authError(shape, status, QString::fromUtf8(text)).body;
    };

    QTest::newRow("error_description, any case")
        << shaped(Shape::ErrorDescription, 400, "Invalid Login Credentials") << 400 << wrongPassword;
    QTest::newRow("error invalid_grant") << QByteArray(R"({"error":"invalid_grant"})") << 400 << wrongPassword;
    QTest::newRow("msg, code shape") << shaped(Shape::CodeErrorCodeMsg, 400, "Invalid login credentials") << 400
                                     << wrongPassword;
    QTest::newRow("expired code") << shaped(Shape::CodeErrorCodeMsg, 403, "Token has expired or is invalid") << 403
                                  << badCode;
    QTest::newRow("invalid otp") << shaped(Shape::CodeMessage, 400, "Invalid OTP") << 400 << badCode;
    QTest::newRow("signups off") << shaped(Shape::CodeErrorCodeMsg, 422, "Signups not allowed for otp") << 422
                                 << noAccount;
    QTest::newRow("user not found") << shaped(Shape::CodeMessage, 400, "User not found") << 400 << noAccount;
    QTest::newRow("rate limit beats confirm")
        << shaped(Shape::CodeErrorCodeMsg, 429, "Email rate limit exceeded, confirm later") << 429 << tooMany;
    QTest::newRow("text beats rate limit")
        << shaped(Shape::CodeMessage, 429, "invalid login credentials") << 429 << wrongPassword;
    QTest::newRow("not confirmed") << shaped(Shape::CodeErrorCodeMsg, 400, "Email not confirmed") << 400 << confirm;
    QTest::newRow("empty description ends search")
        << QByteArray(R"({"error_description":"","msg":"Invalid login credentials"})") << 400 << generic(400);
    QTest::newRow("description preferred over msg")
        << QByteArray(R"({"msg":"Email not confirmed","error_description":"User not found"})") << 400 << noAccount;
    QTest::newRow("null falls through") << QByteArray(R"({"error_description":null,"msg":"User not found"})") << 400
                                        << noAccount;
    QTest::newRow("wrong kind unreadable")
        << QByteArray(R"({"msg":"User not found","error":5})") << 400 << generic(400);
    QTest::newRow("empty body") << QByteArray() << 500 << generic(500);
    QTest::newRow("not json") << QByteArray("<html>Bad gateway</html>") << 502 << generic(502);
    QTest::newRow("no reply") << QByteArray() << 0 << generic(0);
}

void TestAuth::friendly()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, sentence);
    QCOMPARE(Auth::friendly(body, status), sentence);
}

void TestAuth::failedReplyBecomesZibError_data()
{
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sentence");

    QTest::newRow("400 invalid credentials") << Shape::ErrorDescription << 400 << "Invalid login credentials"
                                             << "That email and password don't match a Zib account.";
    QTest::newRow("403 expired code") << Shape::CodeErrorCodeMsg << 403 << "Token has expired or is invalid"
                                      << "That code didn't work. Ask for a new one.";
    QTest::newRow("429 rate limit") << Shape::CodeMessage << 429
                                    << "For security purposes, you can only request this once every 60 seconds"
                                    << "Too many tries. Wait a minute, then try again.";
}

void TestAuth::failedReplyBecomesZibError()
{
    QFETCH(Shape, shape);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, sentence);

    m_server->script("POST", QStringLiteral("/auth/v1/verify"), {TestServer::authError(shape, status, text)});
    const auto error = awaitFailure(Auth::verify(QStringLiteral("a@zib.test"), QStringLiteral("000000")));
    const auto *zib = failureAs<ZibError>(error);
    QVERIFY2(zib, qPrintable(describe(error)));
    QCOMPARE(zib->message, sentence);
    QCOMPARE(zib->status, status);
    QVERIFY(!zib->code);
}

void TestAuth::expiresAt_data()
{
    QTest::addColumn<QVariant>("expiresIn");
    QTest::addColumn<QVariant>("expiresAt");
    QTest::addColumn<QDateTime>("expected"); // invalid: some moment more than a thousand years ahead

    const QDateTime now = VirtualClock().now();
    QTest::newRow("both: expires_at wins")
        << QVariant(60.0) << QVariant(1800000000.5) << QDateTime::fromMSecsSinceEpoch(1800000000500, Qt::UTC);
    QTest::newRow("only expires_in") << QVariant(120.0) << QVariant() << now.addSecs(120);
    QTest::newRow("neither: one hour") << QVariant() << QVariant() << now.addSecs(3600);
    // Numbers beyond any date must not wrap round into the past.
    QTest::newRow("absurd expires_at") << QVariant() << QVariant(1e300) << QDateTime();
    QTest::newRow("absurd expires_in") << QVariant(1e300) << QVariant() << QDateTime();
}

void TestAuth::expiresAt()
{
    QFETCH(QVariant, expiresIn);
    QFETCH(QVariant, expiresAt);
    QFETCH(QDateTime, expected);

    const auto in = expiresIn.isValid() ? std::optional(expiresIn.toDouble()) : std::nullopt;
    const auto at = expiresAt.isValid() ? std::optional(expiresAt.toDouble()) : std::nullopt;
    m_server->script("POST", QStringLiteral("/auth/v1/token"),
                     {ScriptedReply::json(200, TestServer::tokenReply(QStringLiteral("a"), QStringLiteral("r"), in, at,
                                                                      QStringLiteral("u"), std::nullopt))});
    const Session s = await(Auth::signIn(QStringLiteral("a@zib.test"), QStringLiteral("pw")));
    if (expected.isValid())
        QCOMPARE(s.expiresAt, expected);
    else
        QVERIFY2(s.expiresAt > m_clock.now().addYears(1000), qPrintable(s.expiresAt.toString(Qt::ISODate)));
    QCOMPARE(s.email, QString()); // the user had no e-mail
    QCOMPARE(s.accessToken, QStringLiteral("a"));
    QCOMPARE(s.refreshToken, QStringLiteral("r"));
    QCOMPARE(s.userId, QStringLiteral("u"));
}

void TestAuth::unreadableTokenReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not json") << QByteArray("ok");
    QTest::newRow("no refresh token") << QByteArray(R"({"access_token":"a","user":{"id":"u"}})");
    QTest::newRow("user without id") << QByteArray(R"({"access_token":"a","refresh_token":"r","user":{}})");
    QTest::newRow("expires_in as text") << QByteArray(
        R"({"access_token":"a","refresh_token":"r","expires_in":"60","user":{"id":"u"}})");
}

void TestAuth::unreadableTokenReply()
{
    QFETCH(QByteArray, body);
    m_server->script("POST", QStringLiteral("/auth/v1/token"), {ScriptedReply::json(200, body)});
    const auto error = awaitFailure(Auth::refresh(someone));
    QVERIFY(failureAs<DecodeError>(error));
}

void TestAuth::transportFailurePassesThrough()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    Config::overrideSupabaseURL(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort())));
    closed.close();
    const auto error = awaitFailure(Auth::signIn(QStringLiteral("a@zib.test"), QStringLiteral("pw")));
    QVERIFY(failureAs<http::TransportError>(error));
    QVERIFY(!failureAs<ZibError>(error));
}

void TestAuth::sendCodeTakesAny2xx()
{
    m_server->script("POST", QStringLiteral("/auth/v1/otp"),
                     {ScriptedReply::text(204, ""), ScriptedReply::text(200, "not json")});
    await(Auth::sendCode(QStringLiteral("a@zib.test")));
    await(Auth::sendCode(QStringLiteral("a@zib.test")));
    QCOMPARE(m_server->requests().size(), 2);
}

void TestAuth::signOutWithoutNetwork()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    Config::overrideSupabaseURL(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort())));
    closed.close();
    QVERIFY(!awaitFailure(Auth::signOut(someone)));
    Config::overrideSupabaseURL(m_server->url());
    m_server->script("POST", QStringLiteral("/auth/v1/logout"), {ScriptedReply::text(500, "down")});
    QVERIFY(!awaitFailure(Auth::signOut(someone)));
}

void TestAuth::hostedBackEndGetsTwentySeconds()
{
    // Every call to the hosted back end (sign-in, renewal, the access check) is built here.
    using namespace std::chrono_literals;
    QCOMPARE(Auth::request(QStringLiteral("/rest/v1/account_members")).timeout, 20000ms);
}

QTEST_GUILESS_MAIN(TestAuth)
#include "test_auth.moc"
