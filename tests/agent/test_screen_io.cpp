// The agent's io on this machine: what step and CRM replies mean, how a window
// becomes a page (and when it must not), and how actions on numbered elements
// answer. Windows come from an accessibility service held in memory.

#include "agent/MacScreenIO.h"
#include "base/Clock.h"
#include "platform/Processes.h"
#include "support/Await.h"
#include "support/MemoryAccessibility.h"
#include "support/MemoryNode.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(StepReply)
Q_DECLARE_METATYPE(CrmReply)
Q_DECLARE_METATYPE(ScreenAction)

namespace {

constexpr qint32 pid = 700;
const AgentApp notes{3, pid, u"Notes"_s};

ScreenAction act(const QString &kind, std::optional<qint64> ref = std::nullopt)
{
    ScreenAction a;
    a.kind = kind;
    a.ref = ref;
    return a;
}

} // namespace

class TestScreenIO : public QObject
{
    Q_OBJECT

    MemoryAccessibility m_desktop;
    VirtualClock m_clock;
    std::shared_ptr<MemoryNode> m_app, m_window, m_field, m_button;
    std::unique_ptr<MacScreenIO> m_io;

    ScreenPage snapshot() { return await(m_io->snapshot(notes)).value(); }

private Q_SLOTS:
    void init()
    {
        Accessibility::setStandard(&m_desktop);
        Clock::setStandard(&m_clock);
        m_clock.clearSleeps();
        m_desktop.keys.clear();
        m_app = MemoryNode::make(u"AXApplication"_s, u"Notes"_s);
        m_window = MemoryNode::make(u"AXWindow"_s, u"Groceries"_s);
        m_app->focusedWindowNode = m_window;
        m_field = m_window->add(MemoryNode::make(u"AXTextField"_s, u"Title"_s));
        m_button = m_window->add(MemoryNode::make(u"AXButton"_s, u"Share"_s));
        m_desktop.apps = {{pid, m_app}};
        m_io = std::make_unique<MacScreenIO>(
            [](QString, QByteArray) -> QCoro::Task<std::pair<int, QByteArray>> {
                co_return {0, {}};
            },
            [](const ScreenRun &) {});
    }

    void cleanup()
    {
        m_io.reset();
        Clock::setStandard(nullptr);
        Accessibility::setStandard(nullptr);
    }

    void stepReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<StepReply>("expected");
        ScreenAction done;
        done.kind = u"done"_s;
        QTest::newRow("ok") << 200 << QByteArray(R"({"action":{"kind":"done"}})") << StepReply{done, {}, {}};
        QTest::newRow("ok, not JSON") << 200 << QByteArray("<html>") << StepReply{};
        QTest::newRow("401 whatever the body")
            << 401 << QByteArray(R"({"error":"x"})") << StepReply{{}, {}, u"Your sign in ran out. Sign in again."_s};
        QTest::newRow("500 with an error")
            << 500 << QByteArray(R"({"action":{"kind":"done"},"error":"Busy."})") << StepReply{{}, {}, u"Busy."_s};
        QTest::newRow("503, empty") << 503 << QByteArray()
                                    << StepReply{{}, {}, u"Zib answered 503. Try again in a minute."_s};
        QTest::newRow("no reply: the made-up body's error")
            << 0 << QByteArray("{\"error\":\"Zib couldn't reach the internet. Check your connection.\"}")
            << StepReply{{}, {}, u"Zib couldn't reach the internet. Check your connection."_s};
    }

    void stepReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(StepReply, expected);
        QCOMPARE(MacScreenIO::stepReply(status, body), expected);
    }

    void crmReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<CrmReply>("expected");
        QTest::newRow("result") << 200 << QByteArray(R"({"ok":true,"result":"Found Ana."})")
                                << CrmReply{true, u"Found Ana."_s, {}};
        QTest::newRow("error") << 200 << QByteArray(R"({"ok":false,"error":"No such contact."})")
                               << CrmReply{false, u"No such contact."_s, {}};
        QTest::newRow("neither") << 200 << QByteArray(R"({"ok":true})")
                                 << CrmReply{false, u"The CRM answered 200."_s, {}};
        QTest::newRow("not JSON") << 502 << QByteArray("bad gateway")
                                  << CrmReply{false, u"The CRM answered 502."_s, {}};
    }

    void crmReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(CrmReply, expected);
        QCOMPARE(MacScreenIO::crmReply(status, body), expected);
    }

    void crmBodyLeavesSayOut()
    {
        QByteArray sent;
        MacScreenIO io(
            [&sent](QString path, QByteArray body) -> QCoro::Task<std::pair<int, QByteArray>> {
                sent = path.toUtf8() + ' ' + body;
                co_return {200, R"({"result":"ok"})"};
            },
            [](const ScreenRun &) {});
        ScreenAction note = act(u"crm_note"_s);
        note.say = u"Noting it"_s;
        note.contactId = u"c1"_s;
        QCOMPARE(await(io.crm(note)).result, u"ok"_s);
        QCOMPARE(sent, QByteArray(R"(crm {"kind":"crm_note","contactId":"c1"})"));
    }

    void pageOfAWindow()
    {
        const ScreenPage page = snapshot();
        QCOMPARE(page.tab, 3);
        QCOMPARE(page.url, u"app:Notes"_s);
        QCOMPARE(page.title, u"Groceries"_s);
        QCOMPARE(page.elements.size(), 2);
        QCOMPARE(m_io->inspect(notes, 2)->label, u"Share"_s);
        QVERIFY(!m_io->inspect(notes, 3));
        QVERIFY(!m_io->inspect(notes, 0));

        m_window->attrs.title.clear();
        QCOMPARE(snapshot().title, u"Notes"_s);
    }

    void refusedWebPageIsNotRead()
    {
        auto web = m_window->add(MemoryNode::make(u"AXWebArea"_s));
        web->attrs.url = u"https://www.paypal.com/myaccount"_s;
        web->add(MemoryNode::make(u"AXStaticText"_s, u"Balance 1,200"_s));

        const ScreenPage page = snapshot();

        QCOMPARE(page.text, u"(This page is on the refused list and was not read: Zib Agent never works on banking, "
                            "payment, health, password or government sites.)"_s);
        QVERIFY(page.elements.isEmpty());
        // The elements of the earlier reading are gone too.
        QVERIFY(!m_io->inspect(notes, 1));
        const ActResult click = await(m_io->act(notes, act(u"click"_s, 2)));
        QCOMPARE(click, (ActResult{false, u"There is no element [2] in this window now."_s}));
        QCOMPARE(m_button->presses, 0);
    }

    void webPageTextNamesTheAddress()
    {
        auto web = m_window->add(MemoryNode::make(u"AXWebArea"_s));
        web->attrs.url = u"https://example.com/quotes"_s;
        web->add(MemoryNode::make(u"AXHeading"_s, u"Quotes"_s));
        QCOMPARE(snapshot().text, u"Web page: https://example.com/quotes\nQuotes"_s);
    }

    void appWithoutWindowKeepsItsLastReading()
    {
        snapshot();
        m_app->focusedWindowNode.reset();

        const ScreenPage page = snapshot();

        QCOMPARE(page.title, u"Notes"_s);
        QCOMPARE(page.text, u"(Notes has no window open.)"_s);
        QCOMPARE(m_io->inspect(notes, 2)->label, u"Share"_s);
        QCOMPARE(await(m_io->act(notes, act(u"scroll"_s))), (ActResult{false, u"Notes has no window open."_s}));
    }

    void webPageTextIsCutWithItsAddress()
    {
        auto web = m_window->add(MemoryNode::make(u"AXWebArea"_s));
        web->attrs.url = u"https://example.com/long"_s;
        for (int i = 0; i < 20; ++i)
            web->add(MemoryNode::make(u"AXStaticText"_s, QString(400, QChar(u'a' + i))));
        const QString text = snapshot().text;
        // The address line comes first and the whole stays within the page's 6000 characters.
        QCOMPARE(text.size(), 6000);
        QVERIFY(text.startsWith(u"Web page: https://example.com/long\n"_s + QString(400, u'a')));
    }

    void actions_data()
    {
        QTest::addColumn<ScreenAction>("action");
        QTest::addColumn<bool>("accepts");
        QTest::addColumn<ActResult>("expected");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("keys"); // whether the process takes keys

        ScreenAction type = act(u"type"_s, 1);
        type.text = u"Milk"_s;
        type.submit = true;
        ScreenAction pick = act(u"select"_s, 1);
        pick.value = u"Dairy"_s;
        QTest::newRow("click") << act(u"click"_s, 2) << true << ActResult{true, u"Clicked \"Share\"."_s} << true
                               << true;
        QTest::newRow("type and submit") << type << true
                                         << ActResult{true, u"Typed into \"Title\" and pressed Return."_s} << true
                                         << true;
        QTest::newRow("refused") << type << false << ActResult{false, u"Notes didn't take that on \"Title\"."_s}
                                 << true << true;
        QTest::newRow("typed, Return refused")
            << type << true << ActResult{false, u"Typed into \"Title\", but Notes didn't take the Return key."_s}
            << true << false;
        QTest::newRow("combo box pick") << pick << true << ActResult{true, u"Picked \"Dairy\" in \"Title\"."_s} << true
                                        << true;
        QTest::newRow("no ref") << act(u"click"_s) << true
                                << ActResult{false, u"There is no element [0] in this window now."_s} << false << true;
        QTest::newRow("one past the last")
            << act(u"click"_s, 3) << true << ActResult{false, u"There is no element [3] in this window now."_s}
            << false << true;
        QTest::newRow("not an element action")
            << act(u"hover"_s, 1) << true << ActResult{false, u"Zib Agent can't \"hover\" here."_s} << false << true;
        QTest::newRow("window that doesn't scroll")
            << act(u"scroll"_s) << true << ActResult{false, u"This window doesn't scroll."_s} << false << true;
    }

    void actions()
    {
        QFETCH(ScreenAction, action);
        QFETCH(bool, accepts);
        QFETCH(ActResult, expected);
        QFETCH(bool, paused);
        QFETCH(bool, keys);
        m_field->attrs.role = action.kind == u"select" ? u"AXComboBox"_s : u"AXTextField"_s;
        m_field->accepts = accepts;
        m_desktop.acceptsKeys = keys;
        snapshot();

        QCOMPARE(await(m_io->act(notes, action)), expected);
        QCOMPARE(m_clock.sleeps(),
                 paused ? std::vector{std::chrono::milliseconds(700)} : std::vector<std::chrono::milliseconds>{});
        if (action.kind == u"type") // Return only after the value was taken
            QCOMPARE(m_desktop.keys.size(), accepts && keys ? 1u : 0u);
    }

    // The window moved on after it was read: what no longer shows is not acted on.
    void elementsThatLeftTheScreenAreNotActedOn_data()
    {
        QTest::addColumn<ScreenAction>("action");
        ScreenAction type = act(u"type"_s, 1);
        type.text = u"Milk"_s;
        ScreenAction pick = act(u"select"_s, 1);
        pick.value = u"Dairy"_s;
        QTest::newRow("click") << act(u"click"_s, 2);
        QTest::newRow("type") << type;
        QTest::newRow("select") << pick;
    }
    void elementsThatLeftTheScreenAreNotActedOn()
    {
        QFETCH(ScreenAction, action);
        snapshot();
        m_field->attrs.showing = false;
        m_button->attrs.showing = false;
        QCOMPARE(await(m_io->act(notes, action)),
                 (ActResult{false, u"There is no element [%1] in this window now."_s.arg(*action.ref)}));
        QCOMPARE(m_button->presses, 0);
        QCOMPARE(m_field->attrs.value, QString());
        QVERIFY(m_clock.sleeps().empty());
    }

    void scrolls_data()
    {
        QTest::addColumn<std::optional<QString>>("direction");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("position");
        QTest::addColumn<ActResult>("result");
        QTest::newRow("down by default") << std::optional<QString>() << 0.5 << 0.8
                                         << ActResult{true, u"Scrolled down."_s};
        QTest::newRow("up, held at the top") << std::optional<QString>(u"up"_s) << 0.1 << 0.0
                                             << ActResult{true, u"Scrolled up."_s};
        QTest::newRow("any other direction is down")
            << std::optional<QString>(u"left"_s) << 0.5 << 0.8 << ActResult{true, u"Scrolled left."_s};
        // Nothing moved, so nothing was done.
        QTest::newRow("up, already at the top") << std::optional<QString>(u"up"_s) << 0.0 << 0.0
                                                << ActResult{false, u"This window doesn't scroll."_s};
    }

    void scrolls()
    {
        QFETCH(std::optional<QString>, direction);
        QFETCH(double, start);
        QFETCH(double, position);
        QFETCH(ActResult, result);
        auto area = m_window->add(MemoryNode::make(u"AXScrollArea"_s));
        auto bar = MemoryNode::make(u"AXScrollBar"_s);
        bar->attrs.number = start;
        area->scrollBar = bar;
        ScreenAction scroll = act(u"scroll"_s);
        scroll.direction = direction;

        QCOMPARE(await(m_io->act(notes, scroll)), result);
        QCOMPARE(bar->attrs.number.value_or(-1), position);
        QVERIFY(m_clock.sleeps().empty());
    }

    void waitEndsWithTheAnswerOrAtOnceWhenStopped()
    {
        const ScreenRun::Pending pending{ScreenRun::Pending::Kind::ask, u"Which?"_s, QString()};
        m_io->answer(ScreenReply{true, QString()}); // nothing waits: nothing happens
        auto waiting = m_io->wait(pending);
        QVERIFY(!waiting.isReady());
        m_io->answer(ScreenReply{false, u"That one"_s});
        QCOMPARE(await(std::move(waiting)), (std::optional<ScreenReply>(ScreenReply{false, u"That one"_s})));

        m_io->setStopped(true);
        QCOMPARE(await(m_io->wait(pending)), std::optional<ScreenReply>());
    }

    void processesThatRun()
    {
        QVERIFY(Processes::running(qint32(QCoreApplication::applicationPid())));
        QVERIFY(!Processes::running(0));
        QProcess ended;
        ended.start(u"true"_s, {});
        QVERIFY(ended.waitForStarted());
        const auto endedPid = qint32(ended.processId());
        QVERIFY(ended.waitForFinished());
        QVERIFY(!Processes::running(endedPid));
    }
};

QTEST_GUILESS_MAIN(TestScreenIO)
#include "test_screen_io.moc"
