// The relay loop in virtual time, against the scripted relay service and a
// fixture chat.db; the Messages probe and the sender are played by the test.

#include "account/Config.h"
#include "messages/AppleTime.h"
#include "messages/MessagesDB.h"
#include "messages/RelayAPI.h"
#include "messages/RelayDB.h"
#include "messages/RelayLoop.h"
#include "messages/RelayOutcomes.h"
#include "platform/Defaults.h"
#include "platform/Host.h"
#include "platform/PowerAssertion.h"
#include "support/Await.h"
#include "support/ChatDbFixture.h"
#include "support/PlatformFakes.h"
#include "support/TestRelayService.h"

#include <QJsonArray>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Fault = TestRelayService::Fault;
using Call = TestRelayService::Call;

Q_DECLARE_METATYPE(Sender::Delivery)
Q_DECLARE_METATYPE(QList<TestRelayService::Fault>)
Q_DECLARE_METATYPE(TestRelayService::Call)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Permissions::ProbeResult)
Q_DECLARE_METATYPE(QList<TestRelayService::Call>)

namespace {

const QDateTime kStart(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC); // the virtual clock's first moment
const QString kChat = u"iMessage;-;+15552010009"_s;
const LineInfo kLine{u"+15550001111"_s, u"line-token"_s, u"acct-1"_s, u"user-1"_s};

const QString kNotAllowed = u"Zib isn't allowed to control Messages. Turn it on in This Mac."_s;
const QString kSignedOut = u"Messages isn't signed in on this Mac. Open Messages and sign in."_s;
const QString kUnreadable = u"Zib can't read Messages on this Mac. Check Full Disk Access in This Mac."_s;
const QString kOffline = u"Zib can't reach the internet. It keeps trying."_s;
const QString kServerTrouble = u"Zib's servers didn't take an update. It keeps trying."_s;

QString iso(const QDateTime &t)
{
    return RelayEvent::formatMoment(t);
}

Sender::Delivery delivery(const QString &state, QStringList ids, std::optional<QString> error = std::nullopt,
                          std::optional<QString> chat = kChat, bool notAllowed = false)
{
    return {{state, std::move(ids), std::move(error), notAllowed}, std::move(chat)};
}

// Guids of the events of one type the service took, in order.
QStringList eventGuids(const QJsonArray &events, const QString &type)
{
    QStringList out;
    for (const QJsonValue &e : events) {
        if (e[u"type"_s].toString() == type)
            out << e[u"guid"_s].toString();
    }
    return out;
}

} // namespace

class TestRelayLoop : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    MemoryDefaults m_defaults;
    FakeHost m_host;
    RecordingPowerAssertion m_power;
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<TestRelayService> m_service;
    std::unique_ptr<ChatDbFixture> m_db;
    qint64 m_chatId = 0;

    // The probe and the sender run on the thread pool while the loop waits for them.
    std::atomic<int> m_probes{0};
    Permissions::ProbeResult m_probeAnswer;
    Sender::Delivery m_delivery;
    QMutex m_sentMutex;
    QList<ClaimedSend> m_sent;

    QList<RelayStatus> m_reported;
    QStringList m_stopped;
    std::unique_ptr<RelayLoop> m_loop;

    void makeLoop(const LineInfo &line = kLine)
    {
        RelayLoop::Environment env;
        env.clock = m_clock.get();
        env.probe = [this] {
            ++m_probes;
            return m_probeAnswer;
        };
        env.send = [this](const ClaimedSend &send) {
            QMutexLocker lock(&m_sentMutex);
            m_sent << send;
            return m_delivery;
        };
        m_loop = std::make_unique<RelayLoop>(
            line, [this](const RelayStatus &s) { m_reported << s; }, [this](const QString &s) { m_stopped << s; },
            env);
    }

    // The same handle linked again under a new token, after the old lease ran out.
    void linkAgain()
    {
        m_clock->setNow(m_clock->now().addSecs(60));
        m_service->relink(u"line-token-2"_s);
        LineInfo again = kLine;
        again.token = u"line-token-2"_s;
        makeLoop(again);
    }

    void tick() { await(m_loop->tick()); }

    QString enqueue(TestRelayService::Send send = {})
    {
        if (send.parts.isEmpty())
            send.parts = {u"Hello"_s};
        if (send.chatGuid.isEmpty())
            send.chatGuid = kChat;
        return m_service->enqueue(send);
    }

    // Message rows in the fixture's chat, `count` of them, dated `date`; returns the last ROWID.
    qint64 addRows(int count, const QDateTime &date, const QString &prefix = u"m"_s)
    {
        m_db->exec(u"BEGIN"_s);
        qint64 last = 0;
        for (int i = 0; i < count; ++i) {
            FixtureMessage m;
            m.guid = prefix + QString::number(i);
            m.text = u"text "_s + QString::number(i);
            m.date = appleTime::nanoseconds(date);
            m.chatId = m_chatId;
            last = m_db->addMessage(m);
        }
        m_db->exec(u"COMMIT"_s);
        return last;
    }

    // A text this Mac sent at the start, guid "g1", not yet delivered.
    void addSentHello()
    {
        FixtureMessage sent;
        sent.guid = u"g1"_s;
        sent.text = u"Hello"_s;
        sent.fromMe = true;
        sent.date = appleTime::nanoseconds(kStart);
        sent.chatId = m_chatId;
        m_db->addMessage(sent);
    }

    // Whether an outcome waits to be reported.
    static bool owed()
    {
        const auto all = RelayOutcomes::records();
        return std::any_of(all.begin(), all.end(), [](const RelayOutcomes::Record &r) { return r.owed(); });
    }

    std::optional<qint64> mark() const { return RelayMark::load(kLine.accountId, kLine.handle); }
    void setMark(qint64 rowid) { RelayMark::save(kLine.accountId, kLine.handle, rowid); }

    QList<int> ingestSizes() const
    {
        QList<int> sizes;
        for (const QJsonObject &i : m_service->ingests())
            sizes << int(i[u"events"_s].toArray().size());
        return sizes;
    }

    QList<int> sleepSeconds() const
    {
        QList<int> out;
        for (auto ms : m_clock->sleeps())
            out << int(ms.count() / 1000);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Defaults::setStandard(&m_defaults);
        Host::setStandard(&m_host);
        PowerAssertion::setStandard(&m_power);
    }
    void cleanupTestCase()
    {
        PowerAssertion::setStandard(nullptr);
        Host::setStandard(nullptr);
        Defaults::setStandard(nullptr);
        MessagesDB::setPathOverride(std::nullopt);
    }
    void init()
    {
        m_clock = std::make_unique<VirtualClock>(kStart);
        m_server = std::make_unique<TestServer>();
        m_service = std::make_unique<TestRelayService>(*m_server, *m_clock);
        m_defaults.setText(QLatin1String(Config::siteOverrideKey), m_server->url().toString());
        RelayLoop::forget(kLine);
        m_defaults.remove(u"relaySent"_s); // what went out outlives every line
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u".db"_s);
        m_db = std::make_unique<ChatDbFixture>(path, ChatDbFixture::Shape::Full);
        m_chatId = m_db->addChat({kChat, u"+15552010009"_s}, {m_db->addHandle(u"+15552010009"_s)});
        MessagesDB::setPathOverride(path);
        m_probes = 0;
        m_probeAnswer = {AutomationState::allowed(), true};
        m_delivery = delivery(u"sent_unverified"_s, {u"g1"_s});
        m_sent.clear();
        m_power.reasons.clear();
        m_reported.clear();
        m_stopped.clear();
        makeLoop();
    }
    void cleanup()
    {
        m_loop.reset();
        m_service.reset();
        m_server.reset();
        m_db.reset();
        m_clock.reset();
    }

    void leaseRule_data()
    {
        QTest::addColumn<std::optional<QString>>("expiry"); // what the claim says; nothing: no key
        QTest::addColumn<QString>("state");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::newRow("29 s left") << std::optional(iso(kStart.addSecs(29))) << u"queued"_s
                                   << std::optional(u"lease too short to send"_s);
        QTest::newRow("30 s left") << std::optional(iso(kStart.addSecs(30))) << u"sent_unverified"_s
                                   << std::optional<QString>();
        QTest::newRow("no expiry") << std::optional<QString>() << u"sent_unverified"_s << std::optional<QString>();
        QTest::newRow("expiry unreadable")
            << std::optional(u"in a minute"_s) << u"sent_unverified"_s << std::optional<QString>();
    }
    void leaseRule()
    {
        QFETCH(std::optional<QString>, expiry);
        QFETCH(QString, state);
        QFETCH(std::optional<QString>, error);
        TestRelayService::Send send;
        send.leaseExpiresAtText = expiry;
        send.omitLeaseExpiry = !expiry;
        enqueue(send);
        tick();
        QCOMPARE(m_sent.size(), state == u"queued"_s ? 0 : 1);
        QCOMPARE(m_service->reports().size(), 1);
        const QJsonObject report = m_service->reports().first();
        QCOMPARE(report[u"state"_s].toString(), state);
        QCOMPARE(report[u"providerIds"_s].toArray().size(), state == u"queued"_s ? 0 : 1);
        QCOMPARE(report.contains(u"error"_s), bool(error));
        QCOMPARE(report[u"error"_s].toString(), error.value_or(QString()));
        QCOMPARE(m_service->sends().front().state, state);
        QCOMPARE(m_loop->status().sentToday, state == u"queued"_s ? 0 : 1);
    }

    void claimsPerCycle_data()
    {
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("ready"); // what the heartbeat says; -1: the count of sends
        QTest::addColumn<int>("claims");
        QTest::addColumn<int>("sends");
        QTest::newRow("ready 5 gives three claims") << 5 << -1 << 3 << 3;
        QTest::newRow("ready 0 gives none") << 2 << 0 << 0 << 0;
        QTest::newRow("an empty claim ends the claiming") << 1 << 2 << 2 << 1;
    }
    void claimsPerCycle()
    {
        QFETCH(int, queued);
        QFETCH(int, ready);
        QFETCH(int, claims);
        QFETCH(int, sends);
        for (int i = 0; i < queued; ++i)
            enqueue();
        if (ready >= 0)
            m_service->setReadyOverride(ready);
        tick();
        QCOMPARE(m_service->claims().size(), claims);
        for (const QJsonObject &claim : m_service->claims())
            QCOMPARE(claim, (QJsonObject{{u"limit"_s, 1}}));
        QCOMPARE(m_sent.size(), sends);
    }

    void sendOutcomes_data()
    {
        QTest::addColumn<Sender::Delivery>("outcome");
        QTest::addColumn<QJsonObject>("report"); // the first report, without outboxId and leaseToken
        QTest::addColumn<int>("sentToday");      // after both queued sends
        QTest::addColumn<int>("claims");
        QTest::newRow("found in the claimed chat")
            << delivery(u"sent_unverified"_s, {u"g1"_s, u"g2"_s})
            << QJsonObject{{u"state"_s, u"sent_unverified"_s}, {u"providerIds"_s, QJsonArray{u"g1"_s, u"g2"_s}}} << 2
            << 2;
        QTest::newRow("found in another chat")
            << delivery(u"sent_unverified"_s, {u"g1"_s}, std::nullopt, u"SMS;-;+15552010009"_s)
            << QJsonObject{{u"state"_s, u"sent_unverified"_s},
                           {u"providerIds"_s, QJsonArray{u"g1"_s}},
                           {u"chatGuid"_s, u"SMS;-;+15552010009"_s}}
            << 2 << 2;
        QTest::newRow("not confirmed counts as sent")
            << delivery(u"delivery_unknown"_s, {}, u"Messages: timed out"_s, std::nullopt)
            << QJsonObject{{u"state"_s, u"delivery_unknown"_s},
                           {u"providerIds"_s, QJsonArray{}},
                           {u"error"_s, u"Messages: timed out"_s}}
            << 2 << 2;
        QTest::newRow("nothing sent is not counted")
            << delivery(u"queued"_s, {}, u"not sent"_s, std::nullopt)
            << QJsonObject{{u"state"_s, u"queued"_s}, {u"providerIds"_s, QJsonArray{}}, {u"error"_s, u"not sent"_s}}
            << 0 << 2;
        QTest::newRow("Messages refused: no further claims")
            << delivery(u"queued"_s, {}, u"Zib isn't allowed to control Messages on this Mac"_s, std::nullopt, true)
            << QJsonObject{{u"state"_s, u"queued"_s},
                           {u"providerIds"_s, QJsonArray{}},
                           {u"error"_s, u"Zib isn't allowed to control Messages on this Mac"_s}}
            << 0 << 1;
    }
    void sendOutcomes()
    {
        QFETCH(Sender::Delivery, outcome);
        QFETCH(QJsonObject, report);
        QFETCH(int, sentToday);
        QFETCH(int, claims);
        m_delivery = outcome;
        enqueue();
        enqueue();
        tick();
        QCOMPARE(m_service->claims().size(), claims);
        QJsonObject first = m_service->reports().first();
        QCOMPARE(first.take(u"outboxId"_s).toString(), u"out-1"_s);
        QCOMPARE(first.take(u"leaseToken"_s).toString(), u"lease-1"_s);
        QCOMPARE(first, report);
        QCOMPARE(m_loop->status().sentToday, sentToday);
        QCOMPARE(m_reported.last().sentToday, sentToday);

        if (outcome.outcome.notAllowed) {
            QCOMPARE(m_loop->problem(), std::optional(kNotAllowed));
            tick(); // no time passed, yet Messages is asked again
            QCOMPARE(m_probes.load(), 2);
        }
    }

    // Stopping after a claim hands the claimed send back and claims nothing more.
    void finishAfterClaim()
    {
        for (int i = 0; i < 3; ++i)
            enqueue();
        int heldAtClaim = -1;
        connect(m_server.get(), &TestServer::requestReceived, this, [&](const RecordedRequest &r) {
            if (r.path == TestRelayService::path(Call::claim)) {
                heldAtClaim = m_power.active();
                m_loop->finish();
            }
        });
        m_loop->start();
        QVERIFY(spinUntil([&] { return !m_loop->alive(); }));

        QCOMPARE(heldAtClaim, 1);
        QCOMPARE(m_power.active(), 0);
        QCOMPARE(m_power.reasons, QStringList{u"Zib is sending texts from this Mac"_s});
        QCOMPARE(m_service->claims().size(), 1);
        QVERIFY(m_sent.isEmpty());
        QCOMPARE(m_service->reports().size(), 1);
        QCOMPARE(m_service->reports().first()[u"state"_s].toString(), u"queued"_s);
        QCOMPARE(m_service->reports().first()[u"error"_s].toString(), u"sending was turned off on this Mac"_s);
        QCOMPARE(m_service->heartbeats().size(), 1);
        QCOMPARE(m_reported.size(), 1); // the cycle reports once more as it ends
        QVERIFY(!m_reported.last().running);
        QVERIFY(m_clock->sleeps().empty());
    }

    void reportRetries_data()
    {
        QTest::addColumn<QList<Fault>>("faults");
        QTest::addColumn<QList<int>>("waits");
        QTest::addColumn<std::optional<QString>>("problem");
        QTest::addColumn<int>("sentToday");
        QTest::addColumn<bool>("kept"); // the outcome is kept to report later
        const QList<Fault> fourTimes503(4, Fault::http(503));
        QTest::newRow("503 four times") << fourTimes503 << QList<int>{2, 5, 8, 11} << std::optional(kOffline) << 0
                                        << true;
        // The network layer resends a request over a dropped connection up to twice.
        QTest::newRow("lost in transport four times")
            << QList<Fault>(12, Fault::drop()) << QList<int>{2, 5, 8, 11} << std::optional(kOffline) << 0 << true;
        QTest::newRow("404 is not retried")
            << QList<Fault>{Fault::http(404)} << QList<int>{} << std::optional(kOffline) << 0 << false;
        QTest::newRow("503 once, then taken")
            << QList<Fault>{Fault::http(503)} << QList<int>{2} << std::optional<QString>() << 2 << false;
        QTest::newRow("unreadable answer, then taken")
            << QList<Fault>{Fault::unreadable()} << QList<int>{2} << std::optional<QString>() << 2 << false;
    }
    void reportRetries()
    {
        QFETCH(QList<Fault>, faults);
        QFETCH(QList<int>, waits);
        QFETCH(std::optional<QString>, problem);
        QFETCH(int, sentToday);
        QFETCH(bool, kept);
        enqueue();
        enqueue();
        m_service->fail(Call::report, faults);
        tick();
        if (problem)
            QCOMPARE(m_service->find(u"out-1"_s)->state, u"leased"_s); // the service heard nothing
        QCOMPARE(owed(), kept);
        qsizetype attempts = 0; // of the first send's report: each failed one, and the one taken
        for (const RecordedRequest &r : m_server->requests("POST", TestRelayService::path(Call::report)))
            attempts += r.json()[u"outboxId"_s].toString() == u"out-1"_s;
        if (faults.first().kind != Fault::Kind::drop) // the network layer's own resends are not ours to count
            QCOMPARE(attempts, faults.size() + (problem ? 0 : 1));
        QCOMPARE(sleepSeconds(), waits);
        QCOMPARE(m_loop->problem(), problem);
        QCOMPARE(m_loop->status().sentToday, sentToday);
        // A report that failed for good skips the cycle's other claims.
        QCOMPARE(m_service->claims().size(), problem ? 1 : 2);
    }

    void ingestSkipsOneBadEvent()
    {
        setMark(0);
        const qint64 last = addRows(500, kStart.addSecs(-3600));
        m_service->rejectEvents({u"m137"_s});
        tick();
        const QStringList taken = eventGuids(m_service->events(), u"message"_s);
        QCOMPARE(taken.size(), 499);
        QVERIFY(!taken.contains(u"m137"_s));
        QCOMPARE(QSet<QString>(taken.begin(), taken.end()).size(), 499);
        QCOMPARE(mark(), std::optional(last));
        QCOMPARE(m_loop->problem(), std::nullopt);
    }

    void replayPages_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("firstCycle"); // events per ingest, the closing one included
        QTest::addColumn<QList<int>>("secondCycle");
        QTest::newRow("empty") << 0 << QList<int>{} << QList<int>{};
        QTest::newRow("499 rows, then the closing ingest") << 499 << QList<int>{499, 0} << QList<int>{};
        QTest::newRow("500 rows, then an empty page") << 500 << QList<int>{500} << QList<int>{};
        QTest::newRow("10 pages at most") << 5001 << QList<int>(10, 500) << QList<int>{1, 0};
    }
    void replayPages()
    {
        QFETCH(int, rows);
        QFETCH(QList<int>, firstCycle);
        QFETCH(QList<int>, secondCycle);
        setMark(0);
        addRows(rows, kStart.addSecs(-3600));
        tick();
        QCOMPARE(ingestSizes(), firstCycle);
        QCOMPARE(mark(), std::optional<qint64>(std::min(rows, 5000)));
        tick();
        QCOMPARE(ingestSizes().mid(firstCycle.size()), secondCycle);
        QCOMPARE(mark(), std::optional<qint64>(rows));

        // Only the closing ingest carries the cursor: 900 s before now.
        for (const QJsonObject &ingest : m_service->ingests()) {
            const bool closing = ingest[u"events"_s].toArray().isEmpty();
            QCOMPARE(ingest.contains(u"cursorTo"_s), closing);
            if (closing)
                QCOMPARE(ingest[u"cursorTo"_s].toString(), iso(kStart.addSecs(-900)));
        }
    }

    void startPosition_data()
    {
        QTest::addColumn<std::optional<QString>>("cursor");
        QTest::addColumn<bool>("ingestRefused");
        QTest::addColumn<QStringList>("replayed");
        QTest::addColumn<qint64>("position"); // stored after the cycle
        // Rows: 1 two hours ago, 2 half an hour ago, 3 two minutes ago.
        QTest::newRow("no cursor: five minutes before now")
            << std::optional<QString>() << false << QStringList{u"new"_s} << qint64(3);
        QTest::newRow("from the service's cursor")
            << std::optional(iso(kStart.addSecs(-3600))) << false << QStringList{u"mid"_s, u"new"_s} << qint64(3);
        QTest::newRow("unreadable cursor: now")
            << std::optional(u"yesterday"_s) << false << QStringList{u"new"_s} << qint64(3);
        QTest::newRow("far future cursor")
            << std::optional(u"9999-12-31T23:59:59Z"_s) << false << QStringList{} << qint64(3);
        QTest::newRow("far past cursor") << std::optional(u"0001-01-01T00:00:00Z"_s) << false
                                         << QStringList{u"old"_s, u"mid"_s, u"new"_s} << qint64(3);
        QTest::newRow("stored at once, before the ingest")
            << std::optional<QString>() << true << QStringList{} << qint64(2);
    }
    void startPosition()
    {
        QFETCH(std::optional<QString>, cursor);
        QFETCH(bool, ingestRefused);
        QFETCH(QStringList, replayed);
        QFETCH(qint64, position);
        addRows(1, kStart.addSecs(-7200), u"old"_s);
        addRows(1, kStart.addSecs(-1800), u"mid"_s);
        addRows(1, kStart.addSecs(-120), u"new"_s);
        for (QString &guid : replayed)
            guid += u"0"_s;
        m_service->setInboundCursor(cursor);
        if (ingestRefused)
            m_service->fail(Call::ingest, {Fault::http(500)});
        tick();
        QCOMPARE(eventGuids(m_service->events(), u"message"_s), replayed);
        QCOMPARE(mark(), std::optional(position));
        QCOMPARE(m_loop->problem(), ingestRefused ? std::optional(kServerTrouble) : std::nullopt);
    }

    void problems_data()
    {
        QTest::addColumn<Permissions::ProbeResult>("probe");
        QTest::addColumn<QList<Call>>("failing"); // each answers 500 once
        QTest::addColumn<bool>("database");
        QTest::addColumn<QString>("word");
        QTest::addColumn<std::optional<QString>>("problem");
        QTest::addColumn<int>("claims");
        QTest::addColumn<int>("ingests");
        const Permissions::ProbeResult in{AutomationState::allowed(), true};
        const Permissions::ProbeResult out{AutomationState::allowed(), false};
        const Permissions::ProbeResult denied{AutomationState::denied(), std::nullopt};
        const Permissions::ProbeResult unknown{AutomationState::failed(u"-600"_s), std::nullopt};
        QTest::newRow("all well") << in << QList<Call>{} << true << u"logged_in"_s << std::optional<QString>() << 1
                                  << 2;
        QTest::newRow("heartbeat refused skips the rest")
            << in << QList<Call>{Call::heartbeat} << true << u"logged_in"_s << std::optional(kOffline) << 0 << 0;
        QTest::newRow("not allowed") << denied << QList<Call>{} << true << u"error"_s << std::optional(kNotAllowed) << 0
                                     << 2;
        QTest::newRow("not allowed outranks offline")
            << denied << QList<Call>{Call::heartbeat} << true << u"error"_s << std::optional(kNotAllowed) << 0 << 0;
        QTest::newRow("signed out") << out << QList<Call>{} << true << u"logged_out"_s << std::optional(kSignedOut) << 0
                                    << 2;
        QTest::newRow("Messages can't be asked")
            << unknown << QList<Call>{} << true << u"error"_s << std::optional<QString>() << 0 << 2;
        QTest::newRow("database unreadable, sending goes on")
            << in << QList<Call>{} << false << u"logged_in"_s << std::optional(kUnreadable) << 1 << 0;
        QTest::newRow("ingest refused") << in << QList<Call>{Call::ingest} << true << u"logged_in"_s
                                        << std::optional(kServerTrouble) << 1 << 0;
        QTest::newRow("claim refused") << in << QList<Call>{Call::claim} << true << u"logged_in"_s
                                       << std::optional(kOffline) << 1 << 2;
    }
    void problems()
    {
        QFETCH(Permissions::ProbeResult, probe);
        QFETCH(QList<Call>, failing);
        QFETCH(bool, database);
        QFETCH(QString, word);
        QFETCH(std::optional<QString>, problem);
        QFETCH(int, claims);
        QFETCH(int, ingests);
        m_probeAnswer = probe;
        for (Call call : failing)
            m_service->fail(call, {Fault::http(500)});
        if (!database)
            MessagesDB::setPathOverride(m_dir.filePath(u"missing.db"_s));
        setMark(0);
        addRows(1, kStart.addSecs(-60));
        enqueue();
        tick();

        const auto heartbeats = m_server->requests("POST", TestRelayService::path(Call::heartbeat));
        QCOMPARE(heartbeats.size(), 1);
        QCOMPARE(heartbeats.first().json(),
                 (QJsonObject{{u"status"_s, word},
                              {u"health"_s, QJsonObject{{u"mac"_s, u"Test Mac"_s}, {u"messages"_s, word}}},
                              {u"appVersion"_s, Config::appVersion()}}));
        QCOMPARE(m_server->requests("POST", TestRelayService::path(Call::claim)).size(), claims);
        QCOMPARE(m_service->ingests().size(), ingests);
        QCOMPARE(m_loop->status().problem, problem);
        QCOMPARE(m_reported.size(), 1);
        QCOMPARE(m_reported.first().problem, problem);
        QCOMPARE(m_reported.first().signedIn, probe.state == AutomationState::denied() ? std::nullopt : probe.signedIn);
    }

    // How a failed replay marks the loop; the cycle goes on to send either way.
    void replayTrouble_data()
    {
        QTest::addColumn<QList<Fault>>("faults");
        QTest::addColumn<std::optional<QString>>("problem");
        // The network layer resends a request over a dropped connection up to twice.
        QTest::newRow("connection dropped") << QList<Fault>(3, Fault::drop()) << std::optional(kOffline);
        QTest::newRow("answer not JSON") << QList<Fault>{Fault::unreadable()} << std::optional(kServerTrouble);
    }
    void replayTrouble()
    {
        QFETCH(QList<Fault>, faults);
        QFETCH(std::optional<QString>, problem);
        setMark(0);
        addRows(1, kStart.addSecs(-60));
        enqueue();
        m_service->fail(Call::ingest, faults);
        tick();
        QCOMPARE(m_loop->problem(), problem);
        QCOMPARE(mark(), std::optional<qint64>(0));
        QCOMPARE(m_sent.size(), 1);
    }

    // A heartbeat the service fails to answer (a 503 here: how the call fails
    // is the protocol's test) leaves the loop offline until the next succeeds.
    void offlineClearsOnNextHeartbeat()
    {
        m_service->fail(Call::heartbeat, {Fault::http(503)});
        tick();
        QCOMPARE(m_loop->problem(), std::optional(kOffline));
        QCOMPARE(m_loop->status().lastCheck, std::nullopt);
        QVERIFY(!m_loop->status().lineOn);
        m_clock->setNow(kStart.addSecs(15));
        tick();
        QCOMPARE(m_loop->problem(), std::nullopt);
        QCOMPARE(m_loop->status().lastCheck, std::optional(kStart.addSecs(15)));
        QVERIFY(m_loop->status().lineOn);
        QCOMPARE(m_reported.size(), 2);
    }

    void probeInterval_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("probes");
        QTest::newRow("300 s later: not again") << 300 << 1;
        QTest::newRow("301 s later: again") << 301 << 2;
    }
    void probeInterval()
    {
        QFETCH(int, gap);
        QFETCH(int, probes);
        tick();
        m_clock->setNow(kStart.addSecs(gap));
        tick();
        QCOMPARE(m_probes.load(), probes);
    }

    void receipts_data()
    {
        QTest::addColumn<int>("checkedAfter"); // seconds after the send's report
        QTest::addColumn<bool>("receipt");
        QTest::newRow("ten minutes later") << 600 << true;
        QTest::newRow("just inside the hour") << 3599 << true;
        QTest::newRow("an hour later: dropped") << 3600 << false;
    }
    void receipts()
    {
        QFETCH(int, checkedAfter);
        QFETCH(bool, receipt);
        addSentHello();
        enqueue();
        tick();
        QVERIFY(eventGuids(m_service->events(), u"delivered"_s).isEmpty());

        const QDateTime deliveredAt = kStart.addSecs(30);
        m_db->setDelivered(u"g1"_s, appleTime::nanoseconds(deliveredAt));
        m_clock->setNow(kStart.addSecs(checkedAfter));
        tick();
        m_clock->setNow(kStart.addSecs(checkedAfter + 15));
        tick();
        QJsonArray receipts;
        for (const QJsonValue &e : m_service->events()) {
            if (e[u"type"_s].toString() == u"delivered"_s)
                receipts.append(e);
        }
        if (receipt)
            QCOMPARE(receipts,
                     (QJsonArray{QJsonObject{
                         {u"type"_s, u"delivered"_s}, {u"guid"_s, u"g1"_s}, {u"delivered_at"_s, iso(deliveredAt)}}}));
        else
            QVERIFY(receipts.isEmpty());
    }

    // Not yet delivered, or a receipt the service refused: the text stays watched.
    void undeliveredStaysWatched()
    {
        addSentHello();
        enqueue();
        tick();
        m_clock->setNow(kStart.addSecs(1000));
        tick();
        m_db->setDelivered(u"g1"_s, appleTime::nanoseconds(kStart.addSecs(1500)));
        m_service->fail(Call::ingest, {Fault::http(503)});
        m_clock->setNow(kStart.addSecs(2000));
        tick();
        QVERIFY(eventGuids(m_service->events(), u"delivered"_s).isEmpty());
        QCOMPARE(m_loop->problem(), std::nullopt); // a failed receipt is no problem of the cycle
        m_clock->setNow(kStart.addSecs(3000));
        tick();
        QCOMPARE(eventGuids(m_service->events(), u"delivered"_s), QStringList{u"g1"_s});
    }

    void retirement_data()
    {
        QTest::addColumn<Call>("call");
        QTest::newRow("heartbeat") << Call::heartbeat;
        QTest::newRow("ingest") << Call::ingest;
        QTest::newRow("claim") << Call::claim;
        QTest::newRow("report") << Call::report;
    }
    void retirement()
    {
        QFETCH(Call, call);
        setMark(0);
        addRows(1, kStart.addSecs(-60));
        enqueue();
        m_service->fail(call, {Fault::http(401)});
        m_loop->start();
        QVERIFY(spinUntil([&] { return !m_loop->alive(); }));

        QCOMPARE(m_stopped, QStringList{u"Sending was turned off for this Mac."_s});
        QCOMPARE(mark(), std::nullopt);
        QCOMPARE(m_reported.size(), 1);
        QVERIFY(!m_reported.first().running);
        QVERIFY(!m_loop->status().running);
        QCOMPARE(m_power.active(), 0);
        QCOMPARE(m_service->heartbeats().size(), call == Call::heartbeat ? 0 : 1);
    }

    // Between cycles, fifteen one-second waits; a stop during them ends the task after the current one.
    void cyclesAndStopping()
    {
        QList<int> sleepsAtHeartbeat;
        int sleeps = 0;
        connect(m_server.get(), &TestServer::requestReceived, this, [&](const RecordedRequest &r) {
            if (r.path == TestRelayService::path(Call::heartbeat))
                sleepsAtHeartbeat << sleeps;
        });
        connect(m_clock.get(), &VirtualClock::sleepRequested, this, [&](std::chrono::milliseconds ms) {
            QCOMPARE(ms, 1000ms);
            if (++sleeps == 40)
                m_loop->finish();
        });
        m_loop->start();
        m_loop->start(); // a second start while running changes nothing
        QVERIFY(spinUntil([&] { return !m_loop->alive(); }));
        QCOMPARE(sleepsAtHeartbeat, (QList<int>{0, 15, 30}));
        QCOMPARE(sleeps, 40);
        QCOMPARE(m_reported.size(), 3);
        QCOMPARE(m_power.active(), 0);
        QCOMPARE(m_power.reasons.size(), 1);
    }

    // A loop let go while its task waits between cycles: the wait is cut
    // short and the task ends, rather than staying suspended for the rest of
    // the second (at exit, for ever).
    void droppedLoopEndsItsWait()
    {
        m_clock->setAutoAdvance(false);
        bool waiting = false;
        connect(m_clock.get(), &VirtualClock::sleepRequested, this, [&] { waiting = true; });
        m_loop->start();
        QVERIFY(spinUntil([&] { return waiting; }));
        QCOMPARE(m_clock->pendingSleeps(), 1);
        m_loop.reset();
        QCOMPARE(m_clock->pendingSleeps(), 0);
        QCOMPARE(m_power.active(), 0);
    }

    // An outcome the service could not be told of is kept (across a restart
    // too) and reported in a later cycle; a send that comes back from a claim
    // once its lease ran out is reported, not sent again.
    void unreportedOutcome_data()
    {
        QTest::addColumn<bool>("sentFirst");     // the first send went out (else Messages took nothing)
        QTest::addColumn<int>("lease");          // its length in seconds
        QTest::addColumn<bool>("restart");       // a new loop runs the next cycle
        QTest::addColumn<QList<Fault>>("later"); // answers to the next cycle's first report
        QTest::addColumn<int>("sends");          // texts handed to Messages in all
        QTest::addColumn<QString>("takenUnder"); // the lease of the report the service took ("": none)
        QTest::addColumn<int>("sentToday");      // of the loop that ran the second cycle
        QTest::newRow("reported next cycle") << true << 120 << false << QList<Fault>{} << 1 << u"lease-1"_s << 1;
        QTest::newRow("reported after a restart") << true << 120 << true << QList<Fault>{} << 1 << u"lease-1"_s << 1;
        QTest::newRow("lease ran out: claimed again, reported, not sent")
            << true << 40 << false << QList<Fault>{Fault::http(503)} << 1 << u"lease-2"_s << 1;
        QTest::newRow("nothing went out: claimed again and sent")
            << false << 40 << false << QList<Fault>{Fault::http(503)} << 2 << u"lease-2"_s << 1;
        QTest::newRow("unknown at the service: not reported again")
            << true << 120 << false << QList<Fault>{Fault::http(404)} << 1 << QString() << 0;
    }
    void unreportedOutcome()
    {
        QFETCH(bool, sentFirst);
        QFETCH(int, lease);
        QFETCH(bool, restart);
        QFETCH(QList<Fault>, later);
        QFETCH(int, sends);
        QFETCH(QString, takenUnder);
        QFETCH(int, sentToday);
        m_service->setLeaseLength(lease);
        enqueue();
        if (!sentFirst)
            m_delivery = delivery(u"queued"_s, {}, u"not sent"_s, std::nullopt);
        m_service->fail(Call::report, QList<Fault>(4, Fault::http(503)) + later);
        tick();
        QCOMPARE(m_loop->problem(), std::optional(kOffline));
        QCOMPARE(m_loop->status().sentToday, 0);
        QCOMPARE(owed(), sentFirst); // of a send of which nothing went out, nothing is kept

        if (restart)
            makeLoop();
        m_delivery = delivery(u"sent_unverified"_s, {u"g2"_s});
        m_clock->setNow(m_clock->now().addSecs(15));
        tick();
        QCOMPARE(m_sent.size(), sends);
        const TestRelayService::Send &send = m_service->sends().front();
        QCOMPARE(m_service->reports().size(), takenUnder.isEmpty() ? 0 : 1);
        if (!takenUnder.isEmpty()) {
            QCOMPARE(m_service->reports().first()[u"leaseToken"_s].toString(), takenUnder);
            QCOMPARE(send.state, u"sent_unverified"_s);
            QCOMPARE(send.providerIds, QStringList{sentFirst ? u"g1"_s : u"g2"_s});
        }
        QCOMPARE(m_loop->status().sentToday, sentToday);
        QVERIFY(!owed());
        QVERIFY(m_stopped.isEmpty());
    }

    // "Stop sending" while a report waits to be retried: the retry meets the
    // 401 of our own unlink. The outcome was kept from the first attempt (a
    // quit in that window loses nothing) and stays kept, so the next link of
    // the same handle reports it instead of sending the text again.
    void ownUnlinkDuringReportRetryKeepsTheOutcome()
    {
        m_service->setLeaseLength(40);
        enqueue();
        m_service->fail(Call::report, {Fault::http(503)});
        int reports = 0;
        bool keptWhileRetrying = false;
        connect(m_server.get(), &TestServer::requestReceived, this, [&](const RecordedRequest &r) {
            if (r.path != TestRelayService::path(Call::report))
                return;
            if (++reports == 1) {
                m_loop->finish();
                m_service->retireLine(); // the owner unlinks while the answer is on its way
            } else {
                keptWhileRetrying = owed();
            }
        });
        tick();
        QCOMPARE(reports, 2);
        QVERIFY(keptWhileRetrying);
        QVERIFY(owed());
        QVERIFY(m_stopped.isEmpty()); // no retirement of ours: the owner unlinked
        QCOMPARE(m_sent.size(), 1);

        // Linked again after the lease ran out: the service would hand the same send back.
        linkAgain();
        tick();
        tick();
        QCOMPARE(m_sent.size(), 1); // never sent twice
        QCOMPARE(m_service->sends().front().state, u"sent_unverified"_s);
        QCOMPARE(m_service->sends().front().providerIds, QStringList{u"g1"_s});
        QVERIFY(!owed());
    }

    // The service retires the line (sending turned off elsewhere) while a
    // report waits to be retried, and the same handle is linked again: a text
    // that went out is reported to the new line, never sent again; one of which
    // nothing went out is sent afresh. The read position goes with the line.
    void retirementKeepsWhatWentOut_data()
    {
        QTest::addColumn<bool>("wentOut");
        QTest::addColumn<int>("sends"); // texts handed to Messages in all
        QTest::newRow("went out: reported to the new line") << true << 1;
        QTest::newRow("nothing went out: sent afresh") << false << 2;
    }
    void retirementKeepsWhatWentOut()
    {
        QFETCH(bool, wentOut);
        QFETCH(int, sends);
        m_service->setLeaseLength(40);
        setMark(0);
        enqueue();
        if (!wentOut)
            m_delivery = delivery(u"queued"_s, {}, u"not sent"_s, std::nullopt);
        m_service->fail(Call::report, {Fault::http(503)});
        int reports = 0;
        connect(m_server.get(), &TestServer::requestReceived, this, [&](const RecordedRequest &r) {
            if (r.path == TestRelayService::path(Call::report) && ++reports == 1)
                m_service->retireLine();
        });
        tick();
        QCOMPARE(reports, 2);
        QCOMPARE(m_stopped, QStringList{RelayLoop::retiredSentence});
        QCOMPARE(mark(), std::nullopt);
        QCOMPARE(owed(), wentOut);

        linkAgain();
        m_delivery = delivery(u"sent_unverified"_s, {u"g2"_s});
        tick();
        QCOMPARE(m_sent.size(), sends);
        QCOMPARE(m_service->sends().front().state, u"sent_unverified"_s);
        QCOMPARE(m_service->sends().front().providerIds, QStringList{wentOut ? u"g1"_s : u"g2"_s});
        QCOMPARE(m_loop->status().sentToday, 1);
        QVERIFY(!owed());
    }

    // A send recorded as gone out (here: Zib stopped while Messages sent it,
    // and the account was signed out since) is never sent again, whatever line
    // or account the claim that hands it back came through.
    void whatWentOutIsNeverSentAgain()
    {
        const QString id = enqueue();
        ClaimedSend earlier;
        earlier.outboxId = id;
        earlier.leaseToken = u"lease-0"_s;
        RelayOutcomes::sending(kLine, earlier, kStart);
        RelayOutcomes::forgetLeases();
        QVERIFY(!owed());
        const LineInfo other{u"+15550009999"_s, kLine.token, u"acct-2"_s, u"user-2"_s};
        makeLoop(other);
        tick();
        RelayLoop::forget(other);
        QVERIFY(m_sent.isEmpty());
        QCOMPARE(m_service->reports().size(), 1);
        QCOMPARE(m_service->reports().first()[u"leaseToken"_s].toString(), u"lease-1"_s);
        QCOMPARE(m_service->find(id)->state, u"delivery_unknown"_s);
        QVERIFY(!owed());
    }

    // What went out is kept for 14 days, and only the 1000 latest sends.
    void sentRecordsAreBounded()
    {
        ClaimedSend send;
        const auto sendNumber = [&](int n) {
            send.outboxId = u"out-"_s + QString::number(n);
            send.leaseToken = u"lease-"_s + QString::number(n);
            return send;
        };
        for (int n = 0; n <= RelayOutcomes::mostKept; ++n)
            RelayOutcomes::sending(kLine, sendNumber(n), kStart.addSecs(n));
        std::vector<RelayOutcomes::Record> kept = RelayOutcomes::records();
        QCOMPARE(kept.size(), size_t(RelayOutcomes::mostKept));
        QCOMPARE(kept.front().report.outboxId, u"out-1"_s);
        QVERIFY(!RelayOutcomes::sentBefore(sendNumber(0)));
        QVERIFY(RelayOutcomes::sentBefore(sendNumber(1)));

        // The next record, 14 days after the latest: only that latest is young enough to stay.
        const QDateTime later = kStart.addSecs(RelayOutcomes::mostKept) + RelayOutcomes::keptFor;
        RelayOutcomes::sending(kLine, sendNumber(5000), later);
        kept = RelayOutcomes::records();
        QCOMPARE(kept.size(), size_t(2));
        QCOMPARE(kept.front().report.outboxId, u"out-1000"_s);
        QCOMPARE(kept.back().at, later);
    }

    // The first problem that applies is shown, however many there are.
    void problemPriority()
    {
        setMark(0);
        addRows(1, kStart.addSecs(-60));
        enqueue();
        enqueue();
        enqueue();
        // Cycle 1: the ingest refused (server trouble) and a claim refused (offline).
        m_service->fail(Call::ingest, {Fault::http(500)});
        m_service->fail(Call::claim, {Fault::http(500)});
        tick();
        QCOMPARE(m_loop->problem(), std::optional(kOffline));
        // Cycle 2: the database unreadable too; the server trouble stays until a replay succeeds.
        MessagesDB::setPathOverride(m_dir.filePath(u"missing.db"_s));
        m_service->fail(Call::claim, {Fault::http(500)});
        tick();
        QCOMPARE(m_loop->problem(), std::optional(kUnreadable));
        // Cycle 3: Messages signed out outranks them all.
        m_probeAnswer = {AutomationState::allowed(), false};
        m_clock->setNow(kStart.addSecs(301));
        tick();
        QCOMPARE(m_loop->problem(), std::optional(kSignedOut));
        QCOMPARE(m_reported.last().problem, std::optional(kSignedOut));
    }

    // finish() during a send: the hold stays until the task ends, since the
    // send and its report retries still run.
    void finishDuringSendKeepsHold()
    {
        enqueue();
        QSemaphore started, release;
        RelayLoop::Environment env;
        env.clock = m_clock.get();
        env.probe = [this] { return m_probeAnswer; };
        env.send = [&](const ClaimedSend &) {
            started.release();
            release.acquire();
            return m_delivery;
        };
        m_loop = std::make_unique<RelayLoop>(kLine, RelayLoop::Report(), RelayLoop::Stopped(), env);
        m_service->fail(Call::report, {Fault::http(503)});
        m_loop->start();
        QVERIFY(spinUntil([&] { return started.available() > 0; }));
        m_loop->finish();
        QCOMPARE(m_power.active(), 1);
        release.release();
        QVERIFY(spinUntil([&] { return !m_loop->alive(); }));
        QCOMPARE(m_service->reports().size(), 1);
        QCOMPARE(m_power.active(), 0);
    }

    // start() after finish() while the last cycle still runs: that cycle ends
    // as a stopped one, and only then does the new task begin.
    void restartWaitsForTheLastCycle()
    {
        for (int i = 0; i < 3; ++i)
            enqueue();
        QStringList calls;
        bool restarted = false;
        connect(m_server.get(), &TestServer::requestReceived, this, [&](const RecordedRequest &r) {
            calls << r.path.section(u'/', -1);
            if (r.path == TestRelayService::path(Call::claim) && !restarted) {
                restarted = true;
                m_loop->finish();
                m_loop->start();
            }
        });
        connect(m_clock.get(), &VirtualClock::sleepRequested, this, [&] { m_loop->finish(); });
        m_loop->start();
        QVERIFY(spinUntil([&] { return !m_loop->alive(); }));

        // The first cycle hands its claim back and claims nothing more; the next one sends the rest.
        QCOMPARE(calls, (QStringList{u"heartbeat"_s, u"claim"_s, u"report"_s, u"heartbeat"_s, u"claim"_s, u"report"_s,
                                     u"claim"_s, u"report"_s, u"claim"_s, u"report"_s}));
        QCOMPARE(m_service->reports().first()[u"error"_s].toString(), u"sending was turned off on this Mac"_s);
        QCOMPARE(m_sent.size(), 3);
        QCOMPARE(m_power.reasons.size(), 1); // one hold through both tasks
        QCOMPARE(m_power.active(), 0);
    }

    // Unlinking while a finished loop still replays: its read position must not
    // come back, so the next link of the same line starts afresh.
    void forgottenLineKeepsNoReadPosition()
    {
        setMark(0);
        addRows(10, kStart.addSecs(-3600));
        bool unlinked = false;
        connect(m_server.get(), &TestServer::requestReceived, this, [&](const RecordedRequest &r) {
            if (r.path == TestRelayService::path(Call::ingest) && !unlinked) {
                unlinked = true;
                m_loop->finish();
                RelayLoop::forget(kLine);
            }
        });
        m_loop->start();
        QVERIFY(spinUntil([&] { return !m_loop->alive(); }));
        QVERIFY(!m_service->ingests().isEmpty());
        QCOMPARE(mark(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestRelayLoop)
#include "relay_loop.moc"
