#include "messages/AppleTime.h"
#include "messages/Line.h"
#include "messages/MessagesDB.h"
#include "messages/RelayDB.h"
#include "platform/Defaults.h"
#include "support/ChatDbFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <thread>

using namespace Qt::StringLiterals;

using Shape = ChatDbFixture::Shape;

Q_DECLARE_METATYPE(ChatDbFixture::Shape)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(ChatRow)

class TestRelayDb : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    MemoryDefaults m_defaults;
    int m_seq = 0;

    // A fresh fixture that every reader sees as the Messages database.
    std::unique_ptr<ChatDbFixture> fixture(Shape shape = Shape::Small)
    {
        const QString path = m_dir.filePath(QStringLiteral("chat-%1.db").arg(++m_seq));
        MessagesDB::setPathOverride(path);
        return std::make_unique<ChatDbFixture>(path, shape);
    }

    static ChatRow row(const QString &guid)
    {
        ChatRow r;
        r.guid = guid;
        r.chatGuid = QStringLiteral("iMessage;-;+15552010009");
        r.date = 700'000'000'000'000'000;
        return r;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Defaults::setStandard(&m_defaults);
        RelayDB::setBusyTimeoutForTests(5); // a locked database fails at once
    }
    void cleanupTestCase()
    {
        Defaults::setStandard(nullptr);
        MessagesDB::setPathOverride(std::nullopt);
    }

    void rows_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<bool>("full");
        QTest::newRow("small schema") << Shape::Small << true;
        QTest::newRow("full schema") << Shape::Full << true;
        QTest::newRow("no thread_originator_guid, reduced query") << Shape::Small << false;
        QTest::newRow("full schema, reduced query") << Shape::Full << false;
    }
    void rows()
    {
        QFETCH(Shape, shape);
        QFETCH(bool, full);
        auto db = fixture(shape);
        const qint64 h = db->addHandle(QStringLiteral("+15552010009"));
        const qint64 chat = db->addChat(
            {.guid = QStringLiteral("iMessage;-;+15552010009"), .displayName = QStringLiteral("Team")}, {h});
        const qint64 bare = db->addChat({.guid = QStringLiteral("SMS;-;+15550000000"), .displayName = std::nullopt});

        const qint64 r1 = db->addMessage({.guid = QStringLiteral("G1"),
                                          .text = QStringLiteral(" Hi there "),
                                          .date = 100,
                                          .dateDelivered = std::nullopt,
                                          .fromMe = true,
                                          .associatedType = std::nullopt,
                                          .handleId = h,
                                          .error = std::nullopt,
                                          .threadOriginator = QStringLiteral("G0"),
                                          .chatId = chat});
        db->addMessage({.guid = QStringLiteral("orphan"), .text = QStringLiteral("no chat"), .date = 101});
        const qint64 r3 = db->addMessage({.guid = QStringLiteral("G3"),
                                          .text = QStringLiteral(" \n"),
                                          .attributedBody = typedStream::attributedBody("from body"),
                                          .date = 102,
                                          .dateDelivered = 103,
                                          .associatedType = 2001,
                                          .error = 22,
                                          .chatId = bare});
        const qint64 r4 =
            db->addMessage({.guid = QStringLiteral("G4"), .text = QStringLiteral("  "), .date = 104, .chatId = bare});
        const qint64 r5 = db->addMessage({.guid = QStringLiteral("G5"),
                                          .text = std::nullopt,
                                          .attributedBody = QByteArray("junk"),
                                          .date = 105,
                                          .chatId = bare});
        db->addMessage({.guid = QStringLiteral("chat gone"), .text = QStringLiteral("t"), .date = 105, .chatId = 999});
        const qint64 r6 =
            db->addMessage({.guid = QStringLiteral("G6"), .text = std::nullopt, .date = 106, .chatId = bare});

        if (!full) {
            db->exec(QStringLiteral("DROP INDEX IF EXISTS message_idx_thread_originator_guid"));
            db->exec(QStringLiteral("ALTER TABLE message DROP COLUMN thread_originator_guid"));
        }

        const auto rows = RelayDB::rows(0, 500);
        QVERIFY(rows);
        QCOMPARE(rows->size(), size_t(5));

        ChatRow e1;
        e1.guid = QStringLiteral("G1");
        e1.chatGuid = QStringLiteral("iMessage;-;+15552010009");
        e1.fromMe = true;
        e1.handle = QStringLiteral("+15552010009");
        e1.text = QStringLiteral(" Hi there ");
        e1.date = 100;
        e1.rowid = r1;
        if (full) {
            e1.replyTo = QStringLiteral("G0");
            e1.title = QStringLiteral("Team");
        } else {
            e1.title = std::nullopt;
        }
        QCOMPARE(rows->at(0), e1);

        ChatRow e3;
        e3.guid = QStringLiteral("G3");
        e3.chatGuid = QStringLiteral("SMS;-;+15550000000");
        e3.text = QStringLiteral("from body");
        e3.date = 102;
        e3.delivered = 103;
        e3.assocType = 2001;
        e3.rowid = r3;
        e3.error = 22;
        QCOMPARE(rows->at(1), e3);

        QCOMPARE(rows->at(2).rowid, r4);
        QCOMPARE(rows->at(2).text, std::optional(QStringLiteral("  "))); // white space kept, no body
        QCOMPARE(rows->at(3).rowid, r5);
        QCOMPARE(rows->at(3).text, std::optional<QString>()); // unreadable body
        QCOMPARE(rows->at(4).rowid, r6);
        QCOMPARE(rows->at(4).text, std::optional<QString>());
        QVERIFY(!rows->at(4).handle);

        // Paging: strictly after the ROWID, at most `limit`, ascending.
        const auto page = RelayDB::rows(r1, 2);
        QVERIFY(page);
        QCOMPARE(page->size(), size_t(2));
        QCOMPARE(page->at(0).rowid, r3);
        QCOMPARE(page->at(1).rowid, r4);
        QCOMPARE(RelayDB::rows(r6, 500)->size(), size_t(0));
    }

    void olderDatabase()
    {
        // Without associated_message_type even the reduced row query fails:
        // the relay sees an unreadable database, the other reads still work.
        auto db = fixture(Shape::Old);
        const qint64 chat = db->addChat({.guid = QStringLiteral("c")});
        db->addMessage({.guid = QStringLiteral("g"),
                        .text = QStringLiteral("t"),
                        .date = 50,
                        .dateDelivered = 60,
                        .fromMe = true,
                        .account = QStringLiteral("E:me@example.com"),
                        .chatId = chat});
        QVERIFY(!RelayDB::rows(0, 500));
        QCOMPARE(RelayDB::startRowid(10), std::optional<qint64>(0));
        QCOMPARE(RelayDB::delivered({QStringLiteral("g")}).value(QStringLiteral("g")), qint64(60));
        QCOMPARE(RelayDB::ownHandle(), std::optional(QStringLiteral("me@example.com")));
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("missing file") << u"missing"_s;
        QTest::newRow("not SQLite") << u"garbage"_s;
        QTest::newRow("empty file") << u"empty"_s;
        QTest::newRow("no message table") << u"no-table"_s;
        QTest::newRow("locked") << u"locked"_s;
    }
    void unreadable()
    {
        QFETCH(QString, setup);
        std::unique_ptr<ChatDbFixture> db;
        const QString path = m_dir.filePath(QStringLiteral("bad-%1.db").arg(++m_seq));
        MessagesDB::setPathOverride(path);
        if (setup == u"garbage" || setup == u"empty") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (setup == u"garbage")
                f.write(QByteArray(4096, 'z'));
        } else if (setup != u"missing") {
            db = std::make_unique<ChatDbFixture>(path);
            const qint64 chat = db->addChat({.guid = QStringLiteral("c")});
            db->addMessage({.guid = QStringLiteral("g"),
                            .text = QStringLiteral("t"),
                            .fromMe = true,
                            .account = QStringLiteral("E:me@example.com"),
                            .chatId = chat});
            if (setup == u"no-table")
                db->exec(QStringLiteral("DROP TABLE message"));
            if (setup == u"locked")
                db->lockExclusive();
        }
        QVERIFY(!RelayDB::rows(0, 500));
        QVERIFY(!RelayDB::startRowid(0));
        QVERIFY(RelayDB::delivered({QStringLiteral("g")}).isEmpty());
        QVERIFY(!RelayDB::ownHandle());
        if (db && setup == u"locked")
            db->unlock();
    }

    // A read that meets another connection's write lock waits for it (up to
    // 2000 ms) and then reads.
    void waitsOutShortLock()
    {
        auto db = fixture();
        const qint64 chat = db->addChat({.guid = QStringLiteral("c")});
        db->addMessage({.guid = QStringLiteral("g"), .text = QStringLiteral("t"), .chatId = chat});
        RelayDB::setBusyTimeoutForTests(RelayDB::busyTimeoutMs);
        db->lockExclusive();
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            db->unlock();
        });
        const auto rows = RelayDB::rows(0, 500);
        writer.join();
        RelayDB::setBusyTimeoutForTests(5);
        QVERIFY(rows);
        QCOMPARE(rows->size(), size_t(1));
    }

    void startRowid_data()
    {
        QTest::addColumn<QList<qint64>>("dates");
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("empty table") << QList<qint64>{} << qint64(5) << qint64(0);
        QTest::newRow("all at or before") << QList<qint64>{10, 20, 30} << qint64(30) << qint64(3);
        QTest::newRow("first after is the third") << QList<qint64>{10, 20, 30, 40} << qint64(25) << qint64(2);
        QTest::newRow("all after") << QList<qint64>{10, 20} << qint64(0) << qint64(0);
    }
    void startRowid()
    {
        QFETCH(QList<qint64>, dates);
        QFETCH(qint64, before);
        QFETCH(qint64, expected);
        auto db = fixture();
        for (qint64 d : dates)
            db->addMessage({.date = d});
        QCOMPARE(RelayDB::startRowid(before), std::optional(expected));
    }

    void delivered()
    {
        auto db = fixture(Shape::Full);
        db->addMessage({.guid = QStringLiteral("a"), .dateDelivered = 700'000'000'000'000'000});
        db->addMessage({.guid = QStringLiteral("b"), .dateDelivered = std::nullopt});
        db->addMessage({.guid = QStringLiteral("c'); DROP TABLE message; --"), .dateDelivered = 5});
        const auto map = RelayDB::delivered({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("missing"),
                                             QStringLiteral("c'); DROP TABLE message; --")});
        QCOMPARE(map.size(), 3);
        QCOMPARE(map.value(QStringLiteral("a")), qint64(700'000'000'000'000'000));
        QCOMPARE(map.value(QStringLiteral("b")), qint64(0));
        QCOMPARE(map.value(QStringLiteral("c'); DROP TABLE message; --")), qint64(5));
        QVERIFY(RelayDB::delivered({}).isEmpty());
    }

    void ownHandle_data()
    {
        QTest::addColumn<QStringList>("accounts"); // one sent message each
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("most frequent wins") << QStringList{u"E:a@b.co"_s, u"P:+15552010009"_s, u"P:+15552010009"_s}
                                            << std::optional(QStringLiteral("+15552010009"));
        QTest::newRow("unusable values skipped")
            << QStringList{u"p:1234567"_s, u"p:1234567"_s, u"p:1234567"_s, u"E:me@x.io"_s}
            << std::optional(QStringLiteral("me@x.io"));
        QTest::newRow("none usable") << QStringList{u"p:"_s, u"p:"_s, u"ab"_s} << std::optional<QString>();
        QTest::newRow("no sent messages") << QStringList{} << std::optional<QString>();
    }
    void ownHandle()
    {
        QFETCH(QStringList, accounts);
        QFETCH(std::optional<QString>, expected);
        auto db = fixture();
        for (const QString &a : accounts)
            db->addMessage({.fromMe = true, .account = a});
        db->addMessage({.fromMe = false, .account = QStringLiteral("E:them@x.io")});
        db->addMessage({.fromMe = true, .account = QStringLiteral("")});
        QCOMPARE(RelayDB::ownHandle(), expected);
    }

    void handleFromAccount_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("e-mail behind a prefix")
            << u" E:me@example.com \n"_s << std::optional(QStringLiteral("me@example.com"));
        QTest::newRow("number as written")
            << u"P:+1 (555) 201-0009"_s << std::optional(QStringLiteral("+1 (555) 201-0009"));
        QTest::newRow("seven digits") << u"P:5551234"_s << std::optional<QString>();
        QTest::newRow("two characters") << u"ab"_s << std::optional<QString>();
        QTest::newRow("prefix alone") << u"E:"_s << std::optional<QString>();
        QTest::newRow("e-mail without prefix") << u"me@x.io"_s << std::optional(QStringLiteral("me@x.io"));
    }
    void handleFromAccount()
    {
        QFETCH(QString, account);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(Line::handleFromAccount(account), expected);
    }

    void event_data()
    {
        QTest::addColumn<ChatRow>("row");
        QTest::addColumn<QByteArray>("expected"); // compact JSON with sorted keys, or empty for none

        ChatRow r = row(QStringLiteral("G"));
        r.handle = QStringLiteral("+15552010009");
        r.text = QStringLiteral(" \uFFFCHello \n");
        r.delivered = 700'000'000'500'000'000;
        r.replyTo = QStringLiteral("G0");
        r.title = QStringLiteral("Team");
        r.fromMe = true;
        QTest::newRow("full text event")
            << r
            << QByteArray(
                   R"({"chat_guid":"iMessage;-;+15552010009","chat_title":"Team","delivered_at":"2023-03-08T20:26:40.500Z",)"
                   R"("guid":"G","handle":"+15552010009","is_from_me":true,"kind":"text","reply_to":"G0",)"
                   R"("sent_at":"2023-03-08T20:26:40.000Z","text":"Hello","type":"message"})");

        r = row(QStringLiteral("R"));
        r.assocType = 2000;
        r.chatGuid = QString();
        r.replyTo = QString();
        r.title = QString();
        QTest::newRow("reaction without text")
            << r
            << QByteArray(
                   R"({"chat_guid":"","guid":"R","is_from_me":false,"kind":"reaction","sent_at":"2023-03-08T20:26:40.000Z","type":"message"})");
        r.assocType = 3999;
        r.text = QStringLiteral("\uFFFC ");
        QTest::newRow("reaction with emptied text")
            << r
            << QByteArray(
                   R"({"chat_guid":"","guid":"R","is_from_me":false,"kind":"reaction","sent_at":"2023-03-08T20:26:40.000Z","text":"","type":"message"})");
        // Out-of-range values, the 32-bit ones included, are never reactions.
        for (qint64 t : {qint64(1999), qint64(4000), qint64(-1), qint64(0), (qint64(1) << 32) + 2000,
                         std::numeric_limits<qint64>::min()}) {
            ChatRow n = row(QStringLiteral("N"));
            n.assocType = t;
            n.text = QStringLiteral(" \uFFFC \uFFFC");
            QTest::addRow("assocType %lld, only U+FFFC and spaces", static_cast<long long>(t)) << n << QByteArray();
        }
        ChatRow none = row(QStringLiteral("N"));
        QTest::newRow("no text") << none << QByteArray();

        ChatRow s = row(QStringLiteral("S"));
        s.text = QStringLiteral("x");
        s.date = 10'000'000'000;
        QTest::newRow("date 10,000,000,000 is seconds")
            << s
            << QByteArray(
                   R"({"chat_guid":"iMessage;-;+15552010009","guid":"S","is_from_me":false,"kind":"text","sent_at":"2317-11-21T17:46:40.000Z","text":"x","type":"message"})");
        s.date = 10'000'000'001;
        QTest::newRow("date 10,000,000,001 is nanoseconds")
            << s
            << QByteArray(
                   R"({"chat_guid":"iMessage;-;+15552010009","guid":"S","is_from_me":false,"kind":"text","sent_at":"2001-01-01T00:00:10.000Z","text":"x","type":"message"})");
    }
    void event()
    {
        QFETCH(ChatRow, row);
        QFETCH(QByteArray, expected);
        const auto e = RelayDB::event(row);
        if (expected.isEmpty()) {
            QVERIFY(!e);
            return;
        }
        QVERIFY(e);
        QCOMPARE(QJsonDocument(e->toJson()).toJson(QJsonDocument::Compact), expected);
    }
    void eventCuts()
    {
        ChatRow r = row(QStringLiteral("L"));
        r.text = QString(24'999, u'x') + QStringLiteral("😀");
        r.title = QString(199, u't') + QStringLiteral("😀") + QString(49, u't');
        const auto e = RelayDB::event(r);
        QVERIFY(e);
        QCOMPARE(e->text->size(), 20'000);
        QCOMPARE(*e->chatTitle, QString(199, u't')); // never half a surrogate pair
    }

    void relayMark()
    {
        const QString key = RelayMark::key(QStringLiteral("acct-1"), QStringLiteral("+15552010009"));
        QCOMPARE(key, QStringLiteral("relayRowid.acct-1.+15552010009"));
        QVERIFY(!RelayMark::load(QStringLiteral("acct-1"), QStringLiteral("+15552010009")));

        RelayMark::save(QStringLiteral("acct-1"), QStringLiteral("+15552010009"), 9'007'199'254'740'993);
        QCOMPARE(m_defaults.raw(key)->type, Defaults::Type::Integer);
        QCOMPARE(RelayMark::load(QStringLiteral("acct-1"), QStringLiteral("+15552010009")),
                 std::optional<qint64>(9'007'199'254'740'993));
        QVERIFY(!RelayMark::load(QStringLiteral("acct-2"), QStringLiteral("+15552010009")));

        m_defaults.setText(key, QStringLiteral("42")); // a text is no position
        QVERIFY(!RelayMark::load(QStringLiteral("acct-1"), QStringLiteral("+15552010009")));
        m_defaults.setNumber(key, 42.0);
        QCOMPARE(RelayMark::load(QStringLiteral("acct-1"), QStringLiteral("+15552010009")), std::optional<qint64>(42));

        RelayMark::clear(QStringLiteral("acct-1"), QStringLiteral("+15552010009"));
        QVERIFY(!m_defaults.contains(key));
    }
};

QTEST_GUILESS_MAIN(TestRelayDb)
#include "db_relay.moc"
