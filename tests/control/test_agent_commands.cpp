// The command handler against the application model with fakes at its seams:
// one row per kind of reply, with what each request does to the model.

#include "ModelFakes.h"
#include "app/StatusFile.h"
#include "base/Clock.h"
#include "control/AgentCommands.h"
#include "support/Await.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

enum Setup { signedIn = 1, ready = 2, line = 4, update = 8 };

AgentRequest request(const QString &command, const QString &arg = {}, const QString &yes = u"0"_s)
{
    AgentRequest r{{u"arg"_s, arg}, {u"yes"_s, yes}};
    if (!command.isNull())
        r.insert(u"command"_s, command);
    return r;
}

QJsonObject failure(const QString &sentence)
{
    return {{u"ok"_s, false}, {u"error"_s, sentence}};
}

QJsonObject needsYes(const QString &wouldDo)
{
    return {
        {u"ok"_s, false}, {u"needsYes"_s, true}, {u"wouldDo"_s, wouldDo}, {u"hint"_s, u"Add --yes to really do it."_s}};
}

} // namespace

class TestAgentCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ModelFakes> m_fakes;
    std::unique_ptr<VirtualClock> m_clock;
    int m_raised = 0;
    int m_installs = 0;
    std::optional<QString> m_note; // the fake updater's
    AgentCommands::Parts m_parts;

    std::unique_ptr<AppModel> model(int setup)
    {
        if (setup & signedIn)
            m_fakes->storeSession(m_clock->now());
        if (setup & ready)
            ModelFakes::addMessages(m_home->path());
        if (setup & line)
            m_fakes->storeLine();
        const std::optional<QString> version = setup & update ? std::optional(u"9.9.9"_s) : std::nullopt;
        m_parts.availableVersion = [version] { return version; };
        auto made = std::make_unique<AppModel>(m_fakes->environment(m_home->path()));
        spinUntil([&] { return !made->screen().is(Screen::Kind::loading) && !made->checkingMessages; });
        return made;
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toUtf8());
        m_fakes = std::make_unique<ModelFakes>();
        m_clock = std::make_unique<VirtualClock>();
        m_clock->setAutoAdvance(false);
        Clock::setStandard(m_clock.get());
        m_raised = 0;
        m_installs = 0;
        m_parts = {};
        m_note.reset();
        m_parts.openMain = [this] { ++m_raised; };
        m_parts.updateNote = [this] { return m_note; };
        m_parts.checkForUpdates = [this]() -> QCoro::Task<void> {
            m_note = u"Zib is up to date (version dev)."_s;
            co_return;
        };
        m_parts.installUpdate = [this]() -> QCoro::Task<void> {
            ++m_installs;
            co_return;
        };
    }

    void cleanup()
    {
        // Let the gone models' waiting tasks wake and end before their clock goes.
        spinUntil([&] {
            m_clock->advance(3600s);
            return m_clock->pendingSleeps() == 0;
        });
        Clock::setStandard(nullptr);
        m_fakes.reset();
    }

    void replies_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<AgentRequest>("request");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<Tab>("tab");
        QTest::addColumn<QString>("pending"); // the dashboard path asked for, if any
        QTest::addColumn<int>("raised");
        QTest::addColumn<bool>("lineAfter");
        QTest::addColumn<bool>("sessionAfter");
        QTest::addColumn<int>("installs");

        const int all = signedIn | ready | line | update;
        const QJsonObject status{
            {u"version"_s, u"dev"_s},
            {u"screen"_s, u"ready"_s},
            {u"signedIn"_s, true},
            {u"account"_s, u"Acme"_s},
            {u"setupLeft"_s, 4}, // voice, Messages, contacts, notifications; the line is stored
            {u"permissions"_s, QJsonObject{{u"fullDiskAccess"_s, true},
                                           {u"messagesAutomation"_s, false},
                                           {u"notifications"_s, false},
                                           {u"contacts"_s, false}}},
            {u"sending"_s, QJsonObject{{u"on"_s, true}, {u"running"_s, false}, {u"problem"_s, QJsonValue::Null}}},
            {u"updateAvailable"_s, u"9.9.9"_s},
            {u"screenControl"_s, QJsonObject{{u"accessibility"_s, false}}}};
        QJsonObject signedOutStatus = status;
        signedOutStatus[u"screen"_s] = u"sign-in"_s;
        signedOutStatus[u"signedIn"_s] = false;
        signedOutStatus[u"account"_s] = u""_s;
        signedOutStatus[u"setupLeft"_s] = 5;
        signedOutStatus[u"permissions"_s] = QJsonObject{{u"fullDiskAccess"_s, false},
                                                        {u"messagesAutomation"_s, false},
                                                        {u"notifications"_s, false},
                                                        {u"contacts"_s, false}};
        signedOutStatus[u"sending"_s] =
            QJsonObject{{u"on"_s, false}, {u"running"_s, false}, {u"problem"_s, QJsonValue::Null}};
        signedOutStatus[u"updateAvailable"_s] = QJsonValue::Null;
        const QString pageError = u"Say which page: bring-back, dashboard, agent, settings, combos"_s;

        QTest::newRow("status") << all << request(u"status"_s)
                                << QJsonObject{{u"ok"_s, true}, {u"running"_s, true}, {u"status"_s, status}} << Tab::mac
                                << QString() << 0 << true << true << 0;
        QTest::newRow("status, nothing known")
            << 0 << request(u"status"_s)
            << QJsonObject{{u"ok"_s, true}, {u"running"_s, true}, {u"status"_s, signedOutStatus}} << Tab::mac
            << QString() << 0 << false << false << 0;
        QTest::newRow("open, bad page") << all << request(u"open"_s, u"Dashboard"_s) << failure(pageError) << Tab::mac
                                        << QString() << 0 << true << true << 0;
        QTest::newRow("open, done") << all << request(u"open"_s, u"bring-back"_s)
                                    << QJsonObject{{u"ok"_s, true}, {u"opened"_s, u"bring-back"_s}} << Tab::reveal
                                    << QString() << 1 << true << true << 0;
        QTest::newRow("open combos, not ready")
            << 0 << request(u"open"_s, u"combos"_s) << QJsonObject{{u"ok"_s, true}, {u"opened"_s, u"combos"_s}}
            << Tab::dashboard << u"/app/combos"_s << 1 << false << false << 0;
        QTest::newRow("combos, bad name")
            << all << request(u"combos"_s, u"speed_to_lead"_s) << failure(u"That isn't a combo name."_s) << Tab::mac
            << QString() << 0 << true << true << 0;
        QTest::newRow("combos, not ready")
            << int(signedIn) << request(u"combos"_s, u"speed-to-lead"_s)
            << failure(u"Sign in to Zib and finish setup first."_s) << Tab::mac << QString() << 0 << false << true << 0;
        QTest::newRow("combos, done") << all << request(u"combos"_s, u"speed-to-lead"_s)
                                      << QJsonObject{{u"ok"_s, true},
                                                     {u"opened"_s, u"/app/combos/speed-to-lead"_s},
                                                     {u"next"_s, u"Install it on that page."_s}}
                                      << Tab::dashboard << u"/app/combos/speed-to-lead"_s << 1 << true << true << 0;
        QTest::newRow("check-updates, newer")
            << all << request(u"check-updates"_s)
            << QJsonObject{{u"ok"_s, true}, {u"updateAvailable"_s, u"9.9.9"_s}, {u"current"_s, u"dev"_s}} << Tab::mac
            << QString() << 0 << true << true << 0;
        QTest::newRow("check-updates, none") << 0 << request(u"check-updates"_s)
                                             << QJsonObject{{u"ok"_s, true},
                                                            {u"updateAvailable"_s, QJsonValue::Null},
                                                            {u"current"_s, u"dev"_s},
                                                            {u"note"_s, u"Zib is up to date (version dev)."_s}}
                                             << Tab::mac << QString() << 0 << false << false << 0;
        QTest::newRow("update, nothing ready, confirmed")
            << int(signedIn) << request(u"update"_s, {}, u"1"_s)
            << failure(u"No update is ready. Run zib check-updates first."_s) << Tab::mac << QString() << 0 << false
            << true << 0;
        QTest::newRow("update, confirmed") << all << request(u"update"_s, {}, u"1"_s)
                                           << QJsonObject{{u"ok"_s, true},
                                                          {u"installing"_s, u"9.9.9"_s},
                                                          {u"note"_s, u"Zib reopens by itself in a few seconds."_s}}
                                           << Tab::mac << QString() << 0 << true << true << 1;
        QTest::newRow("update, not confirmed")
            << all << request(u"update"_s) << needsYes(u"Install Zib 9.9.9 and reopen Zib."_s) << Tab::mac << QString()
            << 0 << true << true << 0;
        QTest::newRow("sending, no line")
            << int(signedIn) << request(u"sending"_s, u"off"_s, u"1"_s)
            << QJsonObject{{u"ok"_s, true}, {u"sending"_s, false}, {u"note"_s, u"Sending was already off."_s}}
            << Tab::mac << QString() << 0 << false << true << 0;
        QTest::newRow("sending on, confirmed, turns it off")
            << all << request(u"sending"_s, u"on"_s, u"1"_s) << QJsonObject{{u"ok"_s, true}, {u"sending"_s, false}}
            << Tab::mac << QString() << 0 << false << true << 0;
        QTest::newRow("sending, not confirmed")
            << all << request(u"sending"_s, u"off"_s) << needsYes(u"Turn sending from this Mac off."_s) << Tab::mac
            << QString() << 0 << true << true << 0;
        QTest::newRow("sign-out, no session")
            << 0 << request(u"sign-out"_s, {}, u"1"_s)
            << QJsonObject{{u"ok"_s, true}, {u"note"_s, u"Zib was already signed out."_s}} << Tab::mac << QString() << 0
            << false << false << 0;
        QTest::newRow("sign-out, confirmed")
            << all << request(u"sign-out"_s, {}, u"1"_s) << QJsonObject{{u"ok"_s, true}, {u"signedIn"_s, false}}
            << Tab::mac << QString() << 0 << false << false << 0;
        QTest::newRow("sign-out, yes as true") << all << request(u"sign-out"_s, {}, u"true"_s)
                                               << needsYes(u"Sign out of Zib on this Mac and clear what it kept."_s)
                                               << Tab::mac << QString() << 0 << true << true << 0;
        QTest::newRow("no command") << all << request(QString()) << failure(u"Unknown command . Run zib help."_s)
                                    << Tab::mac << QString() << 0 << true << true << 0;
        QTest::newRow("unknown command") << all << request(u"Status"_s)
                                         << failure(u"Unknown command Status. Run zib help."_s) << Tab::mac << QString()
                                         << 0 << true << true << 0;
        // A client is not sent back the whole of what it sent: a megabyte would
        // hold the server while a client that never reads takes it.
        QTest::newRow("a long unknown command")
            << all << request(QString(40, u'x') + QString(1 << 20, u'y'))
            << failure(u"Unknown command "_s + QString(40, u'x') + u"\u2026. Run zib help."_s) << Tab::mac << QString()
            << 0 << true << true << 0;
        QTest::newRow("cut before a pair it would split")
            << all << request(QString(39, u'x') + u"\U0001F600\U0001F600"_s)
            << failure(u"Unknown command "_s + QString(39, u'x') + u"\u2026. Run zib help."_s) << Tab::mac << QString()
            << 0 << true << true << 0;
        QTest::newRow("forty characters stay whole")
            << all << request(QString(40, u'x')) << failure(u"Unknown command "_s + QString(40, u'x') + u". Run zib help."_s)
            << Tab::mac << QString() << 0 << true << true << 0;
    }

    void replies()
    {
        QFETCH(int, setup);
        QFETCH(AgentRequest, request);
        QFETCH(QJsonObject, reply);
        QFETCH(Tab, tab);
        QFETCH(QString, pending);
        QFETCH(int, raised);
        QFETCH(bool, lineAfter);
        QFETCH(bool, sessionAfter);
        QFETCH(int, installs);
        const auto app = model(setup);
        QCOMPARE(app->screen().is(Screen::Kind::ready), bool(setup & ready));

        QCOMPARE(await(AgentCommands::handle(*app, m_parts, request)), reply);
        QCOMPARE(m_installs, 0); // the reply goes out before the install starts
        QTest::qWait(1);
        QCOMPARE(m_installs, installs);
        QCOMPARE(app->tab(), tab);
        QCOMPARE(app->dash()->pending.value_or(QString()), pending);
        QCOMPARE(m_raised, raised);
        QCOMPARE(app->line().has_value(), lineAfter);
        QCOMPARE(app->session().has_value(), sessionAfter);
    }

    // "sending off" while "Turn on sending" waits for its link: it asks for
    // --yes as for a stored line, says what it did, and the link that lands
    // later is dropped and unlinked, so sending stays off.
    void sendingOffWhileLinking()
    {
        const QString linePath = u"/api/mac/line"_s;
        const auto app = model(signedIn | ready);
        QVERIFY(app->screen().is(Screen::Kind::ready));
        m_fakes->server.script(
            "POST", linePath,
            {ScriptedReply::json(200, QJsonObject{{u"handle"_s, u"+15550001111"_s}, {u"token"_s, u"line-tok"_s}})});
        m_fakes->server.hold("POST", linePath);
        std::optional<bool> linked;
        [](AppModel &m, std::optional<bool> &out) -> QCoro::Task<void> {
            out = co_await m.connectLine(u"+15550001111"_s);
        }(*app, linked);
        QVERIFY(spinUntil([&] { return m_fakes->server.requests("POST", linePath).size() == 1; }));

        QCOMPARE(await(AgentCommands::handle(*app, m_parts, request(u"sending"_s, u"off"_s))),
                 needsYes(u"Turn sending from this Mac off."_s));
        QCOMPARE(await(AgentCommands::handle(*app, m_parts, request(u"sending"_s, u"off"_s, u"1"_s))),
                 (QJsonObject{{u"ok"_s, true},
                              {u"sending"_s, false},
                              {u"note"_s, u"Zib stopped the link that was turning sending on."_s}}));
        m_fakes->server.release("POST", linePath);
        QVERIFY(spinUntil([&] { return linked.has_value(); }));

        QVERIFY(!*linked);
        QVERIFY(!app->line());
        const QJsonObject status = await(AgentCommands::handle(*app, m_parts, request(u"status"_s)));
        QCOMPARE(status[u"status"_s][u"sending"_s][u"on"_s], QJsonValue(false));
        QCOMPARE(m_fakes->server.requests("DELETE", linePath).size(), 2); // the command's, and the late link's
    }

    void answersClosingOnceTheModelIsGone()
    {
        auto app = model(0);
        const AgentServer::Handler handler = AgentCommands::handlerFor(*app, m_parts);
        QCOMPARE(await(handler(request(u"status"_s))).value(u"ok"_s), QJsonValue(true));
        app.reset();
        QCOMPARE(await(handler(request(u"status"_s))), failure(u"Zib is closing."_s));
    }

    void statusFileRecordOfTheModel()
    {
        const auto app = model(signedIn | ready | line);
        StatusFile::Status expected;
        expected.version = u"dev"_s;
        expected.signedIn = true;
        expected.macPaired = true;
        expected.permissions = {
            .fullDiskAccess = true, .messagesAutomation = false, .contacts = true, .notifications = false};
        QCOMPARE(StatusFile::of(*app, true), expected);
    }
};

QTEST_GUILESS_MAIN(TestAgentCommands)
#include "test_agent_commands.moc"
