#include "base/Failure.h"
#include "messages/AppleTime.h"
#include "messages/MessagesDB.h"
#include "platform/FileProbe.h"
#include "support/ChatDbFixture.h"
#include "support/PlatformFakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <limits>

using namespace Qt::StringLiterals;

using Shape = ChatDbFixture::Shape;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(MessagesAccess)
Q_DECLARE_METATYPE(ChatDbFixture::Shape)

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray filler(qsizetype n)
{
    QByteArray out(n, 'a');
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char('a' + i % 26);
    return out;
}

// The marker and the "+" that precede the length field in a real value.
const QByteArray kHead = QByteArray("\x04\x0bstreamtypedNSString\x01\x94\x84\x01+");

} // namespace

class TestMessagesDb : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    ScriptedFileProbe *m_probe = nullptr;

    QString folder() const { return m_home.path() + QStringLiteral("/Library/Messages"); }
    QString dbPath() const { return folder() + QStringLiteral("/chat.db"); }

    // A chat.db at the real path with a sent text, or nothing when shape is null.
    void freshHome()
    {
        QDir(m_home.path() + QStringLiteral("/Library")).removeRecursively();
        MessagesDB::setPathOverride(std::nullopt);
        delete m_probe;
        m_probe = new ScriptedFileProbe;
        FileProbe::setStandard(m_probe);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
    }
    void init() { freshHome(); }
    void cleanupTestCase()
    {
        FileProbe::setStandard(nullptr);
        delete m_probe;
    }

    void attributedBody_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<QString>>("expected");

        const QString longText = QString::fromLatin1(filler(70000));
        const QString mid = QString::fromLatin1(filler(300));
        QTest::newRow("one-byte length") << typedStream::attributedBody("Hello there")
                                         << std::optional(QStringLiteral("Hello there"));
        QTest::newRow("0x81 length, 300 bytes") << typedStream::attributedBody(filler(300)) << std::optional(mid);
        QTest::newRow("0x81 0x2C 0x01 by hand")
            << kHead + bytes({0x81, 0x2C, 0x01}) + filler(300) + "\x86" << std::optional(mid);
        QTest::newRow("0x82 length, 70,000 bytes")
            << typedStream::attributedBody(filler(70000)) << std::optional(longText);
        QTest::newRow("attachment characters kept")
            << typedStream::attributedBody(QStringLiteral("\uFFFCsee this").toUtf8())
            << std::optional(QStringLiteral("\uFFFCsee this"));
        QTest::newRow("multibyte text") << typedStream::attributedBody(QStringLiteral("café 👍").toUtf8())
                                        << std::optional(QStringLiteral("café 👍"));
        // No "+" within 16 bytes: the length byte sits one past the window's end.
        QTest::newRow("no plus: length after the window")
            << QByteArray("NSString") + QByteArray(16, '\x01') + "?" + bytes({3}) + "abc"
            << std::optional(QStringLiteral("abc"));
        QTest::newRow("no plus: window runs off the end")
            << QByteArray("xNSString") + QByteArray(5, '\x01') << std::optional<QString>();
        QTest::newRow("8 bytes") << QByteArray("NSString") << std::optional<QString>();
        QTest::newRow("empty") << QByteArray() << std::optional<QString>();
        QTest::newRow("no marker") << QByteArray("streamtyped NSStrin+\x05hello") << std::optional<QString>();
        QTest::newRow("length zero") << kHead + bytes({0}) + "abc" << std::optional<QString>();
        QTest::newRow("text runs past the end") << kHead + bytes({10}) + "abc" << std::optional<QString>();
        QTest::newRow("0x81 cut inside its length") << kHead + bytes({0x81, 0x2C}) << std::optional<QString>();
        QTest::newRow("0x81 text cut short")
            << kHead + bytes({0x81, 0x2C, 0x01}) + filler(299) << std::optional<QString>();
        QTest::newRow("0x82 cut inside its length")
            << kHead + bytes({0x82, 0x70, 0x11, 0x01}) << std::optional<QString>();
        QTest::newRow("0x82 text cut short")
            << kHead + bytes({0x82, 0x70, 0x11, 0x01, 0x00}) + filler(69999) << std::optional<QString>();
        QTest::newRow("plus is the last byte") << kHead << std::optional<QString>();
        QTest::newRow("invalid UTF-8") << kHead + bytes({4, 'a', 0xFF, 'b', 'c'}) << std::optional<QString>();
        QTest::newRow("overlong UTF-8") << kHead + bytes({2, 0xC0, 0xAF}) << std::optional<QString>();
        QTest::newRow("UTF-8 surrogate") << kHead + bytes({3, 0xED, 0xA0, 0x80}) << std::optional<QString>();
        QTest::newRow("UTF-8 sequence cut by the length")
            << kHead + bytes({2, 'a', 0xC3, 0xA9}) << std::optional<QString>();
    }
    void attributedBody()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(MessagesDB::textFromAttributedBody(value), expected);
    }

    void masks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("number and e-mail") << QStringLiteral("Call +1 (555) 201-0009 or mail jo.doe@Example.COM")
                                           << QStringLiteral("Call [number] or mail [email]");
        QTest::newRow("seven digits kept") << QStringLiteral("code 5551234 ok") << QStringLiteral("code 5551234 ok");
        QTest::newRow("eight digits masked")
            << QStringLiteral("code 55512345 ok") << QStringLiteral("code [number] ok");
        QTest::newRow("dotted number") << QStringLiteral("555.201.0009") << QStringLiteral("[number]");
        QTest::newRow("e-mail before phone")
            << QStringLiteral("write 12345678@example.com") << QStringLiteral("write [email]");
        QTest::newRow("no at sign") << QStringLiteral("see example.com") << QStringLiteral("see example.com");
    }
    void masks()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(MessagesDB::masked(text), expected);
    }

    void clipped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("expectedLength");
        const QString family = QStringLiteral("👨‍👩‍👧"); // 8 units, one character
        QTest::newRow("within the limit") << QStringLiteral("hello") << 5 << 5;
        QTest::newRow("600 units to 500") << QString(600, u'x') << 500 << 500;
        QTest::newRow("surrogate pair at 500/501") << QString(499, u'x') + QStringLiteral("😀") + u'y' << 500 << 499;
        QTest::newRow("joined emoji never split") << QString(496, u'x') + family << 500 << 496;
        QTest::newRow("joined emoji fits exactly") << QString(492, u'x') + family + u'y' << 500 << 500;
        QTest::newRow("combining accent kept whole") << QString(499, u'x') + QStringLiteral("e\u0301") << 500 << 499;
    }
    void clipped()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(int, expectedLength);
        const QString cut = clippedUTF16(text, limit);
        QCOMPARE(cut.size(), expectedLength);
        QVERIFY(text.startsWith(cut));
    }

    void appleTime_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("zero") << qint64(0) << ref;
        QTest::newRow("seconds") << qint64(700000000) << ref.addSecs(700000000);
        QTest::newRow("10,000,000,000 is seconds") << qint64(10'000'000'000) << ref.addSecs(10'000'000'000);
        QTest::newRow("10,000,000,001 is nanoseconds") << qint64(10'000'000'001) << ref.addMSecs(10'000);
        QTest::newRow("nanoseconds") << qint64(700'000'000'250'000'000) << ref.addSecs(700'000'000).addMSecs(250);
        QTest::newRow("negative is seconds") << qint64(-60) << ref.addSecs(-60);
    }
    void appleTime()
    {
        QFETCH(qint64, stored);
        QFETCH(QDateTime, expected);
        QCOMPARE(appleTime::moment(stored), expected);
    }
    void appleTimeBound()
    {
        const QDateTime t(QDate(2025, 1, 31), QTime(9, 5, 7, 250), Qt::UTC);
        const qint64 ns = appleTime::nanoseconds(t);
        QCOMPARE(ns, qint64(760007107) * 1'000'000'000 + 250'000'000);
        QCOMPARE(appleTime::moment(ns), t);
    }
    void appleTimeFarNegativeStaysInThePast()
    {
        // A corrupt date must not wrap around to a moment after the reference date.
        const qint64 lowest = std::numeric_limits<qint64>::min();
        QVERIFY(appleTime::moment(lowest) < appleTime::moment(-1));
        QVERIFY(appleTime::moment(lowest / 100) < appleTime::moment(-1));
    }

    void pickSamples_data()
    {
        QTest::addColumn<QStringList>("texts"); // newest first
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("reactions") << QStringList{QStringLiteral("Loved \u201CSee you at 5\u201D"),
                                                  QStringLiteral("Loved it"),
                                                  QStringLiteral("Reacted 👍 to \u201CHi\u201D"),
                                                  QStringLiteral("Removed a heart from \u201Cyo\u201D"),
                                                  QStringLiteral("Laughed at \u201Cha\u201D")}
                                   << QStringList{QStringLiteral("Loved it")};
        QTest::newRow("one character or fewer")
            << QStringList{QStringLiteral("k"), QStringLiteral("ok"), QStringLiteral(" \uFFFC \n"),
                           QStringLiteral("👍🏽"), QStringLiteral("e\u0301")}
            << QStringList{QStringLiteral("ok")};
        QTest::newRow("cleaned and masked")
            << QStringList{QStringLiteral("  \uFFFCCall me at +1 (555) 201-0009 or a@b.io \n")}
            << QStringList{QStringLiteral("Call me at [number] or [email]")};
        QTest::newRow("duplicates: newer wins, own case")
            << QStringList{QStringLiteral("Sounds good"), QStringLiteral("sounds good"), QStringLiteral("SOUNDS GOOD ")}
            << QStringList{QStringLiteral("Sounds good")};
        QTest::newRow("canonically equal duplicates")
            << QStringList{QStringLiteral("caf\u00E9 later"), QStringLiteral("cafe\u0301 later")}
            << QStringList{QStringLiteral("caf\u00E9 later")};
        QTest::newRow("duplicates after masking")
            << QStringList{QStringLiteral("call 5552010009"), QStringLiteral("call 5559999999")}
            << QStringList{QStringLiteral("call [number]")};
        QTest::newRow("cut to 500") << QStringList{QString(600, u'x')} << QStringList{QString(500, u'x')};
    }
    void pickSamples()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, expected);
        std::vector<MessagesDB::Row> rows;
        const QDateTime t0(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
        for (int i = 0; i < texts.size(); ++i)
            rows.push_back({texts[i], t0.addSecs(-i), QStringLiteral("SMS")});
        QStringList got;
        for (const Sample &s : MessagesDB::pickSamples(rows)) {
            got << s.text;
            QCOMPARE(s.service, QStringLiteral("SMS"));
        }
        QCOMPARE(got, expected);
    }
    void pickSamplesStopsAt300()
    {
        std::vector<MessagesDB::Row> rows;
        for (int i = 0; i < 400; ++i)
            rows.push_back({QStringLiteral("text number %1").arg(i), QDateTime::currentDateTimeUtc(), QString()});
        const auto samples = MessagesDB::pickSamples(rows);
        QCOMPARE(samples.size(), size_t(300));
        QCOMPARE(samples.back().text, QStringLiteral("text number 299"));
    }

    void access_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<MessagesAccess>("expected");
        QTest::newRow("no Messages folder") << u"none"_s << MessagesAccess::noMessages;
        QTest::newRow("Messages is a file") << u"folder-is-file"_s << MessagesAccess::noMessages;
        QTest::newRow("folder without database") << u"empty-folder"_s << MessagesAccess::noMessages;
        QTest::newRow("folder unlistable, no database") << u"unlistable"_s << MessagesAccess::needsFullDiskAccess;
        QTest::newRow("database hidden (no Full Disk Access)")
            << u"unreadable"_s << MessagesAccess::needsFullDiskAccess;
        QTest::newRow("readable database") << u"ok"_s << MessagesAccess::ok;
        QTest::newRow("empty message table") << u"empty-table"_s << MessagesAccess::ok;
        QTest::newRow("no message table") << u"no-table"_s << MessagesAccess::needsFullDiskAccess;
        QTest::newRow("not SQLite") << u"garbage"_s << MessagesAccess::needsFullDiskAccess;
        QTest::newRow("empty file") << u"empty-file"_s << MessagesAccess::needsFullDiskAccess;
        QTest::newRow("locked database") << u"locked"_s << MessagesAccess::needsFullDiskAccess;
    }
    void access()
    {
        QFETCH(QString, setup);
        QFETCH(MessagesAccess, expected);
        const QString library = m_home.path() + QStringLiteral("/Library");
        std::unique_ptr<ChatDbFixture> db;
        if (setup == u"folder-is-file") {
            QVERIFY(QDir().mkpath(library));
            QFile f(folder());
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (setup != u"none") {
            QVERIFY(QDir().mkpath(folder()));
        }
        if (setup == u"unlistable") {
            m_probe->denyList(folder());
        } else if (setup == u"ok" || setup == u"unreadable" || setup == u"empty-table" || setup == u"no-table" ||
                   setup == u"locked") {
            db = std::make_unique<ChatDbFixture>(dbPath());
            if (setup != u"empty-table")
                db->addMessage({.text = QStringLiteral("hi")});
            if (setup == u"no-table")
                db->exec(QStringLiteral("DROP TABLE message"));
            if (setup == u"unreadable")
                m_probe->denyRead(dbPath());
            if (setup == u"locked")
                db->lockExclusive();
        } else if (setup == u"garbage" || setup == u"empty-file") {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (setup == u"garbage")
                f.write(QByteArray(4096, 'z'));
        }
        MessagesDB::setBusyTimeoutForTests(5); // a lock that stays is a database that cannot be read
        QCOMPARE(MessagesDB::access(), expected);
        MessagesDB::setBusyTimeoutForTests(MessagesDB::busyTimeoutMs);
        if (db && setup == u"locked")
            db->unlock();
    }

    // Messages writes all the time: a probe that meets its short write lock waits, then reads.
    void accessWaitsOutShortLock()
    {
        QVERIFY(QDir().mkpath(folder()));
        ChatDbFixture db(dbPath());
        db.addMessage({.text = QStringLiteral("hi")});
        db.lockExclusive();
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            db.unlock();
        });
        const MessagesAccess answer = MessagesDB::access();
        writer.join();
        QCOMPARE(answer, MessagesAccess::ok);
    }
    void accessUsesTheRealFolderUnderOverride()
    {
        // The override names the database; the folder probed stays the home's.
        ChatDbFixture db(m_home.path() + QStringLiteral("/elsewhere.db"));
        db.addMessage({.text = QStringLiteral("hi")});
        MessagesDB::setPathOverride(db.path());
        QCOMPARE(MessagesDB::path(), db.path());
        QCOMPARE(MessagesDB::access(), MessagesAccess::noMessages);
        QVERIFY(QDir().mkpath(folder()));
        QCOMPARE(MessagesDB::access(), MessagesAccess::ok);
    }

    void scan_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::newRow("small schema") << Shape::Small;
        QTest::newRow("full schema") << Shape::Full;
        QTest::newRow("older schema, fallback query") << Shape::Old;
    }
    void scan()
    {
        QFETCH(Shape, shape);
        QVERIFY(QDir().mkpath(folder()));
        ChatDbFixture db(dbPath(), shape);
        const qint64 h = db.addHandle(QStringLiteral("+15552010009"));
        const qint64 c1 = db.addChat({.guid = QStringLiteral("iMessage;-;+15552010009")}, {h});
        db.addChat({.guid = QStringLiteral("SMS;-;+15550000000")});
        const qint64 ns = 700'000'000'000'000'000;
        // Newest first by date, whatever the ROWID order.
        db.addMessage({.text = QStringLiteral("older text"), .date = 600'000'000, .fromMe = true, .chatId = c1});
        db.addMessage({.text = QStringLiteral("Ring me on 555 201 0009"),
                       .date = ns + 3'000'000'000,
                       .service = std::nullopt,
                       .fromMe = true,
                       .chatId = c1});
        db.addMessage({.text = QStringLiteral("  \n"),
                       .attributedBody = typedStream::attributedBody("from the body"),
                       .date = ns + 2'000'000'000,
                       .fromMe = true,
                       .chatId = c1});
        db.addMessage(
            {.text = std::nullopt, .attributedBody = QByteArray("broken"), .date = ns + 1'000'000'000, .fromMe = true});
        db.addMessage({.text = std::nullopt, .date = ns + 900'000'000, .fromMe = true});
        db.addMessage({.text = QStringLiteral("incoming"), .date = ns + 4'000'000'000, .fromMe = false, .chatId = c1});
        db.addMessage({.text = QStringLiteral("Loved \u201Colder text\u201D"),
                       .date = ns + 5'000'000'000,
                       .fromMe = true,
                       .associatedType = 2000});
        db.addMessage(
            {.text = QStringLiteral("a group event"), .date = ns + 6'000'000'000, .fromMe = true, .itemType = 1});

        const MessagesScan result = MessagesDB::scan();
        QCOMPARE(result.conversations, qint64(2));
        QCOMPARE(result.messages, qint64(8));
        QCOMPARE(result.sent, qint64(7));
        QStringList texts;
        for (const Sample &s : result.samples)
            texts << s.text;
        QStringList expected{QStringLiteral("Ring me on [number]"), QStringLiteral("from the body"),
                             QStringLiteral("older text")};
        if (shape == Shape::Old)
            expected.prepend(QStringLiteral("a group event")); // item types unknown to older databases
        QCOMPARE(texts, expected);
        const Sample &ring = result.samples[shape == Shape::Old ? 1 : 0];
        QCOMPARE(ring.service, QString());
        QCOMPARE(ring.sentAt, appleTime::moment(ns + 3'000'000'000));
        QCOMPARE(result.samples.back().sentAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addSecs(600'000'000));
        QCOMPARE(result.samples.back().service, QStringLiteral("iMessage"));
    }
    void scanBadDatabases_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<qint64>("conversations");
        QTest::addColumn<qint64>("messages");
        QTest::addColumn<int>("samples");
        QTest::newRow("not SQLite") << u"garbage"_s << qint64(0) << qint64(0) << 0;
        QTest::newRow("empty file") << u"empty-file"_s << qint64(0) << qint64(0) << 0;
        QTest::newRow("no chat table") << u"no-chat"_s << qint64(0) << qint64(1) << 1;
        QTest::newRow("no sent texts") << u"incoming-only"_s << qint64(1) << qint64(1) << 0;
        QTest::newRow("no date column") << u"no-date"_s << qint64(1) << qint64(1) << 0;
        QTest::newRow("locked") << u"locked"_s << qint64(0) << qint64(0) << 0;
    }
    void scanBadDatabases()
    {
        QFETCH(QString, setup);
        QFETCH(qint64, conversations);
        QFETCH(qint64, messages);
        QFETCH(int, samples);
        QVERIFY(QDir().mkpath(folder()));
        std::unique_ptr<ChatDbFixture> db;
        if (setup == u"garbage" || setup == u"empty-file") {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (setup == u"garbage")
                f.write(QByteArray(4096, 'z'));
        } else {
            db = std::make_unique<ChatDbFixture>(dbPath());
            db->addChat({.guid = QStringLiteral("iMessage;-;a@b.co")});
            db->addMessage({.text = QStringLiteral("hello there"), .fromMe = setup != u"incoming-only"});
            if (setup == u"no-chat")
                db->exec(QStringLiteral("DROP TABLE chat"));
            if (setup == u"no-date")
                db->exec(QStringLiteral("ALTER TABLE message DROP COLUMN date"));
            if (setup == u"locked")
                db->lockExclusive();
        }
        MessagesScan result;
        try {
            result = MessagesDB::scan();
        } catch (const ZibError &e) {
            QFAIL(qPrintable(e.message));
        }
        QCOMPARE(result.conversations, conversations);
        QCOMPARE(result.messages, messages);
        QCOMPARE(int(result.samples.size()), samples);
        if (db && setup == u"locked")
            db->unlock();
    }
    void scanWithoutDatabaseThrows()
    {
        QVERIFY(QDir().mkpath(folder()));
        try {
            MessagesDB::scan();
            QFAIL("no error");
        } catch (const ZibError &e) {
            QCOMPARE(e.message, QStringLiteral("Zib can't open your Messages yet. Turn on Full Disk Access."));
            QCOMPARE(e.status, 0);
            QVERIFY(!e.code);
        }
    }
};

QTEST_GUILESS_MAIN(TestMessagesDb)
#include "db_messages.moc"
