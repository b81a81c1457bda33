// The real relay loop against the scripted relay service, a fixture chat.db
// and the Messages stand-in: queued texts are claimed, sent into the
// database, reported and later confirmed delivered, also when the service
// answers with errors and time-outs along the way.

#include "account/Config.h"
#include "messages/MessagesDB.h"
#include "messages/RelayAPI.h"
#include "messages/RelayLoop.h"
#include "messages/Sqlite.h"
#include "platform/Defaults.h"
#include "platform/Host.h"
#include "platform/PowerAssertion.h"
#include "sending_support.h"
#include "support/ChatDbFixture.h"
#include "support/PlatformFakes.h"
#include "support/TestRelayService.h"

#include "support/Await.h"
#include <QJsonArray>
#include <QProcess>
#include <QSemaphore>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Fault = TestRelayService::Fault;
using Call = TestRelayService::Call;

namespace {

const QString kChat = u"iMessage;-;+15552010009"_s;
const LineInfo kLine{u"+15550001111"_s, u"line-token"_s, u"acct-1"_s, u"user-1"_s};
const QString kOtherHandle = u"ana@zib.test"_s; // another handle of the same account

struct SentRow
{
    QString guid;
    QString text;
    QString chat;
};

QList<SentRow> sentRows(const QString &path)
{
    QList<SentRow> rows;
    sqlite::Connection db = sqlite::Connection::openReadOnly(path);
    sqlite::Statement st = db.prepare("SELECT m.guid, m.text, c.guid FROM message m "
                                      "JOIN chat_message_join j ON j.message_id = m.ROWID "
                                      "JOIN chat c ON c.ROWID = j.chat_id WHERE m.is_from_me = 1 ORDER BY m.ROWID");
    while (st.step() == 100)
        rows << SentRow{st.text(0), st.text(1), st.text(2)};
    return rows;
}

} // namespace

class TestRelayEndToEnd : public QObject
{
    Q_OBJECT

    MemoryDefaults m_defaults;
    FakeHost m_host;
    RecordingPowerAssertion m_power;
    std::unique_ptr<StandinSetup> m_setup;
    std::unique_ptr<ChatDbFixture> m_db;
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<TestRelayService> m_service;
    std::unique_ptr<RelayLoop> m_loop;
    std::unique_ptr<RelayLoop> m_stoppedLoop; // held inside a send until the test lets it go
    QSemaphore m_stopped;
    QList<RelayStatus> m_reported;

    // Two texts: one to a number with no chat yet, one into an existing chat.
    void enqueueTwo()
    {
        TestRelayService::Send first;
        first.recipient = u"+15552010010"_s;
        first.parts = {u"Are we still on for Friday?"_s};
        m_service->enqueue(first);
        TestRelayService::Send second;
        second.chatGuid = kChat;
        second.recipient = u"+15552010009"_s;
        second.parts = {u"Thanks!"_s, u"See you then"_s};
        m_service->enqueue(second);
    }

    // Guids of the texts this Mac sent that the replay relayed as messages, in order.
    QStringList relayedSent() const
    {
        QStringList relayed;
        for (const QJsonValue &e : m_service->events()) {
            if (e[u"type"_s].toString() == u"message"_s && e[u"is_from_me"_s].toBool())
                relayed << e[u"guid"_s].toString();
        }
        return relayed;
    }

    bool allSettled() const
    {
        for (const auto &send : m_service->sends()) {
            if (send.state != u"sent_unverified"_s)
                return false;
        }
        return true;
    }

    // A loop that stops for good once Messages has sent, before the outcome
    // reaches it, stands for Zib quitting or crashing in the middle of a send.
    std::unique_ptr<RelayLoop> loopFor(const LineInfo &line, bool stopsWhileSending = false)
    {
        RelayLoop::Environment env = RelayLoop::Environment::standard();
        env.clock = m_clock.get();
        if (stopsWhileSending) {
            env.send = [this](const ClaimedSend &send) {
                const Sender::Delivery delivery = Sender::send(send);
                m_stopped.acquire();
                return delivery;
            };
        }
        return std::make_unique<RelayLoop>(
            line, [this](const RelayStatus &s) { m_reported << s; }, [](const QString &) {}, env);
    }

    void stopLoop()
    {
        m_loop->finish();
        QVERIFY(spinUntil([&] { return !m_loop->alive(); }, 30s));
    }

private Q_SLOTS:
    void initTestCase()
    {
        Defaults::setStandard(&m_defaults);
        Host::setStandard(&m_host);
        PowerAssertion::setStandard(&m_power);
    }
    void cleanupTestCase()
    {
        PowerAssertion::setStandard(nullptr);
        Host::setStandard(nullptr);
        Defaults::setStandard(nullptr);
    }
    void init()
    {
        m_setup = std::make_unique<StandinSetup>();
        m_setup->settings({});
        RelayLoop::forget(kLine);
        RelayLoop::forget({kOtherHandle, {}, kLine.accountId, {}});
        m_defaults.remove(u"relaySent"_s); // what went out outlives every line
        m_db = std::make_unique<ChatDbFixture>(m_setup->databasePath(), ChatDbFixture::Shape::Full);
        m_db->addChat({kChat, u"+15552010009"_s}, {m_db->addHandle(u"+15552010009"_s)});
        MessagesDB::setPathOverride(m_setup->databasePath());
        // Virtual time starts at the real moment: the stand-in dates its rows with real time.
        m_clock = std::make_unique<VirtualClock>(QDateTime::currentDateTimeUtc());
        m_server = std::make_unique<TestServer>();
        m_service = std::make_unique<TestRelayService>(*m_server, *m_clock);
        m_defaults.setText(QLatin1String(Config::siteOverrideKey), m_server->url().toString());
        m_reported.clear();
        m_loop = loopFor(kLine);
    }
    void cleanup()
    {
        // A loop held inside a send goes on and ends before the clock and the service it uses go.
        m_stopped.release();
        for (RelayLoop *loop : {m_loop.get(), m_stoppedLoop.get()}) {
            if (loop && loop->alive()) {
                loop->finish();
                QVERIFY(spinUntil([&] { return !loop->alive(); }, 30s));
            }
        }
        m_stoppedLoop.reset();
        m_stopped.tryAcquire(m_stopped.available());
        RelayAPI::setTimeoutForTests(0ms);
        m_loop.reset();
        m_service.reset();
        m_server.reset();
        m_clock.reset();
        MessagesDB::setPathOverride(std::nullopt);
        m_db.reset();
        m_setup.reset();
    }

    void sendsReportsAndConfirms()
    {
        enqueueTwo();
        m_loop->start();
        QVERIFY(spinUntil([&] { return allSettled(); }, 30s));

        const QList<SentRow> rows = sentRows(m_setup->databasePath());
        QCOMPARE(rows.size(), 3);
        const auto &sends = m_service->sends();
        QCOMPARE(sends[0].providerIds, QStringList{rows[0].guid});
        QCOMPARE(rows[0].text, u"Are we still on for Friday?"_s);
        QCOMPARE(sends[0].reportedChatGuid, std::optional(rows[0].chat)); // the chat Messages made
        QCOMPARE(sends[1].providerIds, (QStringList{rows[1].guid, rows[2].guid}));
        QCOMPARE(rows[2].text, u"See you then"_s);
        QCOMPARE(sends[1].reportedChatGuid, std::nullopt); // landed in the claimed chat
        QCOMPARE(sends[1].error, std::nullopt);

        // The next cycle relays the sent rows as messages, each once.
        QVERIFY(spinUntil([&] { return relayedSent().size() == 3; }, 30s));
        QCOMPARE(relayedSent(), (QStringList{rows[0].guid, rows[1].guid, rows[2].guid}));

        // Messages marks the texts delivered; a later cycle reports the receipts.
        QCOMPARE(QProcess::execute(StandinSetup::tool(), {u"--deliver"_s}), 0);
        QVERIFY(spinUntil([&] { return sends[0].delivered.size() == 1 && sends[1].delivered.size() == 2; }, 30s));
        stopLoop();
        QCOMPARE(m_reported.last().sentToday, 2);
        QCOMPARE(m_power.active(), 0);
    }

    void faultsNeitherRepeatNorLose()
    {
        RelayAPI::setTimeoutForTests(100ms);
        m_service->fail(Call::heartbeat, {Fault::http(502), Fault::timeout()});
        m_service->fail(Call::claim, {Fault::http(503), Fault::timeout(true), Fault::http(500)});
        m_service->fail(Call::report, {Fault::http(500), Fault::timeout(true), Fault::drop(), Fault::http(503)});
        m_service->fail(Call::ingest, {Fault::http(500), Fault::drop(), Fault::http(504)});
        enqueueTwo();
        m_loop->start();
        // Settled, and the loop has come through its troubles.
        QVERIFY(spinUntil([&] { return allSettled() && !m_reported.isEmpty() && !m_reported.last().problem; }, 30s));
        stopLoop();

        // Each text went out exactly once, and each send was settled with its own rows.
        const QList<SentRow> rows = sentRows(m_setup->databasePath());
        QStringList texts;
        for (const SentRow &r : rows)
            texts << r.text;
        QCOMPARE(texts.size(), 3);
        QCOMPARE(QSet<QString>(texts.begin(), texts.end()),
                 (QSet<QString>{u"Are we still on for Friday?"_s, u"Thanks!"_s, u"See you then"_s}));
        QStringList ids = m_service->sends()[0].providerIds + m_service->sends()[1].providerIds;
        QCOMPARE(ids.size(), 3);
        for (const SentRow &r : rows)
            QVERIFY(ids.contains(r.guid));
        // The claim whose answer was lost was handed out again once its lease ran out.
        QVERIFY(m_service->sends()[0].claims + m_service->sends()[1].claims >= 3);
    }

    // A network blip after a send: its report fails four times, the lease runs
    // out and the service hands the send out again. Messages gets the text
    // once, whatever the service answers to the reports, and the outcome
    // reaches the service once it can be told: also when the Mac was unlinked
    // and linked again meanwhile, when the service retired the line during the
    // retries and the same or another handle of the account was linked, and
    // when Zib stopped while Messages was sending.
    void lostReportNeverSendsTwice_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("claims");         // of the send, in all
        QTest::addColumn<QString>("takenUnder"); // the lease of the report the service took
        QTest::addColumn<QString>("state");      // the outcome the service took
        const QString sent = u"sent_unverified"_s;
        QTest::newRow("one link") << QString() << 2 << u"lease-2"_s << sent;
        QTest::newRow("unlinked and linked again meanwhile") << u"unlinked"_s << 2 << u"lease-2"_s << sent;
        // The new line reports the kept outcome before it claims anything.
        QTest::newRow("retired, and the same handle linked again") << u"retired"_s << 1 << u"lease-1"_s << sent;
        QTest::newRow("retired, then another handle of the same account")
            << u"another handle"_s << 1 << u"lease-1"_s << sent;
        // The kept outcome's report is refused with 409 "lease lost"; the claim
        // that hands the send back is answered with it.
        QTest::newRow("409 after a lost claim answer") << u"claim lost"_s << 3 << u"lease-3"_s << sent;
        QTest::newRow("409 after a late report") << u"late report"_s << 2 << u"lease-2"_s << sent;
        QTest::newRow("restart between the send and the report")
            << u"restart"_s << 2 << u"lease-2"_s << u"delivery_unknown"_s;
    }

    void lostReportNeverSendsTwice()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, claims);
        QFETCH(QString, takenUnder);
        QFETCH(QString, state);
        const bool retired = meanwhile == u"retired"_s || meanwhile == u"another handle"_s;
        const bool restart = meanwhile == u"restart"_s;
        m_service->setLeaseLength(40); // runs out during the report's 26 s of retries and the wait after
        m_service->setRefuseLateReports(meanwhile == u"late report"_s || restart);
        // Four failed attempts, then the next cycle's late report fails too,
        // before the claim. When the line is retired, the first retry meets the 401.
        const int failedReports = retired ? 1 : meanwhile == u"late report"_s ? 4 : restart ? 0 : 5;
        m_service->fail(Call::report, QList<Fault>(failedReports, Fault::http(503)));
        if (meanwhile == u"claim lost"_s)
            RelayAPI::setTimeoutForTests(100ms);
        TestRelayService::Send send;
        send.chatGuid = kChat;
        send.recipient = u"+15552010009"_s;
        send.parts = {u"See you at noon"_s};
        const QString id = m_service->enqueue(send);
        int reportsTried = 0;
        int claimsTried = 0;
        QObject watching; // the watch below ends with this test, before a stopped loop goes on
        connect(m_server.get(), &TestServer::requestReceived, &watching, [&](const RecordedRequest &r) {
            if (r.path == TestRelayService::path(Call::claim) && ++claimsTried == 2 && meanwhile == u"claim lost"_s)
                m_service->fail(Call::claim, {Fault::timeout(true)}); // the service moves the lease; no answer comes
            if (r.path != TestRelayService::path(Call::report))
                return;
            ++reportsTried;
            if (retired && reportsTried == 1)
                m_service->retireLine(); // sending turned off elsewhere
            else if (meanwhile == u"unlinked"_s && reportsTried == 4)
                m_loop->finish(); // the user turns sending off meanwhile
        });
        if (restart)
            m_loop = loopFor(kLine, true);
        m_loop->start();
        if (restart) {
            // Messages sent the text, and Zib stopped before it heard so.
            QVERIFY(spinUntil([&] { return sentRows(m_setup->databasePath()).size() == 1; }, 30s));
            m_stoppedLoop = std::move(m_loop);
            m_clock->advance(60s);
            m_loop = loopFor(kLine);
            m_loop->start();
        } else if (!meanwhile.isEmpty() && meanwhile != u"claim lost"_s && meanwhile != u"late report"_s) {
            QVERIFY(spinUntil([&] { return !m_loop->alive(); }, 30s));
            if (!retired)
                RelayLoop::forget(kLine); // unlinked
            LineInfo again{kLine.handle, u"line-token-2"_s, kLine.accountId, kLine.userId};
            if (meanwhile == u"another handle"_s)
                again.handle = kOtherHandle;
            m_service->relink(again.token);
            m_clock->advance(60s); // the lease runs out before the new link's first cycle
            m_loop = loopFor(again);
            m_loop->start();
        }
        QVERIFY(spinUntil([&] { return m_service->find(id)->state == state; }, 30s));
        stopLoop();

        const QList<SentRow> rows = sentRows(m_setup->databasePath());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].text, u"See you at noon"_s);
        QCOMPARE(m_service->find(id)->claims, claims);
        QCOMPARE(m_service->reports().size(), 1);
        QCOMPARE(m_service->reports().first()[u"leaseToken"_s].toString(), takenUnder);
        QCOMPARE(m_service->find(id)->providerIds, restart ? QStringList() : QStringList{rows[0].guid});
        QCOMPARE(m_reported.last().sentToday, 1);
    }
};

QTEST_GUILESS_MAIN(TestRelayEndToEnd)
#include "relay_end_to_end.moc"
