#include "messages/Upload.h"
#include "account/Config.h"
#include "account/Renewal.h"
#include "base/Http.h"
#include "messages/MessagesDB.h"
#include "platform/Defaults.h"
#include "platform/Host.h"
#include "support/Await.h"
#include "support/ChatDbFixture.h"
#include "support/PlatformFakes.h"
#include "support/TestServer.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

Q_DECLARE_METATYPE(ScriptedReply)

namespace {

const QString historyPath = QStringLiteral("/api/mac/history");

Session sessionWith(const QString &accessToken)
{
    return {accessToken, QStringLiteral("refresh"), QDateTime::fromSecsSinceEpoch(1900000000, Qt::UTC),
            QStringLiteral("user-7"), QString()};
}

MessagesScan threeSamples()
{
    MessagesScan scan{4, 30, 12, {}};
    for (int i = 0; i < 3; ++i) {
        scan.samples.push_back({QStringLiteral("text %1").arg(i),
                                QDateTime::fromSecsSinceEpoch(1740848649 - i, Qt::UTC), QStringLiteral("iMessage")});
    }
    return scan;
}

} // namespace

class TestUpload : public QObject
{
    Q_OBJECT

    TestServer *m_server = nullptr;
    MemoryDefaults *m_defaults = nullptr;
    FakeHost *m_host = nullptr;

private Q_SLOTS:
    void init()
    {
        m_server = new TestServer;
        m_defaults = new MemoryDefaults;
        m_host = new FakeHost;
        m_defaults->setText(QLatin1String(Config::siteOverrideKey), m_server->url().toString());
        Defaults::setStandard(m_defaults);
        Host::setStandard(m_host);
    }

    void cleanup()
    {
        Defaults::setStandard(nullptr);
        Host::setStandard(nullptr);
        MessagesDB::setPathOverride(std::nullopt);
        delete m_server;
        delete m_defaults;
        delete m_host;
    }

    // A scan of a real database, posted as it came: masked texts, counts, whole-second UTC dates.
    void bodyOfAScan()
    {
        QTemporaryDir dir;
        ChatDbFixture db(dir.filePath(QStringLiteral("chat.db")));
        const qint64 chat = db.addChat({QStringLiteral("iMessage;-;+15552010009")});
        db.addMessage({.text = QStringLiteral("Call +1 (555) 201-0009 or dana@example.com"),
                       .date = 762541449'987'000'000, // nanoseconds, with a fraction of a second
                       .fromMe = true,
                       .chatId = chat});
        db.addMessage(
            {.text = QStringLiteral("On my way"), .date = 700000000, .service = std::nullopt, .fromMe = true});
        db.addMessage({.text = QStringLiteral("incoming"), .date = 700000001, .fromMe = false, .chatId = chat});
        MessagesDB::setPathOverride(db.path());
        m_host->setComputerName(std::nullopt);
        m_host->setOsVersion(QStringLiteral("Version 14.5 (Build 23F79)"));
        m_server->script("POST", historyPath, {ScriptedReply::json(200, QByteArray(R"({"kept":2})"))});

        QCOMPARE(await(Upload::send(MessagesDB::scan(), QStringLiteral("acc-1"), sessionWith(QStringLiteral("tok")))),
                 2);

        const auto requests = m_server->requests("POST", historyPath);
        QCOMPARE(requests.size(), 1);
        const RecordedRequest &req = requests.first();
        QCOMPARE(req.header("Authorization"), std::optional<QByteArray>("Bearer tok"));
        QCOMPARE(req.header("Content-Type"), std::optional<QByteArray>("application/json"));
        const QJsonObject expected{
            {"account_id", "acc-1"},
            {"device",
             QJsonObject{{"name", "Mac"}, {"os", "Version 14.5 (Build 23F79)"}, {"app", Config::appVersion()}}},
            {"counts", QJsonObject{{"conversations", 1}, {"messages", 3}, {"sent", 2}}},
            {"samples",
             QJsonArray{QJsonObject{{"text", "Call [number] or [email]"},
                                    {"sent_at", "2025-03-01T17:04:09Z"},
                                    {"service", "iMessage"}},
                        QJsonObject{{"text", "On my way"}, {"sent_at", "2023-03-08T20:26:40Z"}, {"service", ""}}}},
        };
        QCOMPARE(req.json(), expected);
    }

    void sentAt_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("expected");

        QTest::newRow("whole second") << QDateTime(QDate(2025, 3, 1), QTime(17, 4, 9), Qt::UTC)
                                      << "2025-03-01T17:04:09Z";
        QTest::newRow("fraction dropped")
            << QDateTime(QDate(2025, 3, 1), QTime(17, 4, 9, 999), Qt::UTC) << "2025-03-01T17:04:09Z";
        QTest::newRow("other zone to UTC")
            << QDateTime(QDate(2025, 3, 2), QTime(1, 30, 0), QTimeZone(9 * 3600)) << "2025-03-01T16:30:00Z";
    }

    void sentAt()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, expected);
        MessagesScan scan;
        scan.samples.push_back({QStringLiteral("hello"), moment, QStringLiteral("SMS")});
        const QJsonObject body = Upload::Body::from(scan, QStringLiteral("a")).toJson();
        QCOMPARE(body[QStringLiteral("samples")][0][QStringLiteral("sent_at")].toString(), expected);
    }

    void emptyScanStillUploads()
    {
        m_server->script("POST", historyPath, {ScriptedReply::json(200, QByteArray("{}"))});

        QCOMPARE(await(Upload::send(MessagesScan{}, QStringLiteral("acc-1"), sessionWith(QStringLiteral("tok")))), 0);

        const auto requests = m_server->requests("POST", historyPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().json()[QStringLiteral("samples")], QJsonValue(QJsonArray()));
    }

    void replies_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<qint64>("kept");     // when it succeeds
        QTest::addColumn<QString>("message"); // empty when it succeeds
        QTest::addColumn<int>("status");

        const QString paused = QStringLiteral("Your Zib account is paused, so nothing was sent.");
        const QString composed = QStringLiteral("Zib couldn't take your texts just now (%1). Try again in a minute.");
        QTest::newRow("kept") << ScriptedReply::json(200, QByteArray(R"({"kept":42,"note":"x"})")) << qint64(42)
                              << QString() << 0;
        QTest::newRow("kept 0") << ScriptedReply::json(200, QByteArray(R"({"kept":0})")) << qint64(0) << QString() << 0;
        QTest::newRow("empty body: number sent") << ScriptedReply::text(200, "") << qint64(3) << QString() << 0;
        QTest::newRow("kept null") << ScriptedReply::json(201, QByteArray(R"({"kept":null})")) << qint64(3) << QString()
                                   << 0;
        QTest::newRow("kept not a number")
            << ScriptedReply::json(200, QByteArray(R"({"kept":"many"})")) << qint64(3) << QString() << 0;
        QTest::newRow("402") << ScriptedReply::json(402, QByteArray(R"({"error":"pay"})")) << qint64(0) << paused << 0;
        QTest::newRow("403") << ScriptedReply::text(403, "") << qint64(0) << paused << 0;
        QTest::newRow("404") << ScriptedReply::text(404, "") << qint64(0)
                             << QStringLiteral("Zib isn't ready to take your texts yet. Nothing was sent.") << 0;
        QTest::newRow("401") << ScriptedReply::json(401, QByteArray(R"({"error":"expired"})")) << qint64(0)
                             << QStringLiteral("Your sign in ran out. Sign in again.") << 401;
        QTest::newRow("500") << ScriptedReply::json(500, QByteArray(R"({"kept":3})")) << qint64(0) << composed.arg(500)
                             << 0;
        QTest::newRow("418") << ScriptedReply::text(418, "") << qint64(0) << composed.arg(418) << 0;
    }

    void replies()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(qint64, kept);
        QFETCH(QString, message);
        QFETCH(int, status);
        m_server->script("POST", historyPath, {reply});

        auto outcome =
            awaitdetail::run(Upload::send(threeSamples(), QStringLiteral("acc-1"), sessionWith(QStringLiteral("tok"))));

        if (message.isEmpty()) {
            QVERIFY(!outcome.error);
            QCOMPARE(*outcome.value, kept);
            return;
        }
        const auto *error = failureAs<ZibError>(outcome.error);
        QVERIFY(error);
        QCOMPARE(error->message, message);
        QCOMPARE(error->status, status);
        QCOMPARE(error->code, std::nullopt);
    }

    void transportFailurePassesThrough()
    {
        m_server->script("POST", historyPath, {ScriptedReply::drop()});

        const auto error =
            awaitFailure(Upload::send(threeSamples(), QStringLiteral("acc-1"), sessionWith(QStringLiteral("tok"))));

        QVERIFY(failureAs<http::TransportError>(error));
    }

    // A 401 renews once and sends the same samples again under the new token.
    void renewsOnceUnderTheWrapper()
    {
        m_server->script(
            "POST", historyPath,
            {ScriptedReply::json(401, QByteArray("{}")), ScriptedReply::json(200, QByteArray(R"({"kept":3})"))});
        const MessagesScan scan = threeSamples();
        int renewals = 0;
        SessionProvider current = []() -> QCoro::Task<std::optional<Session>> {
            co_return sessionWith(QStringLiteral("old"));
        };
        SessionProvider renew = [&renewals]() -> QCoro::Task<std::optional<Session>> {
            ++renewals;
            co_return sessionWith(QStringLiteral("new"));
        };

        const qint64 kept = await(withRenewal<qint64>(
            current, renew, [scan](Session session) { return Upload::send(scan, QStringLiteral("acc-1"), session); }));

        QCOMPARE(kept, 3);
        QCOMPARE(renewals, 1);
        const auto requests = m_server->requests("POST", historyPath);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].header("Authorization"), std::optional<QByteArray>("Bearer old"));
        QCOMPARE(requests[1].header("Authorization"), std::optional<QByteArray>("Bearer new"));
        QCOMPARE(requests[1].body, requests[0].body);
        QCOMPARE(requests[1].json()[QStringLiteral("samples")].toArray().size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestUpload)
#include "upload.moc"
