// The page bridge's pure rules: dashboard paths, deep links, posted messages,
// which pages are the site's, addresses on the site and the readiness record.

#include "app/Bridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

using Opt = std::optional<QString>;
Q_DECLARE_METATYPE(Opt)
Q_DECLARE_METATYPE(std::optional<BridgeMessage>)
Q_DECLARE_METATYPE(Readiness)

namespace {

QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

QString repeated(const QString &piece, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

} // namespace

class TestBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appPath_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("app") << u"/app"_s << true;
        QTest::newRow("combos") << u"/app/combos"_s << true;
        QTest::newRow("query and fragment") << u"/app/combos?x=1&y=%20#top"_s << true;
        QTest::newRow("doubled slash after app") << u"/app//x"_s << true;
        QTest::newRow("escaped letter") << u"/app/%41bc"_s << true;
        QTest::newRow("512 bytes") << u"/app/"_s + QString(507, u'a') << true;
        QTest::newRow("513 bytes") << u"/app/"_s + QString(508, u'a') << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("root") << u"/"_s << false;
        QTest::newRow("letters after app") << u"/apple"_s << false;
        QTest::newRow("escaped letters after app") << u"/app%6Ce"_s << false;
        QTest::newRow("two slashes") << u"//app/x"_s << false;
        QTest::newRow("relative") << u"app/x"_s << false;
        QTest::newRow("absolute address") << u"https://zib.app/app"_s << false;
        QTest::newRow("space") << u"/app/a b"_s << false;
        QTest::newRow("tab") << u"/app/a\tb"_s << false;
        QTest::newRow("non-ASCII") << u"/app/é"_s << false;
        QTest::newRow("DEL") << u"/app/\x7f"_s << false;
        QTest::newRow("backslash") << u"/app\\x"_s << false;
        QTest::newRow("dot segment") << u"/app/./x"_s << false;
        QTest::newRow("dot-dot segment") << u"/app/../etc"_s << false;
        QTest::newRow("trailing dot-dot") << u"/app/x/.."_s << false;
        QTest::newRow("escaped dot-dot") << u"/app/%2e%2E/x"_s << false;
        QTest::newRow("escaped slash hides dot-dot") << u"/app/a%2F..%2Fb"_s << false;
        QTest::newRow("dot-dot in query is text") << u"/app/x?p=/../"_s << true;
        QTest::newRow("bad escape") << u"/app/%zz"_s << false;
        QTest::newRow("short escape") << u"/app/%4"_s << false;
        QTest::newRow("brace") << u"/app/{x}"_s << false;
        QTest::newRow("pipe") << u"/app/a|b"_s << false;
        QTest::newRow("second hash") << u"/app#a#b"_s << false;
        QTest::newRow("bracket in path") << u"/app/[x]"_s << false;
        QTest::newRow("sub-delimiters and colon") << u"/app/a:b@c!$&'()*+,;=~"_s << true;
    }
    void appPath()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(Bridge::appPath(text), accepted ? Opt(text) : Opt());
    }

    void comboPath_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<Opt>("path");
        QTest::newRow("no path") << u"zib://combos"_s << Opt(u"/app/combos"_s);
        QTest::newRow("slash only") << u"zib://combos/"_s << Opt(u"/app/combos"_s);
        QTest::newRow("capitals") << u"ZIB://COMBOS"_s << Opt(u"/app/combos"_s);
        QTest::newRow("slug") << u"zib://combos/spring-sale-2"_s << Opt(u"/app/combos/spring-sale-2"_s);
        QTest::newRow("slug with trailing slash") << u"zib://combos/abc/"_s << Opt(u"/app/combos/abc"_s);
        QTest::newRow("64 characters") << u"zib://combos/"_s + QString(64, u'a')
                                       << Opt(u"/app/combos/"_s + QString(64, u'a'));
        QTest::newRow("65 characters") << u"zib://combos/"_s + QString(65, u'a') << Opt();
        QTest::newRow("escape for an allowed letter") << u"zib://combos/%61bc"_s << Opt(u"/app/combos/abc"_s);
        QTest::newRow("escaped slash makes two pieces") << u"zib://combos/a%2Fb"_s << Opt();
        QTest::newRow("upper-case slug") << u"zib://combos/Abc"_s << Opt();
        QTest::newRow("underscore") << u"zib://combos/a_b"_s << Opt();
        QTest::newRow("dot") << u"zib://combos/a.b"_s << Opt();
        QTest::newRow("two segments") << u"zib://combos/a/b"_s << Opt();
        QTest::newRow("other scheme") << u"https://combos/abc"_s << Opt();
        QTest::newRow("other host") << u"zib://deals/abc"_s << Opt();
        QTest::newRow("no host") << u"zib:combos"_s << Opt();
        QTest::newRow("no scheme") << u"//combos/abc"_s << Opt();
        QTest::newRow("not an address") << u"zib://combos/a b"_s << Opt();
    }
    void comboPath()
    {
        QFETCH(QString, link);
        QFETCH(Opt, path);
        QCOMPARE(Bridge::comboPath(link), path);
    }

    void parse_data()
    {
        using M = BridgeMessage;
        using P = BridgeMessage::Permission;
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<std::optional<BridgeMessage>>("message");
        const auto none = std::optional<BridgeMessage>();
        QTest::newRow("readiness, extra key")
            << json(R"({"type":"readiness","extra":1})") << std::optional(M::readiness());
        QTest::newRow("enableSending") << json(R"({"type":"enableSending"})") << std::optional(M::enableSending());
        QTest::newRow("type in other case") << json(R"({"type":"Readiness"})") << none;
        QTest::newRow("type not text") << json(R"({"type":1})") << none;
        QTest::newRow("no type") << json(R"({"which":"notifications"})") << none;
        QTest::newRow("string") << json(R"("readiness")") << none;
        QTest::newRow("array") << json(R"([{"type":"readiness"}])") << none;
        QTest::newRow("null") << json("null") << none;
        QTest::newRow("number") << json("3") << none;
        QTest::newRow("empty object") << json("{}") << none;
        QTest::newRow("unknown type") << json(R"({"type":"runShell","cmd":"ls"})") << none;
        QTest::newRow("permission full disk") << json(R"({"type":"openPermission","which":"fullDiskAccess"})")
                                              << std::optional(M::openPermission(P::fullDiskAccess));
        QTest::newRow("permission automation") << json(R"({"type":"openPermission","which":"messagesAutomation"})")
                                               << std::optional(M::openPermission(P::messagesAutomation));
        QTest::newRow("permission notifications") << json(R"({"type":"openPermission","which":"notifications"})")
                                                  << std::optional(M::openPermission(P::notifications));
        QTest::newRow("permission missing") << json(R"({"type":"openPermission"})") << none;
        QTest::newRow("permission misspelled") << json(R"({"type":"openPermission","which":"fullDiskaccess"})") << none;
        QTest::newRow("permission not text") << json(R"({"type":"openPermission","which":true})") << none;
        QTest::newRow("notify trimmed")
            << json(R"({"type":"notify","title":"  Hi\n","body":"\tThere  ","path":"/app/combos"})")
            << std::optional(M::notify(u"Hi"_s, u"There"_s, u"/app/combos"_s));
        QTest::newRow("notify body a number") << json(R"({"type":"notify","title":"Hi","body":5})")
                                              << std::optional(M::notify(u"Hi"_s, QString(), std::nullopt));
        QTest::newRow("notify null path") << json(R"({"type":"notify","title":"Hi","path":null})")
                                          << std::optional(M::notify(u"Hi"_s, QString(), std::nullopt));
        QTest::newRow("notify title of spaces") << json(R"({"type":"notify","title":"   "})") << none;
        QTest::newRow("notify title missing") << json(R"({"type":"notify","body":"b"})") << none;
        QTest::newRow("notify title not text") << json(R"({"type":"notify","title":7})") << none;
        QTest::newRow("notify path outside app")
            << json(R"({"type":"notify","title":"Hi","path":"/settings"})") << none;
        QTest::newRow("notify path with two slashes")
            << json("{\"type\":\"notify\",\"title\":\"Hi\",\"path\":\"//evil.test/app\"}") << none;
        QTest::newRow("notify path a number") << json(R"({"type":"notify","title":"Hi","path":3})") << none;

        // Cut in UTF-16 units (120 and 500), between characters as people see them.
        const QString family = u"👨‍👩‍👧"_s; // 8 units
        const auto notifying = [](const QString &title, const QString &body) {
            return QJsonValue(QJsonObject{{u"type"_s, u"notify"_s}, {u"title"_s, title}, {u"body"_s, body}});
        };
        QTest::newRow("notify keeps what fits whole")
            << notifying(QString(112, u'a') + family + u"bcd"_s, repeated(u"é"_s, 600))
            << std::optional(M::notify(QString(112, u'a') + family, repeated(u"é"_s, 500), std::nullopt));
        QTest::newRow("notify leaves out a character that does not fit")
            << notifying(QString(113, u'a') + family, QString())
            << std::optional(M::notify(QString(113, u'a'), QString(), std::nullopt));
        QTest::newRow("notify keeps an accent with its letter")
            << notifying(QString(118, u'a') + u"e\u0301xyz"_s, QString())
            << std::optional(M::notify(QString(118, u'a') + u"e\u0301"_s, QString(), std::nullopt));
        QTest::newRow("notify leaves out a letter whose accent does not fit")
            << notifying(QString(119, u'a') + u"e\u0301"_s, QString())
            << std::optional(M::notify(QString(119, u'a'), QString(), std::nullopt));
        // A letter with a million marks is one character: it fits no limit.
        QTest::newRow("notify body of one letter and a million marks")
            << notifying(u"Hi"_s, u"e"_s + QString(1'000'000, QChar(0x0301)))
            << std::optional(M::notify(u"Hi"_s, QString(), std::nullopt));
        QTest::newRow("notify title that shows nothing") << notifying(u"\uFE0F\u3164"_s, u"b"_s) << none;
        QTest::newRow("notify folds a wall of lines")
            << notifying(u"Hi"_s, u"x\n"_s.repeated(200))
            << std::optional(M::notify(u"Hi"_s, u"x\n"_s.repeated(5) + u"x "_s.repeated(194) + u"x"_s, std::nullopt));
    }
    void parse()
    {
        QFETCH(QJsonValue, body);
        QFETCH(std::optional<BridgeMessage>, message);
        const std::optional<BridgeMessage> got = Bridge::parse(body);
        QCOMPARE(got.has_value(), message.has_value());
        if (got)
            QCOMPARE(got->describe(), message->describe());
        QVERIFY(got == message);
    }

    void trusted_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("same") << u"https"_s << u"zib.app"_s << u"https://zib.app"_s << true;
        QTest::newRow("letter case") << u"HTTPS"_s << u"Zib.App"_s << u"https://zib.app"_s << true;
        QTest::newRow("www page") << u"https"_s << u"www.zib.app"_s << u"https://zib.app"_s << true;
        QTest::newRow("bare page, www site") << u"https"_s << u"zib.app"_s << u"https://www.zib.app"_s << true;
        QTest::newRow("another port") << u"https"_s << u"zib.app"_s << u"https://zib.app:8443"_s << true;
        QTest::newRow("two www") << u"https"_s << u"www.www.zib.app"_s << u"https://zib.app"_s << false;
        QTest::newRow("http page, https site") << u"http"_s << u"zib.app"_s << u"https://zib.app"_s << false;
        QTest::newRow("other host") << u"https"_s << u"zib.app.evil.test"_s << u"https://zib.app"_s << false;
        QTest::newRow("sub-domain") << u"https"_s << u"api.zib.app"_s << u"https://zib.app"_s << false;
        QTest::newRow("empty page host") << u"https"_s << QString() << u"https://zib.app"_s << false;
        QTest::newRow("site without scheme") << u"https"_s << u"zib.app"_s << u"//zib.app"_s << false;
    }
    void trusted()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, host);
        QFETCH(QString, site);
        QFETCH(bool, trusted);
        QCOMPARE(Bridge::trusted(scheme, host, QUrl(site)), trusted);
    }

    void url_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("address");
        QTest::newRow("app") << u"/app"_s << u"https://zib.app"_s << u"https://zib.app/app"_s;
        QTest::newRow("site with a path")
            << u"/app/combos?x=1"_s << u"https://zib.app/base/"_s << u"https://zib.app/app/combos?x=1"_s;
        QTest::newRow("loopback site with port")
            << u"/app/x#y"_s << u"http://127.0.0.1:8080"_s << u"http://127.0.0.1:8080/app/x#y"_s;
        QTest::newRow("dot-dot") << u"/app/../x"_s << u"https://zib.app"_s << QString();
        QTest::newRow("not a dashboard path") << u"/x"_s << u"https://zib.app"_s << QString();
    }
    void url()
    {
        QFETCH(QString, path);
        QFETCH(QString, site);
        QFETCH(QString, address);
        const std::optional<QUrl> got = Bridge::url(path, QUrl(site));
        QCOMPARE(got ? got->toString() : QString(), address);
    }

    void readinessJSON_data()
    {
        QTest::addColumn<Readiness>("record");
        QTest::addColumn<QString>("json");
        QTest::newRow("all false")
            << Readiness{.version = u"dev"_s}
            << uR"({"app":"mac","fullDiskAccess":false,"lineLive":false,"messagesAutomation":false,"notifications":false,"sendingEnabled":false,"version":"dev"})"_s;
        QTest::newRow("mixed, quoted version")
            << Readiness{.version = u"1.2 \"b\""_s, .fullDiskAccess = true, .notifications = true, .lineLive = true}
            << u"{\"app\":\"mac\",\"fullDiskAccess\":true,\"lineLive\":true,\"messagesAutomation\":false,"
               "\"notifications\":true,\"sendingEnabled\":false,\"version\":\"1.2 \\\"b\\\"\"}"_s;
    }
    void readinessJSON()
    {
        QFETCH(Readiness, record);
        QFETCH(QString, json);
        QCOMPARE(Bridge::readinessJSON(record), json);
        QCOMPARE(Bridge::readinessCall(record),
                 u"window.zibMac && window.zibMac.onReadiness && window.zibMac.onReadiness("_s + json + u");"_s);
    }
};

QTEST_GUILESS_MAIN(TestBridge)
#include "test_bridge.moc"
