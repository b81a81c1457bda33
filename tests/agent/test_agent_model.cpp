// The agent page's model: its service call under the session with one
// renewal on a 401, and starting, answering and stopping runs.

#include "AgentWorld.h"
#include "agent/ScreenAgentModel.h"
#include "support/Await.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(QList<ScriptedReply>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

ScriptedReply step(const char *json)
{
    return ScriptedReply::json(200, j(json));
}

} // namespace

class TestAgentModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<AgentWorld> m_world;
    std::unique_ptr<ScreenAgentModel> m_model;

    QList<RecordedRequest> steps() const { return m_world->steps(); }
    ScreenRun::Status status() const { return m_model->run().value().status; }

private Q_SLOTS:
    void init()
    {
        m_world = std::make_unique<AgentWorld>();
        m_model = std::make_unique<ScreenAgentModel>();
        m_model->session = giving(u"token-1"_s);
        m_model->accountId = [] { return u"acct-9"_s; };
    }

    void cleanup()
    {
        m_model.reset();
        m_world.reset();
    }

    void post_data()
    {
        QTest::addColumn<QList<ScriptedReply>>("replies");
        QTest::addColumn<std::optional<QString>>("renewed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("tokens");

        const auto first = ScriptedReply::json(401, QByteArray(R"({"n":1})"));
        const std::optional<QString> none;
        QTest::newRow("200") << QList{ScriptedReply::json(200, QByteArray(R"({"ok":true})"))} << none << 200
                             << QByteArray(R"({"ok":true})") << QStringList{u"token-1"_s};
        QTest::newRow("401, renewed, 200")
            << QList{first, ScriptedReply::json(200, QByteArray(R"({"n":2})"))} << std::optional<QString>(u"token-2"_s)
            << 200 << QByteArray(R"({"n":2})") << QStringList{u"token-1"_s, u"token-2"_s};
        QTest::newRow("401, renewal keeps the token") << QList{first} << std::optional<QString>(u"token-1"_s) << 401
                                                      << QByteArray(R"({"n":1})") << QStringList{u"token-1"_s};
        QTest::newRow("401, no renewal") << QList{first} << none << 401 << QByteArray(R"({"n":1})")
                                         << QStringList{u"token-1"_s};
        QTest::newRow("401 twice: the second as it came")
            << QList{first, ScriptedReply::json(401, QByteArray(R"({"n":2})"))} << std::optional<QString>(u"token-2"_s)
            << 401 << QByteArray(R"({"n":2})") << QStringList{u"token-1"_s, u"token-2"_s};
        // No replies: nothing listens at the service's address.
        QTest::newRow("no connection") << QList<ScriptedReply>() << none << 0 << ScreenAgentModel::offlineBody
                                       << QStringList();
    }

    void post()
    {
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(std::optional<QString>, renewed);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, tokens);
        if (replies.isEmpty()) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const QString address = u"http://127.0.0.1:%1"_s.arg(closed.serverPort());
            closed.close();
            m_world->defaults.setText(QLatin1String(Config::siteOverrideKey), address);
        }
        m_world->server->script("POST", u"/api/agent/crm"_s, replies);
        m_model->renew = giving(renewed);

        const auto answer = await(m_model->post(u"crm"_s, QByteArray(R"({"kind":"crm_find"})")));

        QCOMPARE(answer.first, status);
        QCOMPARE(answer.second, body);
        const QList<RecordedRequest> sent = m_world->server->requests();
        QStringList seen;
        for (const RecordedRequest &r : sent) {
            seen << QString::fromUtf8(r.header("Authorization").value_or(QByteArray())).remove(u"Bearer "_s);
            QCOMPARE(r.path, u"/api/agent/crm"_s);
            QCOMPARE(r.body, QByteArray(R"({"kind":"crm_find"})"));
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(r.header("X-Zib-Account"), QByteArray("acct-9"));
            QCOMPARE(r.header("X-Client-Info"), "ZibForMac/" + Config::appVersion().toUtf8());
            QCOMPARE(r.header("apikey"), std::nullopt);
        }
        QCOMPARE(seen, tokens);
    }

    void postWithoutSessionAsksNothing()
    {
        m_model->session = giving(std::nullopt);
        const auto answer = await(m_model->post(u"step"_s, "{}"));
        QCOMPARE(answer, (ScreenAgentModel::Answer{401, QByteArray()}));
        QVERIFY(m_world->server->requests().isEmpty());
    }

    void emptyAccountIdIsStillSent()
    {
        m_model->accountId = [] { return QString(); };
        m_world->script({step("{}")});
        await(m_model->post(u"step"_s, "{}"));
        QCOMPARE(m_world->server->requests().value(0).header("X-Zib-Account"), QByteArray(""));
    }

    void startRefusesWithANote_data()
    {
        QTest::addColumn<QString>("goal");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("note");
        QTest::newRow("one character") << u" x \n"_s << true << ScreenAgentModel::shortGoalNote;
        QTest::newRow("only white space") << u" \n\t"_s << true << ScreenAgentModel::shortGoalNote;
        QTest::newRow("not trusted") << u"ok"_s << false << ScreenAgentModel::untrustedNote;
    }

    void startRefusesWithANote()
    {
        QFETCH(QString, goal);
        QFETCH(bool, trusted);
        QFETCH(QString, note);
        m_world->desktop.trust = trusted;
        m_model->setGoal(goal);
        QSignalSpy noted(m_model.get(), &ScreenAgentModel::noteChanged);

        m_model->start();

        QCOMPARE(m_model->note(), std::optional<QString>(note));
        QCOMPARE(noted.size(), 1);
        QCOMPARE(m_model->trusted(), trusted);
        QVERIFY(!m_model->io());
        QVERIFY(!m_model->run());
        QCOMPARE(m_model->goal(), goal); // left as typed
        QVERIFY(steps().isEmpty());
    }

    void runAskedAndAnswered()
    {
        m_world->server->script("POST", u"/api/agent/step"_s,
                                {step("{'action':{'kind':'ask','question':'Which client?'}}"),
                                 step("{'action':{'kind':'done','summary':'Written.'}}")});
        m_world->desktop.trust = false;
        m_model->setGoal(u"x"_s);
        m_model->start();
        m_world->desktop.trust = true;
        QSignalSpy runs(m_model.get(), &ScreenAgentModel::runChanged);
        m_model->setGoal(u"  Write to a client\n"_s);

        m_model->start();

        QCOMPARE(m_model->note(), std::nullopt);
        QVERIFY(m_model->io());
        QVERIFY(m_model->busy());
        QTRY_COMPARE(status(), ScreenRun::Status::asking);
        QCOMPARE(m_model->property("run").toMap().value(u"pending"_s).toMap().value(u"text"_s), u"Which client?"_s);
        QCOMPARE(steps().value(0).json().value(u"goal"_s).toString(), u"Write to a client"_s);

        // A second start while the run waits changes nothing.
        const auto io = m_model->io();
        m_model->setGoal(u"Something else"_s);
        m_model->start();
        QCOMPARE(m_model->io(), io);
        QCOMPARE(steps().size(), 1);

        m_model->setAnswer(u" Ana\n"_s);
        m_model->sendAnswer();
        QCOMPARE(m_model->answer(), QString());
        QTRY_COMPARE(status(), ScreenRun::Status::done);
        QVERIFY(!m_model->busy());
        QCOMPARE(m_model->run()->summary, u"Written."_s);
        QCOMPARE(steps().value(1).json().value(u"history"_s).toArray().first().toObject().value(u"result"_s),
                 u"The seller answered: Ana"_s);
        QVERIFY(runs.size() >= 3); // started, asking, done
    }

    void stopEndsAWaitingRun()
    {
        m_world->script({step("{'action':{'kind':'ask','question':'Which?'}}")});
        m_model->setGoal(u"Write to a client"_s);
        m_model->start();
        QTRY_COMPARE(status(), ScreenRun::Status::asking);

        m_model->stop();

        QCOMPARE(status(), ScreenRun::Status::stopped);
        QCOMPARE(m_model->run()->summary, u"Stopped. Nothing else will run."_s);
        QCOMPARE(steps().size(), 1);
        // The next run starts with a new io that is not stopped.
        m_model->start();
        QVERIFY(!m_model->io()->stopped());
    }

    // The page going away mid-call ends the run, so it frees what it holds.
    void destroyedModelEndsTheRunInFlight()
    {
        m_world->script({ScriptedReply::stall(200, "{")});
        m_model->setGoal(u"Write to a client"_s);
        m_model->start();
        QTRY_COMPARE(steps().size(), 1);
        const std::weak_ptr<MacScreenIO> io = m_model->io();

        m_model.reset();

        QVERIFY(io.expired());
    }

    void answerWithoutARunOnlyClears()
    {
        m_model->setAnswer(u"yes"_s);
        m_model->sendAnswer();
        QCOMPARE(m_model->answer(), QString());
        QVERIFY(!m_model->run());
    }
};

QTEST_GUILESS_MAIN(TestAgentModel)
#include "test_agent_model.moc"
