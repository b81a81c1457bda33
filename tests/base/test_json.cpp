#include "base/Json.h"
#include "base/SortedJson.h"

#include <QTest>

class TestJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reader_data();
    void reader();
    void firstFailureSticks();
    void readListFailsWhole();
    void orderedObjectKeepsOrder();
    void sortedEscapesControls_data();
    void sortedEscapesControls();
};

// What the tool prints may reach a terminal: no control goes raw, C1 (a CSI,
// an OSC) as little as C0.
void TestJson::sortedEscapesControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("C0") << QStringLiteral("a\u001B[2Jb") << QByteArray(R"("a\u001b[2Jb")");
    QTest::newRow("CSI") << QStringLiteral("a\u009B2Jb") << QByteArray(R"("a\u009b2Jb")");
    QTest::newRow("OSC and ST") << QStringLiteral("\u009D0;x\u009C") << QByteArray(R"("\u009d0;x\u009c")");
    QTest::newRow("DEL") << QStringLiteral("a\u007F") << QByteArray(R"("a\u007f")");
    QTest::newRow("letters beside them stay") << QStringLiteral("\u00A0\u00E9\u0100")
                                              << QByteArray("\"\xC2\xA0\xC3\xA9\xC4\x80\"");
}

void TestJson::sortedEscapesControls()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);
    QCOMPARE(json::sorted(QJsonValue(text)).value(), written);
}

void TestJson::reader_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("age"); // -1: absent

    QTest::newRow("all present") << QByteArray(R"({"name":"Ana","age":31})") << true << "Ana" << 31;
    QTest::newRow("optional absent") << QByteArray(R"({"name":"Ana"})") << true << "Ana" << -1;
    QTest::newRow("optional null") << QByteArray(R"({"name":"Ana","age":null})") << true << "Ana" << -1;
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"name":"Ana","x":[1]})") << true << "Ana" << -1;
    QTest::newRow("required missing") << QByteArray(R"({"age":3})") << false << "" << -1;
    QTest::newRow("required null") << QByteArray(R"({"name":null})") << false << "" << -1;
    QTest::newRow("required wrong kind") << QByteArray(R"({"name":5})") << false << "" << -1;
    QTest::newRow("optional wrong kind") << QByteArray(R"({"name":"Ana","age":"31"})") << false << "" << -1;
    QTest::newRow("integer with fraction") << QByteArray(R"({"name":"Ana","age":3.5})") << false << "" << -1;
}

void TestJson::reader()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, name);
    QFETCH(int, age);

    const auto object = json::parseObject(body);
    QVERIFY(object);
    json::Reader r(*object);
    const QString gotName = r.text(QStringLiteral("name"));
    const auto gotAge = r.optInteger(QStringLiteral("age"));
    QCOMPARE(r.ok(), ok);
    if (ok) {
        QCOMPARE(gotName, name);
        QCOMPARE(gotAge.value_or(-1), age);
    } else {
        QVERIFY(!r.error().isEmpty());
    }
}

void TestJson::firstFailureSticks()
{
    json::Reader r(QJsonObject{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x")}});
    r.text(QStringLiteral("a"));
    QCOMPARE(r.text(QStringLiteral("b")), QString()); // later reads give defaults
    QVERIFY(r.error().contains(QLatin1String("\"a\"")));
}

void TestJson::readListFailsWhole()
{
    const auto read = [](const QJsonValue &v) -> std::optional<int> {
        return v.isDouble() ? std::optional(v.toInt()) : std::nullopt;
    };
    QCOMPARE(json::readList<int>(QJsonArray{1, 2}, read).value(), (std::vector<int>{1, 2}));
    QVERIFY(!json::readList<int>(QJsonArray{1, QStringLiteral("2")}, read));
    QVERIFY(!json::parseArray("{}"));
    QVERIFY(!json::parseObject("[]"));
    QVERIFY(!json::parseObject("not json"));
}

void TestJson::orderedObjectKeepsOrder()
{
    json::OrderedObject inner;
    inner.add(QStringLiteral("b"), 1).add(QStringLiteral("a"), QJsonValue::Null);
    json::OrderedObject outer;
    outer.add(QStringLiteral("z"), QStringLiteral("quote \" and é")).add(QStringLiteral("y"), inner);
    const QByteArray expected = R"({"z":"quote \" and é","y":{"b":1,"a":null}})";
    QCOMPARE(outer.toJson(), expected);
    QVERIFY(json::parseObject(outer.toJson()));
}

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
