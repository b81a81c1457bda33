#include "bringback/QuietScan.h"
#include "messages/MessagesDB.h"
#include "quiet_fixture.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using Summary = QuietScan::ChatSummary;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::vector<QuietLine>)

namespace {

const QDateTime kNow(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);

QStringList ids(const std::vector<QuietLead> &leads)
{
    QStringList out;
    for (const QuietLead &lead : leads)
        out << lead.id;
    return out;
}

qint64 ago(qint64 seconds)
{
    return appleTime::nanoseconds(kNow.addSecs(-seconds));
}

QuietLine them(const QString &text)
{
    return {text, false};
}
QuietLine me(const QString &text)
{
    return {text, true};
}

// Many chats in every shape the rules tell apart, more quiet ones than a scan
// keeps: people with several chats, texts of equal or no date, reactions,
// texts only in attributedBody, a text in two chats.
void randomHistory(ChatDbFixture &db, quint32 seed)
{
    QRandomGenerator random(seed);
    const QStringList words{u"ok"_s,
                            u"thanks!"_s,
                            u"is the house still available?"_s,
                            u"call me next"_s,
                            u"week works"_s,
                            u"\uFFFC"_s,
                            u"  "_s,
                            u"your order has shipped"_s,
                            u"what a lovely afternoon"_s,
                            u"how much?"_s,
                            u"see you then, bye"_s};
    db.exec(u"BEGIN"_s);
    for (int c = 0; c < 900; ++c) {
        const int person = random.bounded(700);
        QString handle = u"+1555201%1"_s.arg(person, 4, 10, QChar(u'0'));
        if (person % 50 == 0)
            handle = u"noreply%1@shop.example"_s.arg(person);
        else if (person % 7 == 0)
            handle = u"person%1@example.com"_s.arg(person);
        else if (person % 31 == 0)
            handle = QString::number(10000 + person);
        const bool sms = random.bounded(2) == 0;
        const QString service = sms ? u"SMS"_s : u"iMessage"_s;
        const qint64 chat = db.addChat(
            {u"%1;-;%2/%3"_s.arg(service, handle).arg(c), handle, random.bounded(10) == 0 ? 43 : 45, service});
        const qint64 end = random.bounded(400 * kDay);
        qint64 ago = end + random.bounded(200 * kDay);
        for (int i = 1 + random.bounded(30); i > 0; --i) {
            if (random.bounded(4) != 0) // else at the moment of the one before
                ago -= random.bounded(ago - end + 1);
            const QString text = words[random.bounded(int(words.size()))];
            FixtureMessage m;
            if (random.bounded(5) == 0)
                m.attributedBody = typedStream::attributedBody(text.toUtf8());
            else
                m.text = text;
            m.date = appleTime::nanoseconds(kNow.addSecs(-ago));
            if (random.bounded(60) == 0)
                m.date /= 1'000'000'000; // in seconds, as older rows are
            m.fromMe = random.bounded(3) == 0;
            m.associatedType = random.bounded(8) == 0 ? 2000 + random.bounded(6) : 0;
            m.chatId = chat;
            db.addMessage(m);
        }
    }
    db.exec(u"UPDATE message SET date = NULL WHERE ROWID % 41 = 0"_s);
    db.exec(u"INSERT OR IGNORE INTO chat_message_join (chat_id, message_id) "
            "SELECT 1 + ROWID % 900, ROWID FROM message WHERE ROWID % 53 = 0"_s);
    db.exec(u"COMMIT"_s);
}

} // namespace

class TestQuietScan : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString dbPath() const { return m_dir.filePath(u"chat.db"_s); }

    std::optional<std::vector<QuietLead>> scanNow()
    {
        return QuietScan::withDB([](const sqlite::Connection &db) { return QuietScan::scan(db, kNow); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        ChatDbFixture db(dbPath(), ChatDbFixture::Shape::Full);
        quietFixture::build(db, kNow);
    }
    void init() { MessagesDB::setPathOverride(dbPath()); }
    void cleanupTestCase() { MessagesDB::setPathOverride(std::nullopt); }

    void findsTheQuietLeadsInOrder()
    {
        const auto leads = scanNow();
        QVERIFY(leads);
        QCOMPARE(ids(*leads), quietFixture::expectedIds);

        const QuietLead &best = leads->front();
        QCOMPARE(best.handle, u"+15552010001"_s);
        QCOMPARE(best.lastAt, kNow.addSecs(-38 * kDay));
        QCOMPARE(best.quietDays, 38);
        QCOMPARE(best.score, 11);
        QCOMPARE(best.chatService, std::optional(u"iMessage"_s));
        QCOMPARE(best.name, std::nullopt);
        QCOMPARE(best.lines.size(), size_t(4));
        QCOMPARE(best.lines.back(), them(u"Maybe. What are they asking for it?"_s));

        QCOMPARE((*leads)[1].chatService, std::optional(u"SMS"_s));
        QCOMPARE((*leads)[2].quietDays, 21);
        QCOMPARE((*leads)[3].lastAt, kNow.addSecs(-30 * kDay)); // the reaction neither dates nor joins it
        QCOMPARE((*leads)[3].lines.size(), size_t(3));

        const std::vector<QuietLine> attributed{them(u"I want to buy a bigger place"_s),
                                                me(clippedUTF16(quietFixture::longLine, 600)), them(u"ok, will do!"_s)};
        QCOMPARE(leads->back().lines, attributed);
    }

    // The scan reads indexes and a few rows; the reading of every row must
    // find the same leads, with the same lines, in the same order.
    void agreesWithTheFullReading_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("sparse");
        QTest::newRow("rowids side by side") << 1u << false;
        QTest::newRow("rowids far apart") << 2u << true;
    }
    void agreesWithTheFullReading()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, sparse);
        const QString path = m_dir.filePath(u"random%1.db"_s.arg(seed));
        {
            ChatDbFixture db(path, ChatDbFixture::Shape::Full);
            randomHistory(db, seed);
            if (sparse) {
                db.exec(u"UPDATE message SET ROWID = ROWID * 1000 + 100000000"_s);
                db.exec(u"UPDATE chat_message_join SET message_id = message_id * 1000 + 100000000"_s);
            }
        }
        MessagesDB::setPathOverride(path);
        const auto leads = scanNow();
        const auto all = QuietScan::withDB([](const sqlite::Connection &db) { return QuietScan::scanAll(db, kNow); });
        QVERIFY(leads && all);
        QVERIFY(all->size() > 100);
        QCOMPARE(ids(*leads), ids(*all));
        QVERIFY(*leads == *all);
    }

    // Rowids may lie anywhere in the 64-bit range: the messages move to the
    // given places, and the scan finds what it found before.
    void anySpanOfRowids_data()
    {
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        QTest::addColumn<QByteArrayList>("moves"); // each with its value bound as ?1
        QTest::addColumn<QList<qint64>>("values");
        const QByteArrayList ends{
            "UPDATE chat_message_join SET message_id = ?1 WHERE message_id = (SELECT MIN(ROWID) FROM message)",
            "UPDATE message SET ROWID = ?1 WHERE ROWID = (SELECT MIN(ROWID) FROM message)",
            "UPDATE chat_message_join SET message_id = ?1 WHERE message_id = (SELECT MAX(ROWID) FROM message)",
            "UPDATE message SET ROWID = ?1 WHERE ROWID = (SELECT MAX(ROWID) FROM message)"};
        QTest::newRow("zero and the largest") << ends << QList<qint64>{0, 0, max, max};
        QTest::newRow("the smallest and the largest") << ends << QList<qint64>{min, min, max, max};
        // All of them side by side, within a thousand of either end.
        const QByteArrayList shift{"UPDATE chat_message_join SET message_id = message_id + ?1",
                                   "UPDATE message SET ROWID = ROWID + ?1"};
        QTest::newRow("at the top") << shift << QList<qint64>{max - 1000, max - 1000};
        QTest::newRow("at the bottom") << shift << QList<qint64>{min + 1000, min + 1000};
    }
    void anySpanOfRowids()
    {
        QFETCH(QByteArrayList, moves);
        QFETCH(QList<qint64>, values);
        const QString path = m_dir.filePath(u"span-%1.db"_s.arg(QString::fromLatin1(QTest::currentDataTag())).replace(u' ', u'-'));
        QVERIFY(QFile::copy(dbPath(), path));
        {
            sqlite3 *raw = nullptr;
            QCOMPARE(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
            QVERIFY(values.size() == moves.size());
            for (qsizetype i = 0; i < moves.size(); ++i) {
                sqlite3_stmt *st = nullptr;
                QCOMPARE(sqlite3_prepare_v2(raw, moves[i].constData(), -1, &st, nullptr), SQLITE_OK);
                sqlite3_bind_int64(st, 1, values[i]);
                const int rc = sqlite3_step(st);
                sqlite3_finalize(st);
                QCOMPARE(rc, SQLITE_DONE);
            }
            sqlite3_close(raw);
        }
        MessagesDB::setPathOverride(path);
        const auto leads = scanNow();
        const auto all = QuietScan::withDB([](const sqlite::Connection &db) { return QuietScan::scanAll(db, kNow); });
        QVERIFY(leads && all);
        QCOMPARE(ids(*leads), quietFixture::expectedIds);
        QVERIFY(*leads == *all);
    }

    void fallsBackWithoutTheServiceColumn()
    {
        const QString older = m_dir.filePath(u"older.db"_s);
        QVERIFY(QFile::copy(dbPath(), older));
        {
            sqlite3 *raw = nullptr;
            QCOMPARE(sqlite3_open(older.toUtf8().constData(), &raw), SQLITE_OK);
            QCOMPARE(sqlite3_exec(raw,
                                  "DROP INDEX chat_idx_chat_identifier_service_name;"
                                  "DROP INDEX chat_idx_chat_room_name_service_name;"
                                  "ALTER TABLE chat DROP COLUMN service_name",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(raw);
        }
        MessagesDB::setPathOverride(older);
        const auto leads = scanNow();
        QVERIFY(leads);
        QCOMPARE(ids(*leads), quietFixture::expectedIds);
        for (const QuietLead &lead : *leads)
            QCOMPARE(lead.chatService, std::optional(QString()));
    }

    void failsWhenTheDatabaseCannotBeRead()
    {
        MessagesDB::setPathOverride(m_dir.filePath(u"missing/chat.db"_s));
        bool ran = false;
        const auto none = QuietScan::withDB([&](const sqlite::Connection &) {
            ran = true;
            return std::optional(1);
        });
        QCOMPARE(none, std::nullopt);
        QVERIFY(!ran);
        QCOMPARE(QuietScan::replied({u"x"_s}, kNow), std::nullopt);

        const QString brokenPath = m_dir.filePath(u"broken.db"_s);
        MessagesDB::setPathOverride(brokenPath);
        ChatDbFixture broken(brokenPath);
        broken.exec(u"DROP TABLE chat_message_join"_s);
        QCOMPARE(scanNow(), std::nullopt);
    }

    void quietChats_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<qint64>("mine");
        QTest::addColumn<qint64>("theirs");
        QTest::addColumn<bool>("kept");

        const qint64 quiet = ago(30 * kDay);
        QTest::newRow("quiet number") << u"+15552010001"_s << quiet << 1LL << 2LL << true;
        QTest::newRow("quiet address") << u"anna@example.com"_s << quiet << 1LL << 2LL << true;
        QTest::newRow("nine digits") << u"+155520100"_s << quiet << 1LL << 2LL << false;
        QTest::newRow("short code") << u"12345"_s << quiet << 1LL << 2LL << false;
        QTest::newRow("NoReply address") << u"NoReply@shop.example"_s << quiet << 1LL << 2LL << false;
        QTest::newRow("no-reply address") << u"no-reply@shop.example"_s << quiet << 1LL << 2LL << false;
        QTest::newRow("user never wrote") << u"+15552010001"_s << quiet << 0LL << 5LL << false;
        QTest::newRow("they wrote once") << u"+15552010001"_s << quiet << 4LL << 1LL << false;
        QTest::newRow("at the newest bound") << u"+15552010001"_s << ago(21 * kDay) << 1LL << 2LL << false;
        QTest::newRow("at the oldest bound") << u"+15552010001"_s << ago(365 * kDay) << 1LL << 2LL << false;
        QTest::newRow("person active elsewhere") << u"555-201-0002"_s << quiet << 1LL << 2LL << false;
    }
    void quietChats()
    {
        QFETCH(QString, handle);
        QFETCH(qint64, last);
        QFETCH(qint64, mine);
        QFETCH(qint64, theirs);
        QFETCH(bool, kept);
        const std::vector<Summary> chats{{u"g"_s, handle, last, mine, theirs, {}},
                                         {u"active"_s, u"+15552010002"_s, ago(kDay), 3, 3, {}}};
        const auto quiet = QuietScan::quietChats(chats, ago(21 * kDay), ago(365 * kDay), 400);
        QCOMPARE(quiet.size(), size_t(kept ? 1 : 0));
    }

    void quietChatsKeepsTheNewestWithinTheLimit()
    {
        const std::vector<Summary> chats{{u"a"_s, u"+15552010001"_s, ago(90 * kDay), 1, 2, {}},
                                         {u"b"_s, u"+15552010002"_s, ago(30 * kDay), 1, 2, {}},
                                         {u"c"_s, u"+15552010003"_s, ago(60 * kDay), 1, 2, {}}};
        const auto quiet = QuietScan::quietChats(chats, ago(21 * kDay), ago(365 * kDay), 2);
        QCOMPARE(quiet.size(), size_t(2));
        QCOMPARE(quiet[0].guid, u"b"_s);
        QCOMPARE(quiet[1].guid, u"c"_s);
    }

    void worthIt_data()
    {
        QTest::addColumn<std::vector<QuietLine>>("lines");
        QTest::addColumn<bool>("worth");

        QTest::newRow("a real talk") << std::vector{them(u"Is it still available"_s), me(u"Yes"_s), them(u"ok"_s)}
                                     << true;
        QTest::newRow("one of theirs") << std::vector{them(u"Is it still available"_s), me(u"Yes"_s)} << false;
        QTest::newRow("none of mine") << std::vector{them(u"Is it still available"_s), them(u"hello?"_s)} << false;
        QTest::newRow("message and data rates")
            << std::vector{them(u"Is it still available"_s), them(u"Msg&Data rates may apply"_s), me(u"Yes"_s)}
            << false;
        QTest::newRow("a tracking number")
            << std::vector{them(u"Is it still available"_s), them(u"Your Tracking Number is 1Z9"_s), me(u"Yes"_s)}
            << false;
        QTest::newRow("automated, written by me")
            << std::vector{them(u"Is it still available"_s), me(u"Re: YOUR ORDER"_s), them(u"ok"_s)} << false;
        QTest::newRow("their texts all short")
            << std::vector{them(u"ok"_s), me(u"Great, see you"_s), them(u"thanks!"_s)} << false;
        QTest::newRow("eight emoji are eight characters")
            << std::vector{them(u"👍👍👍👍👍👍👍👍"_s), me(u"Yes"_s), them(u"ok"_s)} << true;
        QTest::newRow("seven emoji are seven") << std::vector{them(u"👍👍👍👍👍👍👍"_s), me(u"Yes"_s), them(u"ok"_s)} << false;
    }
    void worthIt()
    {
        QFETCH(std::vector<QuietLine>, lines);
        QFETCH(bool, worth);
        QCOMPARE(QuietScan::worthIt(lines), worth);
    }

    void score_data()
    {
        QTest::addColumn<std::vector<QuietLine>>("lines");
        QTest::addColumn<int>("quietDays");
        QTest::addColumn<int>("score");

        QTest::newRow("everything") << std::vector{them(u"Hi"_s), them(u"Saw it"_s), me(u"Great"_s),
                                                   them(u"What's the price?"_s)}
                                    << 30 << 11;
        QTest::newRow("nothing") << std::vector{them(u"Hi"_s), them(u"hello"_s), me(u"bye"_s)} << 200 << 0;
        QTest::newRow("no lines, 21 days") << std::vector<QuietLine>{} << 21 << 2;
        QTest::newRow("no lines, 121 days") << std::vector<QuietLine>{} << 121 << 0;
        QTest::newRow("120 days") << std::vector<QuietLine>{} << 120 << 2;
        QTest::newRow("theirs last, no question") << std::vector{me(u"Hi"_s), them(u"ok"_s)} << 200 << 3;
        QTest::newRow("a question of mine") << std::vector{them(u"Hi"_s), me(u"ok?"_s)} << 200 << 0;
        QTest::newRow("separate has rate") << std::vector{them(u"separate"_s), me(u"ok"_s)} << 200 << 0 + 0 + 2;
        QTest::newRow("next | week across texts")
            << std::vector{them(u"maybe next"_s), them(u"Week works"_s), me(u"ok"_s)} << 200 << 2;
        QTest::newRow("my words do not count") << std::vector{them(u"hi"_s), me(u"the price"_s)} << 200 << 0;
    }
    void score()
    {
        QFETCH(std::vector<QuietLine>, lines);
        QFETCH(int, quietDays);
        QFETCH(int, score);
        QCOMPARE(QuietScan::score(lines, quietDays), score);
    }

    void handleKey_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QString>("key");
        QTest::newRow("country code") << u"+15552010001"_s << u"5552010001"_s;
        QTest::newRow("written out") << u"+1 (555) 201-0001"_s << u"5552010001"_s;
        QTest::newRow("local") << u"555-201-0001"_s << u"5552010001"_s;
        QTest::newRow("short") << u"12345"_s << u"12345"_s;
        QTest::newRow("address") << u"Mira.Kovac@Example.COM"_s << u"mira.kovac@example.com"_s;
        QTest::newRow("no digits") << u"Mira"_s << QString();
        QTest::newRow("other numerals") << u"+٩٦٦٥٥٥٢٠١٠٠٠١"_s << u"٥٥٥٢٠١٠٠٠١"_s;
    }
    void handleKey()
    {
        QFETCH(QString, handle);
        QFETCH(QString, key);
        QCOMPARE(::handleKey(handle), key);
    }

    void pretty_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QString>("shown");
        QTest::newRow("country code") << u"+15552010001"_s << u"(555) 201-0001"_s;
        QTest::newRow("ten digits") << u"5552010001"_s << u"(555) 201-0001"_s;
        QTest::newRow("written out") << u"+1 (555) 201-0001"_s << u"(555) 201-0001"_s;
        QTest::newRow("eleven, not 1") << u"+25552010001"_s << u"+25552010001"_s;
        QTest::newRow("twelve") << u"+445552010001"_s << u"+445552010001"_s;
        QTest::newRow("five") << u"12345"_s << u"12345"_s;
        QTest::newRow("address") << u"a5552010001@b.c"_s << u"a5552010001@b.c"_s;
    }
    void pretty()
    {
        QFETCH(QString, handle);
        QFETCH(QString, shown);
        QCOMPARE(QuietScan::pretty(handle), shown);
    }

    void service_data()
    {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<std::optional<QString>>("serviceName");
        QTest::addColumn<QString>("service");
        QTest::newRow("SMS guid wins") << u"SMS;-;+1555"_s << std::optional(u"iMessage"_s) << u"SMS"_s;
        QTest::newRow("iMessage guid wins") << u"iMessage;-;+1555"_s << std::optional(u"SMS"_s) << u"iMessage"_s;
        QTest::newRow("RCS") << u"any;-;+1555"_s << std::optional(u"RCS"_s) << u"SMS"_s;
        QTest::newRow("sms") << u"any;-;+1555"_s << std::optional(u"sms"_s) << u"SMS"_s;
        QTest::newRow("no name") << u"any;-;+1555"_s << std::optional<QString>() << u"iMessage"_s;
        QTest::newRow("other name") << u"any;-;+1555"_s << std::optional(u"Jabber"_s) << u"iMessage"_s;
    }
    void service()
    {
        QFETCH(QString, guid);
        QFETCH(std::optional<QString>, serviceName);
        QFETCH(QString, service);
        QCOMPARE(QuietScan::service(guid, serviceName), service);
    }

    void initials_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words") << std::optional(u"mira kovac"_s) << u"MK"_s;
        QTest::newRow("three words") << std::optional(u"Anna  Maria Lopez"_s) << u"AM"_s;
        QTest::newRow("one word") << std::optional(u"Mira"_s) << u"M"_s;
        QTest::newRow("accent") << std::optional(u"e\u0301mile zola"_s) << u"E\u0301Z"_s;
        QTest::newRow("blanks only") << std::optional(u"   "_s) << QString();
        QTest::newRow("empty") << std::optional(QString()) << u"#"_s;
        QTest::newRow("absent") << std::optional<QString>() << u"#"_s;
    }
    void initials()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, initials);
        QuietLead lead;
        lead.name = name;
        QCOMPARE(lead.initials(), initials);
    }

    void unanswered_data()
    {
        QTest::addColumn<std::vector<QuietLine>>("lines");
        QTest::addColumn<std::optional<QString>>("lastFromThem");
        QTest::addColumn<bool>("unanswered");
        QTest::newRow("no lines") << std::vector<QuietLine>{} << std::optional<QString>() << false;
        QTest::newRow("their question last")
            << std::vector{me(u"Hi"_s), them(u"When?"_s)} << std::optional(u"When?"_s) << true;
        QTest::newRow("their statement last")
            << std::vector{them(u"When?"_s), them(u"ok"_s)} << std::optional(u"ok"_s) << false;
        QTest::newRow("mine last") << std::vector{them(u"When?"_s), me(u"Soon"_s)} << std::optional(u"When?"_s)
                                   << false;
        QTest::newRow("all mine") << std::vector{me(u"When?"_s)} << std::optional<QString>() << false;
    }
    void unanswered()
    {
        QFETCH(std::vector<QuietLine>, lines);
        QFETCH(std::optional<QString>, lastFromThem);
        QFETCH(bool, unanswered);
        QuietLead lead;
        lead.lines = lines;
        QCOMPARE(lead.lastFromThem(), lastFromThem);
        QCOMPARE(lead.unanswered(), unanswered);
    }

    void lineJson()
    {
        const QuietLine line{u"Hi"_s, true};
        QCOMPARE(QuietLine::fromJson(line.toJson()), std::optional(line));
        QCOMPARE(QuietLine::fromJson(QJsonObject{{u"text"_s, u"Hi"_s}}), std::nullopt);
    }

    void replied()
    {
        const QString path = m_dir.filePath(u"replies.db"_s);
        MessagesDB::setPathOverride(path);
        ChatDbFixture db(path);
        const QDateTime since = kNow.addSecs(-kDay);
        addConversation(db, kNow, u"answered"_s, u"+15552010001"_s, {{kDay - 60, u"Yes, let's talk"_s}});
        addConversation(db, kNow, u"reaction"_s, u"+15552010002"_s, {{kDay - 60, u"Liked it"_s, false, 2001}});
        addConversation(db, kNow, u"mine"_s, u"+15552010003"_s, {{kDay - 60, u"Hello?"_s, true}});
        addConversation(db, kNow, u"before"_s, u"+15552010004"_s, {{kDay + 60, u"Yes"_s}});
        addConversation(db, kNow, u"not asked"_s, u"+15552010005"_s, {{60, u"Yes"_s}});
        addConversation(db, kNow, u"at that moment"_s, u"+15552010006"_s, {{kDay, u"Yes"_s}});
        const QStringList asked{u"answered"_s, u"reaction"_s, u"mine"_s, u"before"_s, u"at that moment"_s};
        QCOMPARE(QuietScan::replied(asked, since), std::optional(QSet<QString>{u"answered"_s}));
        QCOMPARE(QuietScan::replied({}, since), std::optional(QSet<QString>()));
    }
};

QTEST_GUILESS_MAIN(TestQuietScan)
#include "quiet_scan.moc"
