// The status file: its exact bytes, where it goes, and that a reader never
// sees half of it.

#include "app/StatusFile.h"
#include "base/Clock.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

StatusFile::Status paired()
{
    StatusFile::Status s;
    s.version = u"1.4.2"_s;
    s.signedIn = true;
    s.macPaired = true;
    s.sending = true;
    s.permissions = {.fullDiskAccess = true, .messagesAutomation = true, .contacts = false, .notifications = true};
    return s;
}

// The file of a status signed out, with no permission and notifications unknown.
QByteArray unknownFile(const QByteArray &lastError, const QByteArray &version)
{
    return "{\n"
           "  \"lastError\" : " + lastError + ",\n"
           "  \"macPaired\" : false,\n"
           "  \"permissions\" : {\n"
           "    \"contacts\" : false,\n"
           "    \"fullDiskAccess\" : false,\n"
           "    \"messagesAutomation\" : false\n"
           "  },\n"
           "  \"sending\" : false,\n"
           "  \"signedIn\" : false,\n"
           "  \"updatedAt\" : \"2026-03-04T15:21:07.412Z\",\n"
           "  \"version\" : " + version + "\n"
           "}";
}

const QDateTime moment(QDate(2026, 3, 4), QTime(15, 21, 7, 412), Qt::UTC);

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat st
    {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

class TestStatusFile : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VirtualClock> m_clock;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", m_dir->filePath(u"data"_s).toUtf8());
        m_clock = std::make_unique<VirtualClock>(moment.addSecs(60));
        Clock::setStandard(m_clock.get());
    }

    void cleanup() { Clock::setStandard(nullptr); }

    void exactBytes_data()
    {
        QTest::addColumn<StatusFile::Status>("status");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("application") << paired()
                                     << QByteArray("{\n"
                                                   "  \"lastError\" : null,\n"
                                                   "  \"macPaired\" : true,\n"
                                                   "  \"permissions\" : {\n"
                                                   "    \"contacts\" : false,\n"
                                                   "    \"fullDiskAccess\" : true,\n"
                                                   "    \"messagesAutomation\" : true,\n"
                                                   "    \"notifications\" : true\n"
                                                   "  },\n"
                                                   "  \"sending\" : true,\n"
                                                   "  \"signedIn\" : true,\n"
                                                   "  \"updatedAt\" : \"2026-03-04T15:21:07.412Z\",\n"
                                                   "  \"version\" : \"1.4.2\"\n"
                                                   "}");
        StatusFile::Status unknown;
        unknown.version = u"dev"_s;
        unknown.lastError = u"agent command line: \"no\" answer at /tmp/x\n"_s;
        QTest::newRow("notifications unknown, an error")
            << unknown << unknownFile("\"agent command line: \\\"no\\\" answer at \\/tmp\\/x\\n\"", "\"dev\"");

        // A lone surrogate has no UTF-8 form: its escape reads back as it was; a pair is written as UTF-8.
        StatusFile::Status lone;
        lone.version = u"1.0"_s + QChar(0xD800) + u"\U0001F600"_s + QChar(0xDC00);
        QTest::newRow("a version holding lone surrogates")
            << lone << unknownFile("null", "\"1.0\\ud800\xF0\x9F\x98\x80\\udc00\"");
    }

    void exactBytes()
    {
        QFETCH(StatusFile::Status, status);
        QFETCH(QByteArray, expected);
        // Any zone: the stamp is in UTC.
        QCOMPARE(StatusFile::json(status, moment.toOffsetFromUtc(3600)).value_or(QByteArray()), expected);
        QCOMPARE(StatusFile::Status::fromJson(QJsonDocument::fromJson(expected).object()), std::optional(status));
    }

    void readBack_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("readable");
        const QByteArray permissions =
            "\"permissions\":{\"contacts\":true,\"fullDiskAccess\":true,\"messagesAutomation\":false}";
        QTest::newRow("optional keys missing, extra key")
            << "{\"version\":\"1\",\"signedIn\":true,\"macPaired\":false,\"sending\":false,\"other\":1," + permissions +
                   "}"
            << true;
        QTest::newRow("version missing") << "{\"signedIn\":true,\"macPaired\":false,\"sending\":false," + permissions +
                                                "}"
                                         << false;
        QTest::newRow("contacts of the wrong kind")
            << QByteArray(
                   "{\"version\":\"1\",\"signedIn\":true,\"macPaired\":false,\"sending\":false,"
                   "\"permissions\":{\"contacts\":\"yes\",\"fullDiskAccess\":true,\"messagesAutomation\":false}}")
            << false;
    }

    void readBack()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, readable);
        QCOMPARE(StatusFile::Status::fromJson(QJsonDocument::fromJson(text).object()).has_value(), readable);
    }

    void writesIntoAPrivateFolderItCreates()
    {
        const std::optional<QString> path = StatusFile::appURL();
        QCOMPARE(path, std::optional(m_dir->filePath(u"data/Zib/status.json"_s)));
        QVERIFY(StatusFile::write(paired(), path));
        QCOMPARE(readAll(*path), StatusFile::json(paired(), m_clock->now()).value());
        QCOMPARE(modeOf(m_dir->filePath(u"data/Zib"_s)), mode_t(0700));
        QVERIFY(!StatusFile::write(paired(), std::nullopt));
    }

    void folderFollowsHomeWithoutXdg()
    {
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(StatusFile::folder(), QDir::homePath() + u"/.local/share/Zib"_s);
        qputenv("XDG_DATA_HOME", "relative/data"); // not absolute: ignored
        QCOMPARE(StatusFile::folder(), QDir::homePath() + u"/.local/share/Zib"_s);
    }

    void refusesAnotherUsersFolder()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to give a folder away");
        const QString folder = m_dir->filePath(u"data/Zib"_s);
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        QVERIFY(!StatusFile::write(paired(), StatusFile::appURL()));
        QVERIFY(!QFile::exists(*StatusFile::appURL()));
    }

    void aReaderSeesOnlyWholeFiles()
    {
        const QString path = *StatusFile::appURL();
        StatusFile::Status other = paired();
        other.lastError = QString(20000, u'x'); // long enough for a torn write to show
        const QByteArray one = StatusFile::json(paired(), m_clock->now()).value();
        const QByteArray two = StatusFile::json(other, m_clock->now()).value();
        QVERIFY(StatusFile::write(paired(), path));

        std::atomic<bool> done{false};
        std::atomic<int> torn{0};
        std::thread reader([&] {
            while (!done) {
                const QByteArray seen = readAll(path);
                if (seen != one && seen != two)
                    ++torn;
            }
        });
        for (int i = 0; i < 300; ++i)
            StatusFile::write(i % 2 ? paired() : other, path);
        done = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStatusFile)
#include "test_status_file.moc"
