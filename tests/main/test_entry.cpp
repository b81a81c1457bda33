// The launch switch, the menu's decisions and the last-window rule.

#include "main/Launch.h"
#include "platform/Defaults.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(Launch::Mode)

class TestEntry : public QObject
{
    Q_OBJECT
    MemoryDefaults m_defaults;
    MemorySecretStore m_secrets;

private Q_SLOTS:
    void initTestCase()
    {
        Defaults::setStandard(&m_defaults);
        SecretStore::setStandard(&m_secrets);
    }

    void launchMode_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<Launch::Mode>("mode");
        const QStringList none;
        QTest::newRow("no argument") << QStringList{} << none << Launch::Mode::normal;
        QTest::newRow("tool word first") << QStringList{"status", "--selftest"} << none << Launch::Mode::tool;
        QTest::newRow("self-test first") << QStringList{"--selftest", "status"} << none << Launch::Mode::selfTest;
        QTest::newRow("tool word later") << QStringList{"--verbose", "status"} << none << Launch::Mode::normal;
        QTest::newRow("other argument") << QStringList{"hello"} << none << Launch::Mode::normal;
        QTest::newRow("snapshots empty") << QStringList{} << QStringList{"ZIB_SNAPSHOTS="} << Launch::Mode::snapshot;
        QTest::newRow("snapshots and self-test")
            << QStringList{"x", "--selftest"} << QStringList{"ZIB_SNAPSHOTS=/tmp/s"} << Launch::Mode::selfTest;
        QTest::newRow("tool beats snapshots")
            << QStringList{"mcp"} << QStringList{"ZIB_SNAPSHOTS="} << Launch::Mode::tool;
        QTest::newRow("near name") << QStringList{} << QStringList{"ZIB_SNAPSHOT=1"} << Launch::Mode::normal;
    }
    void launchMode()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(Launch::Mode, mode);
        QProcessEnvironment env;
        for (const QString &pair : environment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        const QStringList words{"status", "mcp", "help"};
        QCOMPARE(Launch::mode(QStringList{"/opt/zib"} + arguments, words, env), mode);
    }

    void summary_data()
    {
        QTest::addColumn<bool>("line");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("text");
        QTest::newRow("no line") << false << "Messages is off." << true << "Sending is off";
        QTest::newRow("problem") << true << "Messages is off." << true << "Messages is off.";
        QTest::newRow("running") << true << QString() << true << "Sending from this Mac";
        QTest::newRow("starting") << true << QString() << false << "Sending is starting";
    }
    void summary()
    {
        QFETCH(bool, line);
        QFETCH(QString, problem);
        QFETCH(bool, running);
        QFETCH(QString, text);
        RelayStatus relay;
        relay.running = running;
        if (!problem.isNull())
            relay.problem = problem;
        const auto stored = line ? std::optional<LineInfo>(LineInfo{"+15552010009", "t", "a", "u"}) : std::nullopt;
        QCOMPARE(MenuContent::summary(stored, relay), text);
    }

    void updateItem()
    {
        QCOMPARE(MenuContent::updateItem(std::nullopt), QStringLiteral("Check for Updates…"));
        QCOMPARE(MenuContent::updateItem(QStringLiteral("1.4.2")), QStringLiteral("Update to Zib 1.4.2"));
    }

    void lastWindowQuitsOnlyWithoutAStoredLine()
    {
        Secrets::clear(QStringLiteral("line"));
        QVERIFY(Launch::quitsAfterLastWindow());
        const LineInfo line{"+15552010009", "t", "a", "u"};
        Secrets::save(QJsonDocument(line.toJson()).toJson(QJsonDocument::Compact), QStringLiteral("line"));
        QVERIFY(!Launch::quitsAfterLastWindow()); // read anew, not from a model
        Secrets::clear(QStringLiteral("line"));
        QVERIFY(Launch::quitsAfterLastWindow());
    }

    void interpreterBesideTheProgramFirst()
    {
        QTemporaryDir dir;
        m_defaults.setText(QLatin1String(Launch::interpreterKey), QStringLiteral("/opt/standin"));
        QCOMPARE(Launch::scriptInterpreter(dir.path()), std::optional<QString>(QStringLiteral("/opt/standin")));
        QFile standin(dir.filePath(QLatin1String(Launch::standinName)));
        QVERIFY(standin.open(QIODevice::WriteOnly));
        standin.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        standin.close();
        QCOMPARE(Launch::scriptInterpreter(dir.path()), std::optional<QString>(standin.fileName()));
        m_defaults.remove(QLatin1String(Launch::interpreterKey));
        QVERIFY(!Launch::scriptInterpreter(QStringLiteral("/nonexistent")));
    }

    // Last: it moves this process's home for good.
    void testModesRunOnAPrivateHome()
    {
        QTemporaryDir user;
        qputenv("HOME", QFile::encodeName(user.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(user.filePath(QStringLiteral(".config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(user.filePath(QStringLiteral(".local/share"))));
        const QString userDefaults = FileDefaults::standardPath();
        FileDefaults(userDefaults).setText(QStringLiteral("ZibSiteURL"), QStringLiteral("http://127.0.0.1:9/"));
        FileDefaults(userDefaults).setText(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
        FileDefaults(userDefaults).setInteger(QStringLiteral("lastKept"), 5);
        m_secrets.save(QStringLiteral("svc"), QStringLiteral("line"), "stored line");

        const auto root = Launch::isolate();
        QVERIFY(root);
        for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const QString path = QFile::decodeName(qgetenv(variable));
            QVERIFY2(path.startsWith(*root + u'/'), variable);
            QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFile::Permissions());
        }
        QVERIFY(QDir::homePath().startsWith(*root));

        Defaults &defaults = Defaults::standard();
        QCOMPARE(defaults.text(QStringLiteral("ZibSiteURL")),
                 std::optional<QString>(QStringLiteral("http://127.0.0.1:9/")));
        QCOMPARE(defaults.text(QStringLiteral("AppleInterfaceStyle")), std::optional<QString>(QStringLiteral("Dark")));
        QVERIFY(!defaults.raw(QStringLiteral("lastKept")));
        QVERIFY(!SecretStore::standard().load(QStringLiteral("svc"), QStringLiteral("line")));

        defaults.setInteger(QStringLiteral("lastKept"), 9);
        QCOMPARE(FileDefaults(userDefaults).integer(QStringLiteral("lastKept")), std::optional<qint64>(5));
    }
};

QTEST_GUILESS_MAIN(TestEntry)
#include "test_entry.moc"
