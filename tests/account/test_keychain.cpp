#include "account/Config.h"
#include "account/Keychain.h"
#include "platform/SecretStore.h"

#include <QTest>

// Runs against the session's real Secret Service.
class TestKeychain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Keychain::clear(); }
    void cleanup() { Keychain::clear(); }
    void saveUpdateLoadClear();
    void storedFormKeepsFieldNames();
    void incompleteItemLoadsAsNothing_data();
    void incompleteItemLoadsAsNothing();
};

namespace {
Session sample(const QString &token)
{
    return {token, QStringLiteral("ref"), QDateTime::fromMSecsSinceEpoch(1800000000250, Qt::UTC),
            QStringLiteral("user-1"), QStringLiteral("ana@zib.test")};
}
} // namespace

void TestKeychain::saveUpdateLoadClear()
{
    QCOMPARE(Keychain::load(), std::nullopt);
    Keychain::save(sample(QStringLiteral("first")));
    QCOMPARE(Keychain::load(), std::optional(sample(QStringLiteral("first"))));
    Keychain::save(sample(QStringLiteral("second")));
    QCOMPARE(Keychain::load(), std::optional(sample(QStringLiteral("second"))));
    Keychain::clear();
    QCOMPARE(Keychain::load(), std::nullopt);
}

void TestKeychain::storedFormKeepsFieldNames()
{
    Keychain::save(sample(QStringLiteral("tok")));
    const auto raw = Keychain::loadItem(QStringLiteral("session"));
    QVERIFY(raw);
    QCOMPARE(raw->keys(), (QStringList{"accessToken", "email", "expiresAt", "refreshToken", "userId"}));
    // Seconds since 2001-01-01 UTC, with the fraction kept.
    QCOMPARE(raw->value(QStringLiteral("expiresAt")).toDouble(), 1800000000.25 - 978307200.0);
}

void TestKeychain::incompleteItemLoadsAsNothing_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("no email") << QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"userId":"u"})");
    QTest::newRow("expiry as text") << QByteArray(
        R"({"accessToken":"a","refreshToken":"r","expiresAt":"1","userId":"u","email":""})");
    QTest::newRow("not json") << QByteArray("garbage");
}

void TestKeychain::incompleteItemLoadsAsNothing()
{
    QFETCH(QByteArray, data);
    QVERIFY(SecretStore::standard().save(Config::bundleIdentifier(), QStringLiteral("session"), data));
    QCOMPARE(Keychain::load(), std::nullopt);
}

QTEST_GUILESS_MAIN(TestKeychain)
#include "test_keychain.moc"
