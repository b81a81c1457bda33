// Sender: its argument lists, its outcome rules, its search of the database,
// and whole sends through the Messages stand-in on a fixture database.

#include "messages/AppleTime.h"
#include "messages/ClaimedSend.h"
#include "messages/MessagesDB.h"
#include "messages/Sender.h"
#include "messages/Sqlite.h"
#include "sending_support.h"
#include "support/ChatDbFixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using Ids = std::vector<std::optional<QString>>;
Q_DECLARE_METATYPE(ClaimedSend)
Q_DECLARE_METATYPE(Sender::Outcome)

namespace Sender {
inline char *toString(const Outcome &o)
{
    return QTest::toString(u"{%1, ids [%2], error %3, notAllowed %4}"_s.arg(
        o.state, o.ids.join(u", "_s), o.error ? u"\""_s + *o.error + u"\""_s : u"none"_s,
        o.notAllowed ? u"yes"_s : u"no"_s));
}
} // namespace Sender

namespace {

const QString kChat = u"iMessage;-;+15552010009"_s;
const QString kGroup = u"iMessage;chat900"_s;
const QString kNumber = u"+15552010009"_s;

ClaimedSend claimed(QStringList parts, QString chatGuid, bool isGroup, std::optional<QString> recipient,
                    QString service = u"iMessage"_s)
{
    return {u"out-1"_s, u"lease-1"_s, std::nullopt, chatGuid, isGroup, recipient, service, parts};
}

qint64 nowNs()
{
    return appleTime::nanoseconds(QDateTime::currentDateTimeUtc());
}

} // namespace

class SendingSenderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_setup = std::make_unique<StandinSetup>();
        m_db = std::make_unique<ChatDbFixture>(m_setup->databasePath(), ChatDbFixture::Shape::Full);
        MessagesDB::setPathOverride(m_setup->databasePath());
        m_sleeps = 0;
        m_env = Sender::Environment::standard();
        m_env.sleep = [this](std::chrono::milliseconds ms) {
            QCOMPARE(ms.count(), 500);
            ++m_sleeps;
        };
    }
    void cleanup()
    {
        MessagesDB::setPathOverride(std::nullopt);
        m_db.reset();
        m_setup.reset();
    }

    void claimedSendReading()
    {
        const auto full = ClaimedSend::fromJson(QJsonObject{{u"outboxId"_s, u"o1"_s},
                                                            {u"leaseToken"_s, u"t1"_s},
                                                            {u"leaseExpiresAt"_s, u"2025-01-31T09:05:07Z"_s},
                                                            {u"chatGuid"_s, u""_s},
                                                            {u"isGroup"_s, false},
                                                            {u"recipient"_s, kNumber},
                                                            {u"service"_s, u"SMS"_s},
                                                            {u"parts"_s, QJsonArray{u"a"_s, u"b"_s}},
                                                            {u"extra"_s, 1}});
        QCOMPARE(full,
                 (ClaimedSend{
                     u"o1"_s, u"t1"_s, u"2025-01-31T09:05:07Z"_s, u""_s, false, kNumber, u"SMS"_s, {u"a"_s, u"b"_s}}));
        const QJsonObject minimal{{u"outboxId"_s, u"o1"_s},
                                  {u"leaseToken"_s, u"t1"_s},
                                  {u"chatGuid"_s, kChat},
                                  {u"isGroup"_s, true},
                                  {u"service"_s, u"iMessage"_s},
                                  {u"parts"_s, QJsonArray{}},
                                  {u"recipient"_s, QJsonValue::Null}};
        QCOMPARE(ClaimedSend::fromJson(minimal)->recipient, std::nullopt);
        for (const QString &key : {u"outboxId"_s, u"chatGuid"_s, u"isGroup"_s, u"parts"_s}) {
            QJsonObject broken = minimal;
            broken.remove(key);
            QVERIFY2(!ClaimedSend::fromJson(broken), qPrintable(key));
        }
        QJsonObject wrongPart = minimal;
        wrongPart[u"parts"_s] = QJsonArray{u"a"_s, 2};
        QVERIFY(!ClaimedSend::fromJson(wrongPart));
    }

    void arguments_data()
    {
        QTest::addColumn<ClaimedSend>("send");
        QTest::addColumn<QList<QStringList>>("expected");
        QTest::newRow("one-to-one, two parts")
            << claimed({u"a"_s, u"b"_s}, kChat, false, kNumber, u"SMS"_s)
            << QList<QStringList>{{u"a"_s, kChat, kNumber, u"SMS"_s}, {u"b"_s, kChat, kNumber, u"SMS"_s}};
        QTest::newRow("group leaves the handle out")
            << claimed({u"a"_s}, kGroup, true, kNumber) << QList<QStringList>{{u"a"_s, kGroup, u""_s, u"iMessage"_s}};
        QTest::newRow("no recipient") << claimed({u"a"_s}, u""_s, false, std::nullopt)
                                      << QList<QStringList>{{u"a"_s, u""_s, u""_s, u"iMessage"_s}};
        QTest::newRow("no parts") << claimed({}, kChat, false, kNumber) << QList<QStringList>{};
    }
    void arguments()
    {
        QFETCH(ClaimedSend, send);
        QFETCH(QList<QStringList>, expected);
        const auto lists = Sender::arguments(send);
        QCOMPARE(QList<QStringList>(lists.begin(), lists.end()), expected);
    }

    void outcome_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("sent");
        QTest::addColumn<Ids>("ids");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("notAllowed");
        QTest::addColumn<bool>("unsure");
        QTest::addColumn<Sender::Outcome>("expected");
        const std::optional<QString> none;
        const std::optional<QString> refused = u"Zib isn't allowed to control Messages on this Mac"_s;
        const std::optional<QString> failed = u"Messages: boom"_s;
        const QString notShown = u"sent, but Messages didn't show it yet"_s;
        QTest::newRow("no parts") << 0 << 0 << Ids{} << none << false << false
                                  << Sender::Outcome{u"queued"_s, {}, u"not sent"_s, false};
        QTest::newRow("refused before sending")
            << 2 << 0 << Ids{} << refused << true << false << Sender::Outcome{u"queued"_s, {}, refused, true};
        QTest::newRow("all sent and found") << 2 << 2 << Ids{u"g1"_s, u"g2"_s} << none << false << false
                                            << Sender::Outcome{u"sent_unverified"_s, {u"g1"_s, u"g2"_s}, none, false};
        QTest::newRow("second not found") << 2 << 2 << Ids{u"g1"_s, none} << none << false << false
                                          << Sender::Outcome{u"delivery_unknown"_s, {u"g1"_s}, notShown, false};
        QTest::newRow("first not found hides the second")
            << 2 << 2 << Ids{none, u"g2"_s} << none << false << false
            << Sender::Outcome{u"delivery_unknown"_s, {}, notShown, false};
        QTest::newRow("unsure first part")
            << 1 << 0 << Ids{} << failed << false << true << Sender::Outcome{u"delivery_unknown"_s, {}, failed, false};
        QTest::newRow("second part failed") << 2 << 1 << Ids{u"g1"_s} << failed << false << true
                                            << Sender::Outcome{u"delivery_unknown"_s, {u"g1"_s}, failed, false};
        QTest::newRow("second part refused") << 2 << 1 << Ids{u"g1"_s} << refused << true << false
                                             << Sender::Outcome{u"delivery_unknown"_s, {u"g1"_s}, refused, true};
    }
    void outcome()
    {
        QFETCH(int, parts);
        QFETCH(int, sent);
        QFETCH(Ids, ids);
        QFETCH(std::optional<QString>, error);
        QFETCH(bool, notAllowed);
        QFETCH(bool, unsure);
        QFETCH(Sender::Outcome, expected);
        QCOMPARE(Sender::outcome(parts, sent, ids, error, notAllowed, unsure), expected);
    }

    void findSent_data()
    {
        QTest::addColumn<ClaimedSend>("send");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("skip");
        QTest::addColumn<QString>("expected"); // guid, empty for no match
        QTest::newRow("by chat") << claimed({}, kChat, false, std::nullopt) << u"Hi"_s << QStringList{} << u"m-hi"_s;
        QTest::newRow("newest first") << claimed({}, kChat, false, std::nullopt) << u"Again"_s << QStringList{}
                                      << u"m-again-2"_s;
        QTest::newRow("skipped guid passes to the next")
            << claimed({}, kChat, false, std::nullopt) << u"Again"_s << QStringList{u"m-again-2"_s} << u"m-again-1"_s;
        QTest::newRow("before the lower bound")
            << claimed({}, kChat, false, std::nullopt) << u"Old"_s << QStringList{} << u""_s;
        QTest::newRow("by recipient ignoring case, trimmed, canonical")
            << claimed({}, u""_s, false, u"ANN@example.com"_s) << u"  caf\u00e9"_s << QStringList{} << u"m-mail"_s;
        QTest::newRow("case of the text matters")
            << claimed({}, u""_s, false, u"ann@example.com"_s) << u"Caf\u00e9"_s << QStringList{} << u""_s;
        QTest::newRow("group by chat") << claimed({}, kGroup, true, std::nullopt) << u"Hello all"_s << QStringList{}
                                       << u"m-group"_s;
        QTest::newRow("group never by recipient")
            << claimed({}, u""_s, true, kNumber) << u"Hi"_s << QStringList{} << u""_s;
        QTest::newRow("one-to-one by recipient")
            << claimed({}, u""_s, false, kNumber) << u"Hi"_s << QStringList{} << u"m-hi"_s;
        QTest::newRow("row with an error")
            << claimed({}, kChat, false, kNumber) << u"Failed"_s << QStringList{} << u""_s;
        QTest::newRow("row with an error beyond 32 bits")
            << claimed({}, kChat, false, kNumber) << u"Failed wide"_s << QStringList{} << u""_s;
        QTest::newRow("received, not sent")
            << claimed({}, kChat, false, kNumber) << u"Incoming"_s << QStringList{} << u""_s;
        QTest::newRow("text from attributedBody")
            << claimed({}, kChat, false, kNumber) << u"Rich"_s << QStringList{} << u"m-rich"_s;
    }
    void findSent()
    {
        QFETCH(ClaimedSend, send);
        QFETCH(QString, text);
        QFETCH(QStringList, skip);
        QFETCH(QString, expected);

        const qint64 now = nowNs();
        const qint64 handle = m_db->addHandle(kNumber);
        const qint64 mail = m_db->addHandle(u"ann@example.com"_s);
        const qint64 chat = m_db->addChat({kChat, kNumber}, {handle});
        const qint64 group = m_db->addChat({kGroup, u"chat900"_s, 43}, {handle, mail});
        const qint64 mailChat = m_db->addChat({u"iMessage;-;ann@example.com"_s, u"ann@example.com"_s}, {mail});
        auto add = [&](const QString &guid, std::optional<QString> body, qint64 date, qint64 chatId, qint64 handleId,
                       bool fromMe = true, qint64 error = 0) {
            FixtureMessage m;
            m.guid = guid;
            m.text = body;
            m.date = date;
            m.chatId = chatId;
            m.handleId = handleId;
            m.fromMe = fromMe;
            m.error = error;
            return m;
        };
        m_db->addMessage(add(u"m-old"_s, u"Old"_s, now - 5'000'000'000, chat, handle));
        m_db->addMessage(add(u"m-hi"_s, u"Hi"_s, now, chat, handle));
        m_db->addMessage(add(u"m-again-1"_s, u"Again"_s, now + 1, chat, handle));
        m_db->addMessage(add(u"m-again-2"_s, u"Again"_s, now + 2, chat, handle));
        m_db->addMessage(add(u"m-mail"_s, u"cafe\u0301 \n"_s, now, mailChat, mail));
        m_db->addMessage(add(u"m-group"_s, u"Hello all"_s, now, group, 0));
        m_db->addMessage(add(u"m-error"_s, u"Failed"_s, now, chat, handle, true, 22));
        m_db->addMessage(add(u"m-error-wide"_s, u"Failed wide"_s, now, chat, handle, true, qint64(1) << 32));
        m_db->addMessage(add(u"m-in"_s, u"Incoming"_s, now, chat, handle, false));
        FixtureMessage rich = add(u"m-rich"_s, std::nullopt, now, chat, handle);
        rich.attributedBody = typedStream::attributedBody("Rich");
        m_db->addMessage(rich);

        const QSet<QString> skipSet(skip.begin(), skip.end());
        const auto row = Sender::findSent(text, send, now - 2'000'000'000, skipSet, m_env);
        QCOMPARE(row ? row->guid : QString(), expected);
        QCOMPARE(m_sleeps, expected.isEmpty() ? 24 : 0);
    }

    // Whole sends: the runner, the stand-in writing the rows, the search finding them.
    void send_data()
    {
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<ClaimedSend>("send");
        QTest::addColumn<double>("timeout");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("found");     // how many guids come back
        QTest::addColumn<QString>("error"); // a pattern; empty for none
        QTest::addColumn<bool>("notAllowed");
        QTest::addColumn<QString>("chatGuid"); // empty for none

        const QJsonObject plain;
        QTest::newRow("sent and found") << plain << claimed({u"Hello"_s, u"See you at 5"_s}, u""_s, false, kNumber)
                                        << 45.0 << u"sent_unverified"_s << 2 << u""_s << false << kChat;
        QTest::newRow("identical parts are different rows")
            << plain << claimed({u"ok"_s, u"ok"_s}, u""_s, false, kNumber) << 45.0 << u"sent_unverified"_s << 2 << u""_s
            << false << kChat;
        QTest::newRow("into an existing group") << plain << claimed({u"Hello all"_s}, kGroup, true, std::nullopt)
                                                << 45.0 << u"sent_unverified"_s << 1 << u""_s << false << kGroup;
        QTest::newRow("fails before the send")
            << QJsonObject{{u"fail"_s, u"before"_s}} << claimed({u"one"_s, u"two"_s}, u""_s, false, kNumber) << 45.0
            << u"queued"_s << 0 << u"^Messages: .*ZIB_BEFORE_SEND .*\\(-1728\\)$"_s << false << u""_s;
        QTest::newRow("not allowed") << QJsonObject{{u"automation"_s, u"denied"_s}}
                                     << claimed({u"one"_s}, u""_s, false, kNumber) << 45.0 << u"queued"_s << 0
                                     << u"^Zib isn't allowed to control Messages on this Mac$"_s << true << u""_s;
        QTest::newRow("second part fails after the send")
            << QJsonObject{{u"fail"_s, u"after"_s}, {u"failText"_s, u"two"_s}}
            << claimed({u"one"_s, u"two"_s}, u""_s, false, kNumber) << 45.0 << u"delivery_unknown"_s << 1
            << u"^Messages: .*ZIB_AFTER_SEND "_s << false << kChat;
        QTest::newRow("timed out") << QJsonObject{{u"fail"_s, u"hang"_s}} << claimed({u"one"_s}, u""_s, false, kNumber)
                                   << 0.05 << u"delivery_unknown"_s << 0 << u"^Messages: timed out$"_s << false
                                   << u""_s;
        QTest::newRow("sent but not in the database")
            << QJsonObject{{u"database"_s, u"elsewhere.db"_s}} << claimed({u"one"_s}, u""_s, false, kNumber) << 45.0
            << u"delivery_unknown"_s << 0 << u"^sent, but Messages didn't show it yet$"_s << false << u""_s;

        // Nothing went, so nothing may be reported as perhaps sent.
        QTest::newRow("interpreter missing")
            << QJsonObject{{u"interpreter"_s, u"missing"_s}} << claimed({u"one"_s}, u""_s, false, kNumber) << 45.0
            << u"queued"_s << 0 << u"^Messages: osascript didn't start$"_s << false << u""_s;
        QTest::newRow("part over the system's argument size limit")
            << plain << claimed({QString(200'000, u'a')}, u""_s, false, kNumber) << 45.0 << u"queued"_s << 0
            << u"^Messages: osascript didn't start$"_s << false << u""_s;
        QTest::newRow("database busy") << QJsonObject{{u"lock"_s, true}, {u"busyTimeout"_s, 0}}
                                       << claimed({u"one"_s}, u""_s, false, kNumber) << 45.0 << u"queued"_s << 0
                                       << u"^Messages: .*ZIB_BEFORE_SEND .*busy"_s << false << u""_s;
        const QString nul = u"before"_s + QChar(0) + u"after"_s;
        QTest::newRow("part with a NUL") << plain << claimed({nul}, u""_s, false, kNumber) << 45.0 << u"queued"_s << 0
                                         << u"^part 1 can't be sent: it holds a NUL character or a lone surrogate$"_s
                                         << false << u""_s;
        QTest::newRow("second part with a lone surrogate")
            << plain << claimed({u"one"_s, u"two "_s + QChar(0xD83D)}, u""_s, false, kNumber) << 45.0
            << u"delivery_unknown"_s << 1 << u"^part 2 can't be sent: it holds a NUL character or a lone surrogate$"_s
            << false << kChat;
    }
    void send()
    {
        QFETCH(QJsonObject, settings);
        QFETCH(ClaimedSend, send);
        QFETCH(double, timeout);
        QFETCH(QString, state);
        QFETCH(int, found);
        QFETCH(QString, error);
        QFETCH(bool, notAllowed);
        QFETCH(QString, chatGuid);

        m_db->addChat({kGroup, u"chat900"_s, 43}, {m_db->addHandle(kNumber)});
        if (settings.take(u"interpreter"_s).isString())
            Script::setInterpreter(m_setup->path(u"no-such-interpreter"_s));
        const bool lock = settings.take(u"lock"_s).toBool();
        if (lock)
            m_db->lockExclusive();
        std::unique_ptr<ChatDbFixture> elsewhere;
        if (settings.contains(u"database"_s)) {
            const QString other = m_setup->path(settings.value(u"database"_s).toString());
            elsewhere = std::make_unique<ChatDbFixture>(other);
            settings[u"database"_s] = other;
        }
        m_setup->settings(settings);
        m_env.scriptTimeoutSeconds = timeout;

        const Sender::Delivery d = Sender::send(send, m_env);
        if (lock)
            m_db->unlock();
        QCOMPARE(d.outcome.state, state);
        QCOMPARE(d.outcome.ids.size(), found);
        QCOMPARE(d.outcome.notAllowed, notAllowed);
        if (error.isEmpty())
            QCOMPARE(d.outcome.error, std::nullopt);
        else
            QVERIFY2(d.outcome.error && QRegularExpression(error).match(*d.outcome.error).hasMatch(),
                     qPrintable(d.outcome.error.value_or(u"(none)"_s)));
        QCOMPARE(d.chatGuid.value_or(QString()), chatGuid);

        // The guids are the rows the stand-in wrote for the parts, in order.
        sqlite::Connection c = sqlite::Connection::openReadOnly(m_setup->databasePath());
        sqlite::Statement st = c.prepare("SELECT guid, text FROM message WHERE is_from_me = 1 ORDER BY ROWID");
        QStringList guids;
        while (st.step() == 100) {
            QCOMPARE(st.text(1), send.parts.value(guids.size()));
            guids << st.text(0);
        }
        QCOMPARE(d.outcome.ids, guids.mid(0, found));
    }

    void eachPartHasItsTimeOut()
    {
        QList<double> timeouts;
        m_env.runScript = [&](const QStringList &, double timeout) {
            timeouts << timeout;
            return Script::Result{true, u"sent"_s, u""_s};
        };
        Sender::send(claimed({u"one"_s, u"two"_s}, kChat, false, kNumber), m_env);
        QCOMPARE(timeouts, (QList<double>{45, 45}));
    }

private:
    std::unique_ptr<StandinSetup> m_setup;
    std::unique_ptr<ChatDbFixture> m_db;
    Sender::Environment m_env;
    int m_sleeps = 0;
};

QTEST_GUILESS_MAIN(SendingSenderTest)
#include "sending_sender.moc"
