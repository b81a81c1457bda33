#include "account/Config.h"
#include "account/Service.h"
#include "platform/Defaults.h"

#include <QTest>

class TestConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Defaults::setStandard(&m_defaults); }
    void cleanup() { Defaults::setStandard(nullptr); }
    void siteOverride_data();
    void siteOverride();
    void numberStoredAsOverride();
    void overrideTakesEffectAtNextCall();
    void serviceAddressHasOneSlash_data();
    void serviceAddressHasOneSlash();
    void versionAndIdentifier();

private:
    MemoryDefaults m_defaults;
};

void TestConfig::siteOverride_data()
{
    QTest::addColumn<QString>("stored"); // "<unset>" for none
    QTest::addColumn<bool>("taken");

    QTest::newRow("unset") << "<unset>" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("https") << "https://staging.zib.test" << true;
    QTest::newRow("https with path") << "https://zib.test/stage/" << true;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8080" << true;
    QTest::newRow("http loopback range") << "http://127.9.8.7" << true;
    QTest::newRow("http localhost") << "http://localhost:3000" << true;
    QTest::newRow("http loopback v6") << "http://[::1]:3000" << true;
    QTest::newRow("http remote") << "http://zib.test" << false;
    QTest::newRow("http private network") << "http://192.168.1.5" << false;
    QTest::newRow("http localhost lookalike") << "http://localhost.evil.test" << false;
    QTest::newRow("other scheme") << "ftp://zib.test" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("relative") << "api/mac" << false;
    QTest::newRow("not an address") << "https://exa mple.test" << false;
    QTest::newRow("leading space") << " https://zib.test" << false;
}

void TestConfig::siteOverride()
{
    QFETCH(QString, stored);
    QFETCH(bool, taken);
    if (stored != QLatin1String("<unset>"))
        m_defaults.setText(QLatin1String(Config::siteOverrideKey), stored);
    else
        m_defaults.remove(QLatin1String(Config::siteOverrideKey));
    QCOMPARE(Config::siteURL(), taken ? QUrl(stored) : Config::builtInSiteURL());
}

void TestConfig::numberStoredAsOverride()
{
    // A number reads as its decimal text, which is no acceptable address.
    m_defaults.setInteger(QLatin1String(Config::siteOverrideKey), 5);
    QCOMPARE(Config::siteURL(), Config::builtInSiteURL());
}

void TestConfig::overrideTakesEffectAtNextCall()
{
    m_defaults.remove(QLatin1String(Config::siteOverrideKey));
    QCOMPARE(Service::request("POST", Service::macHistory, Service::longTimeout).url.host(),
             Config::builtInSiteURL().host());
    m_defaults.setText(QLatin1String(Config::siteOverrideKey), QStringLiteral("http://127.0.0.1:4567"));
    QCOMPARE(Service::request("POST", Service::macHistory, Service::longTimeout).url,
             QUrl(QStringLiteral("http://127.0.0.1:4567/api/mac/history")));
}

void TestConfig::serviceAddressHasOneSlash_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no slash") << "https://zib.test"
                              << "https://zib.test/api/mac/history";
    QTest::newRow("trailing slash") << "https://zib.test/"
                                    << "https://zib.test/api/mac/history";
    QTest::newRow("own path") << "https://zib.test/stage"
                              << "https://zib.test/stage/api/mac/history";
}

void TestConfig::serviceAddressHasOneSlash()
{
    QFETCH(QString, site);
    QFETCH(QString, expected);
    m_defaults.setText(QLatin1String(Config::siteOverrideKey), site);
    const http::Request req =
        Service::request("POST", Service::macHistory, Service::longTimeout, QStringLiteral("tok"));
    QCOMPARE(req.url.toString(), expected);
    QCOMPARE(req.header("Authorization"), std::optional<QByteArray>("Bearer tok"));
    QCOMPARE(req.timeout, Service::longTimeout);
}

void TestConfig::versionAndIdentifier()
{
    // The test build sets no version.
    QCOMPARE(Config::appVersion(), QStringLiteral("dev"));
    QVERIFY(!Config::bundleIdentifier().isEmpty());
    QCOMPARE(Config::supabaseURL().scheme(), QStringLiteral("https"));
}

QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
