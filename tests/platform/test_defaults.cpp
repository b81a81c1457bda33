#include "platform/Defaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

class TestDefaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typedReads_data();
    void typedReads();
    void keepsTypesAcrossReload();
    void twoThreadsLoseNothing();
    void unreadableFileStartsEmpty();
    void outsideEditsAreSeenAndKept_data();
    void outsideEditsAreSeenAndKept();
    void brokenOutsideEditKeepsWhatWasKnown();
};

namespace {

// Writes the file as a developer's script would, behind the running store's back.
void writeOutside(const QString &path, const QJsonObject &root)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(root).toJson());
}

QJsonObject textEntry(const QString &value)
{
    return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("value"), value}};
}

QJsonObject fileContents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

} // namespace

void TestDefaults::typedReads_data()
{
    QTest::addColumn<QString>("kind"); // what was stored
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QVariant>("integer");
    QTest::addColumn<QVariant>("boolean");

    QTest::newRow("text") << "text" << QVariant(QStringLiteral("42")) << QVariant() << QVariant();
    QTest::newRow("integer") << "integer" << QVariant(QStringLiteral("9007199254740993"))
                             << QVariant(qint64(9007199254740993)) << QVariant();
    QTest::newRow("double") << "double" << QVariant(QStringLiteral("2.5")) << QVariant(qint64(2)) << QVariant();
    QTest::newRow("tenth") << "tenth" << QVariant(QStringLiteral("0.1")) << QVariant(qint64(0)) << QVariant();
    QTest::newRow("bool") << "bool" << QVariant() << QVariant() << QVariant(true);
    QTest::newRow("list") << "list" << QVariant() << QVariant() << QVariant();
}

void TestDefaults::typedReads()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, text);
    QFETCH(QVariant, integer);
    QFETCH(QVariant, boolean);

    MemoryDefaults d;
    const QString key = QStringLiteral("k");
    if (kind == QLatin1String("text"))
        d.setText(key, QStringLiteral("42"));
    else if (kind == QLatin1String("integer"))
        d.setInteger(key, 9007199254740993); // beyond a double's exact range
    else if (kind == QLatin1String("double"))
        d.setNumber(key, 2.5);
    else if (kind == QLatin1String("tenth"))
        d.setNumber(key, 0.1);
    else if (kind == QLatin1String("bool"))
        d.setBoolean(key, true);
    else
        d.setList(key, QJsonArray{1, 2});

    QCOMPARE(d.text(key) ? QVariant(*d.text(key)) : QVariant(), text);
    QCOMPARE(d.integer(key) ? QVariant(*d.integer(key)) : QVariant(), integer);
    QCOMPARE(d.boolean(key) ? QVariant(*d.boolean(key)) : QVariant(), boolean);
    QVERIFY(d.contains(key));
    d.remove(key);
    QVERIFY(!d.contains(key));
}

void TestDefaults::keepsTypesAcrossReload()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/defaults.json"));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    {
        FileDefaults d(path);
        d.setInteger(QStringLiteral("relayRowid.a.b"), 123456789012);
        d.setText(QStringLiteral("ZibSiteURL"), QStringLiteral("https://x.test"));
        d.setBoolean(QStringLiteral("lineUnlinkPending"), false);
        d.setDate(QStringLiteral("when"), when);
        d.setDictionary(QStringLiteral("dict"), QJsonObject{{QStringLiteral("a"), 1}});
    }
    FileDefaults again(path);
    QCOMPARE(again.integer(QStringLiteral("relayRowid.a.b")), std::optional<qint64>(123456789012));
    QCOMPARE(again.text(QStringLiteral("relayRowid.a.b")), std::optional<QString>(QStringLiteral("123456789012")));
    QCOMPARE(again.text(QStringLiteral("ZibSiteURL")), std::optional<QString>(QStringLiteral("https://x.test")));
    QCOMPARE(again.integer(QStringLiteral("ZibSiteURL")), std::nullopt);
    QCOMPARE(again.boolean(QStringLiteral("lineUnlinkPending")), std::optional<bool>(false));
    QCOMPARE(again.date(QStringLiteral("when")), std::optional<QDateTime>(when));
    QCOMPARE(again.dictionary(QStringLiteral("dict"))->value(QStringLiteral("a")).toInt(), 1);
    QVERIFY(QFile(path).permissions().testFlag(QFileDevice::ReadOwner));
    QVERIFY(!QFile(path).permissions().testFlag(QFileDevice::ReadOther));
}

void TestDefaults::twoThreadsLoseNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        FileDefaults d(path);
        auto writer = [&d](const QString &prefix) {
            for (int i = 0; i < 200; ++i) {
                d.setInteger(prefix + QString::number(i), i);
                (void)d.integer(prefix + QString::number(i / 2));
            }
        };
        std::thread a(writer, QStringLiteral("a"));
        std::thread b(writer, QStringLiteral("b"));
        a.join();
        b.join();
    }
    FileDefaults again(path);
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(again.integer(QStringLiteral("a") + QString::number(i)), std::optional<qint64>(i));
        QCOMPARE(again.integer(QStringLiteral("b") + QString::number(i)), std::optional<qint64>(i));
    }
}

void TestDefaults::unreadableFileStartsEmpty()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    FileDefaults d(path);
    QVERIFY(!d.contains(QStringLiteral("x")));
    d.setText(QStringLiteral("x"), QStringLiteral("y"));
    QCOMPARE(FileDefaults(path).text(QStringLiteral("x")), std::optional<QString>(QStringLiteral("y")));
}

void TestDefaults::outsideEditsAreSeenAndKept_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("added") << "added";
    QTest::newRow("changed") << "changed";
    QTest::newRow("removed") << "removed";
}

void TestDefaults::outsideEditsAreSeenAndKept()
{
    QFETCH(QString, edit);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    const QString site = QStringLiteral("ZibSiteURL");
    FileDefaults d(path);
    d.setText(QStringLiteral("mine"), QStringLiteral("1"));
    if (edit != QLatin1String("added"))
        d.setText(site, QStringLiteral("https://old.test"));
    QVERIFY(d.text(site) || edit == QLatin1String("added")); // read once before the edit

    QJsonObject root = fileContents(path);
    if (edit == QLatin1String("removed"))
        root.remove(site);
    else
        root.insert(site, textEntry(QStringLiteral("http://127.0.0.1:8080")));
    writeOutside(path, root);

    const std::optional<QString> expected =
        edit == QLatin1String("removed") ? std::nullopt : std::optional(QStringLiteral("http://127.0.0.1:8080"));
    QCOMPARE(d.text(site), expected);

    // Our next write changes our key only: the outside edit survives it.
    d.setText(QStringLiteral("mine"), QStringLiteral("2"));
    QCOMPARE(FileDefaults(path).text(site), expected);
    QCOMPARE(FileDefaults(path).text(QStringLiteral("mine")), std::optional(QStringLiteral("2")));
    QCOMPARE(d.text(site), expected);
}

void TestDefaults::brokenOutsideEditKeepsWhatWasKnown()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    FileDefaults d(path);
    d.setText(QStringLiteral("a"), QStringLiteral("1"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{\"a\": {\"type\": \"text\",");
    f.close();
    QCOMPARE(d.text(QStringLiteral("a")), std::optional(QStringLiteral("1")));
    d.setText(QStringLiteral("b"), QStringLiteral("2"));
    QCOMPARE(FileDefaults(path).text(QStringLiteral("a")), std::optional(QStringLiteral("1")));
    QCOMPARE(FileDefaults(path).text(QStringLiteral("b")), std::optional(QStringLiteral("2")));
}

QTEST_GUILESS_MAIN(TestDefaults)
#include "test_defaults.moc"
