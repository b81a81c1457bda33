#include "agent/ScreenRun.h"
#include "agent/StepProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

Q_DECLARE_METATYPE(StepReply)
Q_DECLARE_METATYPE(CrmReply)
Q_DECLARE_METATYPE(ScreenAction)
Q_DECLARE_METATYPE(ScreenRun::Status)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

const QString ellipsis = QString(QChar(0x2026));

ScreenAction action(const QString &kind)
{
    ScreenAction a;
    a.kind = kind;
    return a;
}

QString repeated(const QString &s, int n)
{
    return s.repeated(n);
}

} // namespace

class TestAgentRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writing_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("element without value and href")
            << ScreenElement{1, QStringLiteral("AXButton"), QStringLiteral("OK"), {}, {}}.toJson().toJson()
            << QByteArray(R"({"ref":1,"role":"AXButton","label":"OK"})");
        QTest::newRow("element with value and href, empty label")
            << ScreenElement{2, QStringLiteral("AXLink"), QString(), QStringLiteral("v"), QStringLiteral("https://x/")}
                   .toJson()
                   .toJson()
            << QByteArray("{\"ref\":2,\"role\":\"AXLink\",\"label\":\"\",\"value\":\"v\",\"href\":\"https://x/\"}");

        StepRequest bare;
        bare.goal = QStringLiteral("Add a note \"hi\"");
        bare.step = 1;
        bare.tz = QStringLiteral("Europe/Paris");
        bare.now = StepRequest::timestamp(QDateTime(QDate(2024, 5, 1), QTime(12, 0, 7, 250), QTimeZone(7200)));
        QTest::newRow("request without page writes page null")
            << bare.encode()
            << QByteArray(
                   "{\"surface\":\"screen\",\"goal\":\"Add a note \\\"hi\\\"\",\"step\":1,\"tabs\":[],\"page\":null,"
                   R"("history":[],"tz":"Europe/Paris","now":"2024-05-01T10:00:07Z"})");

        StepRequest full = bare;
        full.step = 3;
        full.tabs = {StepRequest::TabInfo::of(0, QStringLiteral("Notes"), QString()),
                     StepRequest::TabInfo::of(2, QStringLiteral("Safari"), QStringLiteral("Home"))};
        full.page = ScreenPage{2,
                               QStringLiteral("app:Safari"),
                               QStringLiteral("Home"),
                               QStringLiteral("Hi"),
                               {ScreenElement{1, QStringLiteral("AXButton"), QStringLiteral("Go"), {}, {}}}};
        full.history = {StepRequest::Done::of(QStringLiteral("open app:Notes"), QStringLiteral("Opened Notes."))};
        QTest::newRow("request with tabs, page and history")
            << full.encode()
            << QByteArray("{\"surface\":\"screen\",\"goal\":\"Add a note \\\"hi\\\"\",\"step\":3,\"tabs\":["
                          R"({"tab":0,"url":"app:Notes","title":"Notes"},)"
                          R"({"tab":2,"url":"app:Safari","title":"Safari: Home"}],)"
                          R"("page":{"tab":2,"url":"app:Safari","title":"Home","text":"Hi","elements":[)"
                          R"({"ref":1,"role":"AXButton","label":"Go"}]},)"
                          R"("history":[{"action":"open app:Notes","result":"Opened Notes."}],)"
                          R"("tz":"Europe/Paris","now":"2024-05-01T10:00:07Z"})");

        QTest::newRow("action with kind only")
            << action(QStringLiteral("done")).toJson().toJson() << QByteArray(R"({"kind":"done"})");
        ScreenAction typing = action(QStringLiteral("type"));
        typing.say = QStringLiteral("Typing");
        typing.ref = 4;
        typing.text = QStringLiteral("hello");
        typing.submit = false;
        QTest::newRow("action keeps declaration order, false is written")
            << typing.toJson().toJson()
            << QByteArray(R"({"kind":"type","say":"Typing","ref":4,"text":"hello","submit":false})");

        ScreenAction task = action(QStringLiteral("crm_task"));
        task.say = QStringLiteral("Adding a task");
        task.contactId = QStringLiteral("c1");
        task.title = QStringLiteral("Call back");
        task.dueAt = QStringLiteral("2024-05-02");
        QTest::newRow("CRM body leaves say out")
            << task.crmBody()
            << QByteArray(R"({"kind":"crm_task","contactId":"c1","title":"Call back","dueAt":"2024-05-02"})");
    }

    void writing()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        QCOMPARE(written, expected);
        QVERIFY(json::parseObject(written)); // well formed
    }

    void historySendsTheLastForty_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("firstSent");
        QTest::addColumn<int>("sent");
        QTest::newRow("55 entries") << 55 << 16 << 40;
        QTest::newRow("40 entries") << 40 << 1 << 40;
        QTest::newRow("3 entries") << 3 << 1 << 3;
    }

    void historySendsTheLastForty()
    {
        QFETCH(int, entries);
        QFETCH(int, firstSent);
        QFETCH(int, sent);
        StepRequest request;
        for (int i = 1; i <= entries; ++i)
            request.history.append({QString::number(i), QString()});
        const QJsonArray history = json::parseObject(request.encode())->value(QStringLiteral("history")).toArray();
        QCOMPARE(history.size(), sent);
        QCOMPARE(history.first().toObject().value(QStringLiteral("action")).toString(), QString::number(firstSent));
        QCOMPARE(history.last().toObject().value(QStringLiteral("action")).toString(), QString::number(entries));
    }

    void entriesAreCut()
    {
        const auto done = StepRequest::Done::of(repeated(QStringLiteral("a"), 401), repeated(QStringLiteral("r"), 600));
        QCOMPARE(done.action, repeated(QStringLiteral("a"), 400) + ellipsis);
        QCOMPARE(done.result, repeated(QStringLiteral("r"), 600));

        // Cut in UTF-16 units, never inside a character as the user sees it:
        // a family emoji is 8 units, and 36 of them fit the 293 left.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        const auto tab = StepRequest::TabInfo::of(1, QStringLiteral("Notes"), repeated(family, 300));
        QCOMPARE(tab.title, QStringLiteral("Notes: ") + repeated(family, 36) + ellipsis);
        QCOMPARE(tab.url, QStringLiteral("app:Notes"));
    }

    void readingStepReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<StepReply>("expected");

        QTest::newRow("not JSON") << QByteArray("<html>oops") << false << StepReply{};
        QTest::newRow("empty body") << QByteArray() << false << StepReply{};
        QTest::newRow("array") << QByteArray("[]") << false << StepReply{};
        QTest::newRow("empty object") << QByteArray("{}") << true << StepReply{};
        QTest::newRow("done only") << QByteArray(R"({"action":{"kind":"done"}})") << true
                                   << StepReply{action(QStringLiteral("done")), {}, {}};
        QTest::newRow("null action with error") << QByteArray(R"({"action":null,"error":"No credits left."})") << true
                                                << StepReply{{}, {}, QStringLiteral("No credits left.")};
        QTest::newRow("action without kind hides the error")
            << QByteArray(R"({"action":{"say":"x"},"error":"E"})") << false << StepReply{};
        QTest::newRow("kind null") << QByteArray(R"({"action":{"kind":null}})") << false << StepReply{};
        QTest::newRow("tab as text") << QByteArray(R"({"action":{"kind":"switch","tab":"2"}})") << false << StepReply{};
        ScreenAction switchTo2 = action(QStringLiteral("switch"));
        switchTo2.tab = 2;
        QTest::newRow("tab as number") << QByteArray(R"({"action":{"kind":"switch","tab":2}})") << true
                                       << StepReply{switchTo2, {}, {}};
        QTest::newRow("tab with a fraction")
            << QByteArray(R"({"action":{"kind":"switch","tab":2.5}})") << false << StepReply{};
        QTest::newRow("submit as number")
            << QByteArray(R"({"action":{"kind":"type","submit":1}})") << false << StepReply{};
        QTest::newRow("kind as number") << QByteArray(R"({"action":{"kind":7}})") << false << StepReply{};
        QTest::newRow("refused as number") << QByteArray(R"({"refused":5})") << false << StepReply{};
        QTest::newRow("action as text") << QByteArray(R"({"action":"done"})") << false << StepReply{};
        QTest::newRow("error as object") << QByteArray(R"({"error":{"message":"x"}})") << false << StepReply{};
        ScreenAction click = action(QStringLiteral("click"));
        click.ref = 3;
        QTest::newRow("unknown keys and nulls ignored")
            << QByteArray(R"({"x":1,"action":{"kind":"click","ref":3,"say":null,"extra":{"a":[]}},"refused":null})")
            << true << StepReply{click, {}, {}};
        ScreenAction open = action(QStringLiteral("open"));
        open.url = QStringLiteral("app:Mail");
        QTest::newRow("action beside refused")
            << QByteArray(R"({"action":{"kind":"open","url":"app:Mail"},"refused":"Not that one."})") << true
            << StepReply{open, QStringLiteral("Not that one."), {}};
    }

    void readingStepReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        QFETCH(StepReply, expected);
        const auto reply = StepReply::decode(body);
        QCOMPARE(reply.has_value(), readable);
        if (readable)
            QVERIFY(*reply == expected);
    }

    void readingEveryActionField()
    {
        const QByteArray body =
            R"({"action":{"kind":"crm_lead","say":"s","url":"u","tab":-1,"ref":9,"text":"t","submit":true,)"
            R"("value":"v","direction":"up","query":"q","contactId":"c","title":"ti","dueAt":"d","name":"n",)"
            R"("email":"e","phone":"p","note":"no","question":"qu","summary":"su"}})";
        const auto reply = StepReply::decode(body);
        QVERIFY(reply && reply->action);
        const ScreenAction &a = *reply->action;
        QCOMPARE(a.tab, std::optional<qint64>(-1));
        QCOMPARE(a.submit, std::optional<bool>(true));
        QCOMPARE(a.summary, std::optional<QString>(QStringLiteral("su")));
        // Written back, it is the same object in the same order.
        QCOMPARE(a.toJson().toJson(), QByteArray(body.mid(10, body.size() - 11)));
    }

    // A huge text is read, and held to its field.
    void hugeTextsAreHeldToTheirField()
    {
        const QString big = repeated(QStringLiteral("x"), 2000000);
        QJsonObject actionObject{{QStringLiteral("kind"), QStringLiteral("ask")}, {QStringLiteral("question"), big}};
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("action"), actionObject}}).toJson();
        const auto reply = StepReply::decode(body);
        QVERIFY(reply && reply->action);
        QCOMPARE(*reply->action->question, big.left(ScreenAction::questionField.limit));
    }

    void readingCrmReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<CrmReply>("expected");
        QTest::newRow("ok with result") << QByteArray(R"({"ok":true,"result":"Found 2."})") << true
                                        << CrmReply{true, QStringLiteral("Found 2."), {}};
        QTest::newRow("error, unknown key") << QByteArray(R"({"ok":false,"error":"No such contact.","id":4})") << true
                                            << CrmReply{false, {}, QStringLiteral("No such contact.")};
        QTest::newRow("empty object, ok absent") << QByteArray("{}") << true << CrmReply{};
        QTest::newRow("ok as text") << QByteArray(R"({"ok":"true"})") << false << CrmReply{};
        QTest::newRow("result as number") << QByteArray(R"({"result":1})") << false << CrmReply{};
        QTest::newRow("not JSON") << QByteArray("Bad gateway") << false << CrmReply{};
    }

    void readingCrmReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        QFETCH(CrmReply, expected);
        const auto reply = CrmReply::decode(body);
        QCOMPARE(reply.has_value(), readable);
        if (readable)
            QVERIFY(*reply == expected);
        QVERIFY(CrmReply{} != (CrmReply{false, {}, {}})); // absent equals only absent
    }

    void readingPagesBack_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        const QByteArray page = R"({"tab":1,"url":"app:Mail","title":"Inbox","text":"Hi","elements":[%1]})";
        QTest::newRow("no elements") << QByteArray(page).replace("%1", "") << true;
        QTest::newRow("element with null value")
            << QByteArray(page).replace("%1", R"({"ref":1,"role":"AXButton","label":"","value":null})") << true;
        QTest::newRow("element without label")
            << QByteArray(page).replace("%1", R"({"ref":1,"role":"AXButton"})") << false;
        QTest::newRow("element ref as text")
            << QByteArray(page).replace("%1", R"({"ref":"1","role":"AXButton","label":"a"})") << false;
        QTest::newRow("element that is not an object") << QByteArray(page).replace("%1", "1") << false;
        QTest::newRow("page without elements")
            << QByteArray(R"({"tab":1,"url":"app:Mail","title":"Inbox","text":"Hi"})") << false;
        QTest::newRow("page with null title")
            << QByteArray(R"({"tab":1,"url":"app:Mail","title":null,"text":"Hi","elements":[]})") << false;
    }

    void readingPagesBack()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        QCOMPARE(ScreenPage::fromJson(*json::parseObject(body)).has_value(), readable);
    }

    void pagesRoundTrip()
    {
        const ScreenPage page{
            3,
            QStringLiteral("app:Safari"),
            QStringLiteral("Shop"),
            QStringLiteral("Web page: x"),
            {ScreenElement{
                 1, QStringLiteral("AXLink"), QStringLiteral("Home"), {}, QStringLiteral("https://shop.example/")},
             ScreenElement{2, QStringLiteral("AXTextField"), QStringLiteral("Search"), QStringLiteral("shoes"), {}}}};
        const auto read = ScreenPage::fromJson(*json::parseObject(page.toJson().toJson()));
        QVERIFY(read);
        QVERIFY(*read == page);
    }

    void described_data()
    {
        QTest::addColumn<ScreenAction>("action");
        QTest::addColumn<QString>("expected");
        const auto with = [](const QString &kind, auto set) {
            ScreenAction a = action(kind);
            set(a);
            return a;
        };
        QTest::newRow("open") << with(QStringLiteral("open"), [](auto &a) { a.url = QStringLiteral("app:Mail"); })
                              << QStringLiteral("open app:Mail");
        QTest::newRow("navigate without url") << action(QStringLiteral("navigate")) << QStringLiteral("navigate ");
        QTest::newRow("switch") << with(QStringLiteral("switch"), [](auto &a) { a.tab = 2; })
                                << QStringLiteral("switch app 2");
        QTest::newRow("switch without tab") << action(QStringLiteral("switch")) << QStringLiteral("switch app -1");
        QTest::newRow("close") << with(QStringLiteral("close"), [](auto &a) { a.tab = 0; })
                               << QStringLiteral("close app 0");
        QTest::newRow("click") << with(QStringLiteral("click"), [](auto &a) { a.ref = 12; })
                               << QStringLiteral("click [12]");
        QTest::newRow("click without ref") << action(QStringLiteral("click")) << QStringLiteral("click [0]");
        QTest::newRow("type and submit") << with(QStringLiteral("type"), [](auto &a) {
            a.ref = 3;
            a.submit = true;
            a.text = QStringLiteral("secret words");
        }) << QStringLiteral("type into [3] and submit");
        QTest::newRow("type, submit false")
            << with(QStringLiteral("type"), [](auto &a) { a.submit = false; }) << QStringLiteral("type into [0]");
        QTest::newRow("select") << with(QStringLiteral("select"), [](auto &a) {
            a.ref = 5;
            a.value = QStringLiteral("Large");
        }) << QStringLiteral("select \"Large\" in [5]");
        QTest::newRow("scroll up") << with(QStringLiteral("scroll"), [](auto &a) {
            a.direction = QStringLiteral("up");
        }) << QStringLiteral("scroll up");
        QTest::newRow("scroll without direction") << action(QStringLiteral("scroll")) << QStringLiteral("scroll down");
        QTest::newRow("crm_find") << with(QStringLiteral("crm_find"), [](auto &a) { a.query = QStringLiteral("Ann"); })
                                  << QStringLiteral("find \"Ann\" in the CRM");
        QTest::newRow("crm_note") << with(QStringLiteral("crm_note"), [](auto &a) {
            a.contactId = QStringLiteral("c7");
            a.note = QStringLiteral("n");
        }) << QStringLiteral("note on c7");
        QTest::newRow("crm_task") << with(QStringLiteral("crm_task"), [](auto &a) {
            a.title = QStringLiteral("Call");
            a.contactId = QStringLiteral("c7");
        }) << QStringLiteral("task \"Call\" on c7");
        QTest::newRow("crm_lead") << with(QStringLiteral("crm_lead"), [](auto &a) { a.name = QStringLiteral("Bo"); })
                                  << QStringLiteral("lead Bo");
        QTest::newRow("ask without question") << action(QStringLiteral("ask")) << QStringLiteral("ask: ");
        QTest::newRow("done ignores say and summary") << with(QStringLiteral("done"), [](auto &a) {
            a.say = QStringLiteral("All set");
            a.summary = QStringLiteral("Finished");
        }) << QStringLiteral("done");
        QTest::newRow("unknown kind, letter case counts") << action(QStringLiteral("Click")) << QStringLiteral("Click");
    }

    void described()
    {
        QFETCH(ScreenAction, action);
        QFETCH(QString, expected);
        QCOMPARE(action.described(), expected);
    }

    void statusFromText_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("known");
        QTest::addColumn<ScreenRun::Status>("status");
        using S = ScreenRun::Status;
        for (auto [raw, s] : {std::pair{"running", S::running},
                              {"waiting", S::waiting},
                              {"asking", S::asking},
                              {"done", S::done},
                              {"stopped", S::stopped},
                              {"error", S::error}})
            QTest::newRow(raw) << QString::fromLatin1(raw) << true << s;
        QTest::newRow("capitalised") << QStringLiteral("Running") << false << S::running;
        QTest::newRow("trailing space") << QStringLiteral("stopped ") << false << S::running;
        QTest::newRow("empty") << QString() << false << S::running;
    }

    void statusFromText()
    {
        QFETCH(QString, raw);
        QFETCH(bool, known);
        QFETCH(ScreenRun::Status, status);
        const auto parsed = ScreenRun::statusFromRaw(raw);
        QCOMPARE(parsed.has_value(), known);
        if (known) {
            QCOMPARE(*parsed, status);
            QCOMPARE(ScreenRun::rawValue(status), raw);
            QCOMPARE(qHash(status), qHash(raw));
        }
    }

    void appLookup_data()
    {
        QTest::addColumn<std::optional<qint64>>("tab");
        QTest::addColumn<int>("expectedPid"); // 0: nothing
        QTest::newRow("first") << std::optional<qint64>(0) << 100;
        QTest::newRow("second") << std::optional<qint64>(1) << 200;
        QTest::newRow("a number no app has") << std::optional<qint64>(2) << 0;
        QTest::newRow("absent") << std::optional<qint64>() << 0;
    }

    void appLookup()
    {
        QFETCH(std::optional<qint64>, tab);
        QFETCH(int, expectedPid);
        ScreenRun run = ScreenRun::started(QStringLiteral("g"));
        run.apps = {AgentApp{0, 100, QStringLiteral("Notes")}, AgentApp{1, 200, QStringLiteral("Mail")},
                    AgentApp{1, 300, QStringLiteral("Duplicate")}};
        const auto app = ScreenRunner::app(run, tab);
        QCOMPARE(app ? app->pid : 0, expectedPid);
    }

    void newRun()
    {
        const ScreenRun run = ScreenRun::started(QStringLiteral("Find Ann"));
        QCOMPARE(run.goal, QStringLiteral("Find Ann"));
        QCOMPARE(run.status, ScreenRun::Status::running);
        QVERIFY(run.steps.isEmpty() && run.apps.isEmpty() && !run.current && !run.pending);
        QVERIFY(run.summary.isEmpty() && run.error.isEmpty());
        QVERIFY(run.busy());
        ScreenRun ended = run;
        ended.status = ScreenRun::Status::stopped;
        QVERIFY(!ended.busy());
        QVERIFY(ended != run);
    }

    void stepsAreCut()
    {
        const QString say = repeated(QStringLiteral("s"), 250);
        const QString described = repeated(QStringLiteral("d"), 450);
        const auto step = ScreenRun::Step::logged(4, say, described, repeated(QStringLiteral("r"), 400), true);
        QCOMPARE(step.say, repeated(QStringLiteral("s"), 200) + ellipsis);
        QCOMPARE(step.action, described);
        QCOMPARE(step.result, repeated(QStringLiteral("r"), 400)); // within the limit: whole
        QCOMPARE(step.id, 4);

        const auto plain = ScreenRun::Step::logged(0, QString(), QStringLiteral("click [2]"),
                                                   repeated(QStringLiteral("r"), 401), false);
        QCOMPARE(plain.say, QStringLiteral("click [2]"));
        QCOMPARE(plain.result, repeated(QStringLiteral("r"), 400) + ellipsis);
    }
};

QTEST_GUILESS_MAIN(TestAgentRecords)
#include "test_agent_records.moc"
