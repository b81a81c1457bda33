#include "account/Config.h"
#include "base/Failure.h"
#include "messages/Line.h"
#include "platform/Defaults.h"
#include "platform/Host.h"
#include "platform/SecretStore.h"
#include "support/Await.h"
#include "support/PlatformFakes.h"
#include "support/TestServer.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

Q_DECLARE_METATYPE(ScriptedReply)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<LineInfo>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

const Session someone{QStringLiteral("access-1"), QStringLiteral("refresh-1"),
                      QDateTime::fromSecsSinceEpoch(1900000000, Qt::UTC), QStringLiteral("user-7"), QString()};

const QString linePath = QStringLiteral("/api/mac/line");

LineInfo sampleLine()
{
    return {QStringLiteral("+1 555 201 0009"), QStringLiteral("line-tok"), QStringLiteral("acc-1"),
            QStringLiteral("user-7")};
}

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

    TestServer *m_server = nullptr;
    MemoryDefaults *m_defaults = nullptr;
    MemorySecretStore *m_secrets = nullptr;
    FakeHost *m_host = nullptr;

    std::optional<QByteArray> storedLine()
    {
        return m_secrets->load(Config::bundleIdentifier(), QStringLiteral("line"));
    }

private Q_SLOTS:
    void init()
    {
        m_server = new TestServer;
        m_defaults = new MemoryDefaults;
        m_secrets = new MemorySecretStore;
        m_host = new FakeHost;
        m_defaults->setText(QLatin1String(Config::siteOverrideKey), m_server->url().toString());
        Defaults::setStandard(m_defaults);
        SecretStore::setStandard(m_secrets);
        Host::setStandard(m_host);
    }

    void cleanup()
    {
        Defaults::setStandard(nullptr);
        SecretStore::setStandard(nullptr);
        Host::setStandard(nullptr);
        delete m_server;
        delete m_defaults;
        delete m_secrets;
        delete m_host;
    }

    void storedForm_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<std::optional<LineInfo>>("expected");

        QTest::newRow("all four keys, extra ignored")
            << QByteArray(
                   R"({"handle":"+1 555 201 0009","token":"line-tok","accountId":"acc-1","userId":"user-7","x":1})")
            << std::optional<LineInfo>(sampleLine());
        QTest::newRow("userId missing") << QByteArray(R"({"handle":"h","token":"t","accountId":"a"})")
                                        << std::optional<LineInfo>();
        QTest::newRow("token not text") << QByteArray(R"({"handle":"h","token":5,"accountId":"a","userId":"u"})")
                                        << std::optional<LineInfo>();
        QTest::newRow("not JSON") << QByteArray("line-tok") << std::optional<LineInfo>();
    }

    void storedForm()
    {
        QFETCH(QByteArray, stored);
        QFETCH(std::optional<LineInfo>, expected);
        m_secrets->save(Config::bundleIdentifier(), QStringLiteral("line"), stored);
        QCOMPARE(Line::load(), expected);
        // A link that does not decode stays where it is.
        QCOMPARE(storedLine(), std::optional<QByteArray>(stored));
    }

    void storedFormRoundTrips()
    {
        const QJsonObject object = sampleLine().toJson();
        QCOMPARE(object.keys(), (QStringList{"accountId", "handle", "token", "userId"}));
        QCOMPARE(LineInfo::fromJson(object), std::optional<LineInfo>(sampleLine()));
        QCOMPARE(Line::load(), std::nullopt);
    }

    void connectSendsBody_data()
    {
        QTest::addColumn<std::optional<QString>>("computerName");
        QTest::addColumn<QString>("deviceName");

        QTest::newRow("named") << std::optional<QString>(QStringLiteral("Dana's Mac")) << QStringLiteral("Dana's Mac");
        QTest::newRow("no name") << std::optional<QString>() << QStringLiteral("Mac");
        QTest::newRow("blank name") << std::optional<QString>(QStringLiteral(" ")) << QStringLiteral("Mac");
    }

    void connectSendsBody()
    {
        QFETCH(std::optional<QString>, computerName);
        QFETCH(QString, deviceName);
        m_host->setComputerName(computerName);
        m_host->setUserName(QStringLiteral("dana"));
        m_server->script("POST", linePath, {ScriptedReply::json(200, QByteArray(R"({"token":"line-tok"})"))});

        await(Line::connect(QStringLiteral("dana@example.com"), QStringLiteral("acc-1"), someone));

        const auto requests = m_server->requests("POST", linePath);
        QCOMPARE(requests.size(), 1);
        const RecordedRequest &req = requests.first();
        QCOMPARE(req.header("Authorization"), std::optional<QByteArray>("Bearer access-1"));
        QCOMPARE(req.header("Content-Type"), std::optional<QByteArray>("application/json"));
        const QJsonObject expected{{"account_id", "acc-1"},        {"device_id", Device::id()},
                                   {"device_name", deviceName},    {"macos_username", "dana"},
                                   {"handle", "dana@example.com"}, {"consent", true}};
        QCOMPARE(req.json(), expected);
    }

    void connectReplies_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("handle");  // of the link made; empty when it fails
        QTest::addColumn<QString>("message"); // of the failure
        QTest::addColumn<int>("status");

        const QString generic = QStringLiteral("Zib couldn't connect this Mac just now (%1). Try again in a minute.");
        QTest::newRow("token, no handle: handle passed in")
            << ScriptedReply::json(200, QByteArray(R"({"token":"line-tok","other":[1]})")) << "+1 555 201 0009"
            << QString() << 0;
        QTest::newRow("token and handle: service's handle")
            << ScriptedReply::json(201, QByteArray(R"({"token":"line-tok","handle":"+15552010009"})")) << "+15552010009"
            << QString() << 0;
        QTest::newRow("token and error on 200: links")
            << ScriptedReply::json(200, QByteArray(R"({"token":"line-tok","error":"odd"})")) << "+1 555 201 0009"
            << QString() << 0;
        QTest::newRow("error, no token on 200")
            << ScriptedReply::json(200, QByteArray(R"({"error":"That number is linked to another Mac."})")) << QString()
            << "That number is linked to another Mac." << 200;
        QTest::newRow("200 without token or error")
            << ScriptedReply::json(200, QByteArray("{}")) << QString() << generic.arg(200) << 200;
        QTest::newRow("token of the wrong kind")
            << ScriptedReply::json(200, QByteArray(R"({"token":7})")) << QString() << generic.arg(200) << 200;
        QTest::newRow("403 not JSON") << ScriptedReply::text(403, "Forbidden") << QString() << generic.arg(403) << 403;
        QTest::newRow("409 with error and token")
            << ScriptedReply::json(409, QByteArray(R"({"token":"t","error":"Already linked."})")) << QString()
            << "Already linked." << 409;
        // A sentence no one could read is none: the standard one stands in.
        QTest::newRow("a million-letter word")
            << ScriptedReply::json(409, "{\"error\":\"" + QByteArray((1 << 20) - 64, 'w') + "\"}") << QString()
            << generic.arg(409) << 409;
        QTest::newRow("an empty error") << ScriptedReply::json(409, QByteArray(R"({"error":""})")) << QString()
                                        << generic.arg(409) << 409;
        QTest::newRow("only zero-width joiners")
            << ScriptedReply::json(409, QByteArray(R"({"error":"\u200d\u200d\u200d"})")) << QString()
            << generic.arg(409) << 409;
        QTest::newRow("a wall of line feeds")
            << ScriptedReply::json(409, QByteArray(R"({"error":"Taken.\n\n\n\n\nAsk your owner."})")) << QString()
            << "Taken.\nAsk your owner." << 409;
        QTest::newRow("500 empty") << ScriptedReply::text(500, "") << QString() << generic.arg(500) << 500;
        QTest::newRow("connection dropped")
            << ScriptedReply::drop() << QString() << "Zib couldn't reach the internet. Check your connection." << 0;
    }

    void connectReplies()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, handle);
        QFETCH(QString, message);
        QFETCH(int, status);
        m_server->script("POST", linePath, {reply});

        auto outcome =
            awaitdetail::run(Line::connect(QStringLiteral("+1 555 201 0009"), QStringLiteral("acc-1"), someone));

        if (handle.isEmpty()) {
            const auto *error = failureAs<ZibError>(outcome.error);
            QVERIFY(error);
            QCOMPARE(error->message, message);
            QCOMPARE(error->status, status);
            QCOMPARE(error->code, std::nullopt);
            QCOMPARE(storedLine(), std::nullopt);
            return;
        }
        QVERIFY(!outcome.error);
        const LineInfo expected{handle, QStringLiteral("line-tok"), QStringLiteral("acc-1"), QStringLiteral("user-7")};
        QCOMPARE(*outcome.value, expected);
        QCOMPARE(Line::load(), std::optional<LineInfo>(expected));
    }

    void retryPendingDisconnect_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("stillPending");

        QTest::newRow("200") << ScriptedReply::json(200, QByteArray("{}")) << false;
        QTest::newRow("204") << ScriptedReply::text(204, "") << false;
        QTest::newRow("401") << ScriptedReply::json(401, QByteArray(R"({"error":"expired"})")) << false;
        QTest::newRow("404") << ScriptedReply::text(404, "") << true;
        QTest::newRow("500") << ScriptedReply::text(500, "") << true;
        QTest::newRow("dropped") << ScriptedReply::drop() << true;
    }

    void retryPendingDisconnect()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, stillPending);
        m_defaults->setBoolean(QStringLiteral("lineUnlinkPending"), true);
        m_server->script("DELETE", linePath, {reply});

        await(Line::retryPendingDisconnect(someone));

        // The network layer may resend an idempotent request once over a dropped connection.
        const auto requests = m_server->requests("DELETE", linePath);
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.first().header("Authorization"), std::optional<QByteArray>("Bearer access-1"));
        QCOMPARE(requests.first().header("Content-Type"), std::optional<QByteArray>("application/json"));
        QCOMPARE(requests.first().json(), (QJsonObject{{"device_id", Device::id()}}));
        QCOMPARE(m_defaults->contains(QStringLiteral("lineUnlinkPending")), stillPending);
    }

    void retryPendingDisconnectSkips_data()
    {
        QTest::addColumn<std::optional<bool>>("flag");
        QTest::addColumn<bool>("withSession");

        QTest::newRow("flag set, no session") << std::optional<bool>(true) << false;
        QTest::newRow("flag false") << std::optional<bool>(false) << true;
        QTest::newRow("no flag") << std::optional<bool>() << true;
    }

    void retryPendingDisconnectSkips()
    {
        QFETCH(std::optional<bool>, flag);
        QFETCH(bool, withSession);
        if (flag)
            m_defaults->setBoolean(QStringLiteral("lineUnlinkPending"), *flag);

        await(Line::retryPendingDisconnect(withSession ? std::optional<Session>(someone) : std::nullopt));

        QCOMPARE(m_server->requests().size(), 0);
        QCOMPARE(m_defaults->boolean(QStringLiteral("lineUnlinkPending")), flag);
    }

    void deviceId_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("kept");

        QTest::newRow("none") << std::optional<QString>() << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("7 characters") << std::optional<QString>(QStringLiteral("ABCDEFG")) << false;
        QTest::newRow("8 characters") << std::optional<QString>(QStringLiteral("abcdefgh")) << true;
    }

    void deviceId()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, kept);
        if (stored)
            m_defaults->setText(QStringLiteral("deviceId"), *stored);

        const QString id = Device::id();

        if (kept) {
            QCOMPARE(id, *stored);
        } else {
            static const QRegularExpression uuid(
                QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
            QVERIFY2(uuid.match(id).hasMatch(), qPrintable(id));
        }
        QCOMPARE(m_defaults->text(QStringLiteral("deviceId")), std::optional<QString>(id));
        QCOMPARE(Device::id(), id);
    }
};

QTEST_GUILESS_MAIN(TestLink)
#include "link.moc"
