#include "platform/SecretStore.h"

#include <QTest>

// Runs against the session's real Secret Service; with the argument
// "unavailable" (and no bus behind it) it checks the store degrades quietly.
class TestSecretStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void saveUpdateLoadClear();
    void itemsAreSeparate();
    void readAheadYieldsToWrites_data();
    void readAheadYieldsToWrites();
};

namespace {
const QString service = QStringLiteral("app.zib.test");
bool expectNoService()
{
    return qEnvironmentVariableIsSet("ZIB_EXPECT_NO_SECRET_SERVICE");
}
} // namespace

void TestSecretStore::saveUpdateLoadClear()
{
    SystemSecretStore store;
    const QString account = QStringLiteral("roundtrip");
    store.clear(service, account);
    QCOMPARE(store.load(service, account), std::nullopt);

    const bool saved = store.save(service, account, "{\"v\":1}");
    if (expectNoService()) {
        QVERIFY(!saved);
        QCOMPARE(store.load(service, account), std::nullopt);
        return;
    }
    QVERIFY(saved);
    QCOMPARE(store.load(service, account), std::optional<QByteArray>("{\"v\":1}"));
    QVERIFY(store.save(service, account, "{\"v\":2}"));
    QCOMPARE(store.load(service, account), std::optional<QByteArray>("{\"v\":2}"));
    store.clear(service, account);
    QCOMPARE(store.load(service, account), std::nullopt);
}

void TestSecretStore::itemsAreSeparate()
{
    if (expectNoService())
        QSKIP("no secret service in this run");
    SystemSecretStore store;
    store.save(service, QStringLiteral("session"), "s");
    store.save(service, QStringLiteral("line"), "l");
    store.save(QStringLiteral("other.app"), QStringLiteral("session"), "o");
    QCOMPARE(store.load(service, QStringLiteral("session")), std::optional<QByteArray>("s"));
    QCOMPARE(store.load(service, QStringLiteral("line")), std::optional<QByteArray>("l"));
    store.clear(service, QStringLiteral("line"));
    QCOMPARE(store.load(service, QStringLiteral("session")), std::optional<QByteArray>("s"));
    QCOMPARE(store.load(QStringLiteral("other.app"), QStringLiteral("session")), std::optional<QByteArray>("o"));
    store.clear(service, QStringLiteral("session"));
    store.clear(QStringLiteral("other.app"), QStringLiteral("session"));
}

void TestSecretStore::readAheadYieldsToWrites_data()
{
    QTest::addColumn<QString>("between"); // what this store does after the read-ahead
    QTest::addColumn<std::optional<QByteArray>>("loaded");
    QTest::newRow("nothing") << QString() << std::optional<QByteArray>("first");
    QTest::newRow("save") << QStringLiteral("save") << std::optional<QByteArray>("second");
    QTest::newRow("clear") << QStringLiteral("clear") << std::optional<QByteArray>();
}

// An answer read ahead is the first load's, once, unless this store wrote
// the item meanwhile: then the load reads what was written.
void TestSecretStore::readAheadYieldsToWrites()
{
    if (expectNoService())
        QSKIP("no secret service in this run");
    QFETCH(QString, between);
    QFETCH(std::optional<QByteArray>, loaded);
    const QString account = QStringLiteral("ahead");
    SystemSecretStore other;
    QVERIFY(other.save(service, account, "first"));

    SystemSecretStore store;
    store.readAhead(service, {account});
    if (between == QLatin1String("save"))
        QVERIFY(store.save(service, account, "second"));
    else if (between == QLatin1String("clear"))
        store.clear(service, account);
    QCOMPARE(store.load(service, account), loaded);

    // Taken once: the next load asks the service again.
    QVERIFY(other.save(service, account, "third"));
    QCOMPARE(store.load(service, account), std::optional<QByteArray>("third"));
    other.clear(service, account);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestSecretStore test;
    // "unavailable" only selects the environment check; Qt Test must not see it.
    QStringList args = app.arguments();
    args.removeAll(QStringLiteral("unavailable"));
    return QTest::qExec(&test, args);
}
#include "test_secretstore.moc"
