#include "account/Renewal.h"
#include "base/Http.h"
#include "support/Await.h"

#include <QTest>

namespace {

Session session(const QString &token)
{
    return {token, QStringLiteral("r"), QDateTime::fromSecsSinceEpoch(2000000000, Qt::UTC), QStringLiteral("u"),
            QStringLiteral("a@b.test")};
}

// The request's scripted outcomes, one per run: "ok", "401", "401code", "403", "transport".
struct Script
{
    QStringList outcomes;
    QStringList tokensSeen;
    int renewals = 0;
};

QCoro::Task<std::optional<Session>> provide(std::optional<Session> s)
{
    co_return s;
}

QCoro::Task<QString> request(Script *script, Session s)
{
    script->tokensSeen << s.accessToken;
    const QString outcome = script->outcomes.value(script->tokensSeen.size() - 1, QStringLiteral("ok"));
    if (outcome == QLatin1String("401"))
        throw ZibError(QStringLiteral("refused"), 401);
    if (outcome == QLatin1String("401code"))
        throw ZibError(QStringLiteral("refused"), 401, QStringLiteral("stale"));
    if (outcome == QLatin1String("403"))
        throw ZibError(QStringLiteral("paused"), 403);
    if (outcome == QLatin1String("transport"))
        throw http::TransportError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused"), false);
    co_return QStringLiteral("result:") + s.accessToken;
}

} // namespace

class TestRenewal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cases_data();
    void cases();
};

void TestRenewal::cases_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QString>("renewTo"); // "" gives nothing
    QTest::addColumn<QString>("result");  // empty when it fails
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("tokensSeen");
    QTest::addColumn<int>("renewals");

    const QString ranOut = QStringLiteral("Your sign in ran out. Sign in again.");
    const QString sameToken =
        QStringLiteral("Zib couldn't reach your account just now. Check your connection and try again.");

    QTest::newRow("no session") << false << QStringList{} << "new"
                                << "" << ranOut << 401 << "" << QStringList{} << 0;
    QTest::newRow("first try works") << true << QStringList{"ok"} << "new"
                                     << "result:old"
                                     << "" << 0 << "" << QStringList{"old"} << 0;
    QTest::newRow("401 renewed and retried") << true << QStringList{"401", "ok"} << "new"
                                             << "result:new"
                                             << "" << 0 << "" << QStringList{"old", "new"} << 1;
    QTest::newRow("401, renewal gives nothing") << true << QStringList{"401code"} << ""
                                                << ""
                                                << "refused" << 401 << "stale" << QStringList{"old"} << 1;
    QTest::newRow("401, same token") << true << QStringList{"401"} << "old"
                                     << "" << sameToken << 0 << "" << QStringList{"old"} << 1;
    QTest::newRow("401 twice, one renewal") << true << QStringList{"401", "401code"} << "new"
                                            << ""
                                            << "refused" << 401 << "stale" << QStringList{"old", "new"} << 1;
    QTest::newRow("403 untouched") << true << QStringList{"403"} << "new"
                                   << ""
                                   << "paused" << 403 << "" << QStringList{"old"} << 0;
    QTest::newRow("transport untouched") << true << QStringList{"transport"} << "new"
                                         << ""
                                         << "refused" << -1 << "" << QStringList{"old"} << 0;
}

void TestRenewal::cases()
{
    QFETCH(bool, signedIn);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, renewTo);
    QFETCH(QString, result);
    QFETCH(QString, message);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QStringList, tokensSeen);
    QFETCH(int, renewals);

    Script script{outcomes, {}, 0};
    const SessionProvider current = [signedIn] {
        return provide(signedIn ? std::optional(session(QStringLiteral("old"))) : std::nullopt);
    };
    const SessionProvider renew = [&script, renewTo] {
        ++script.renewals;
        return provide(renewTo.isEmpty() ? std::nullopt : std::optional(session(renewTo)));
    };
    auto task = withRenewal<QString>(current, renew, [&script](Session s) { return request(&script, s); });
    const auto outcome = awaitdetail::run(std::move(task));
    const std::exception_ptr error = outcome.error;

    QCOMPARE(script.tokensSeen, tokensSeen);
    QCOMPARE(script.renewals, renewals);
    if (!result.isEmpty()) {
        QVERIFY2(!error, qPrintable(describe(error)));
        QCOMPARE(outcome.value, std::optional(result));
        return;
    }
    QVERIFY(error);
    QCOMPARE(describe(error), message);
    if (status < 0) {
        QVERIFY(failureAs<http::TransportError>(error));
        return;
    }
    const auto *zib = failureAs<ZibError>(error);
    QVERIFY(zib);
    QCOMPARE(zib->status, status);
    QCOMPARE(zib->code.value_or(QString()), code);
}

QTEST_GUILESS_MAIN(TestRenewal)
#include "test_renewal.moc"
