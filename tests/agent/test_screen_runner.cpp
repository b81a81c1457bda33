// The agent loop, whole runs: a scripted step service on the loopback back
// end answers through the page model's service call, and a desktop held in
// memory stands in for the applications. The desktop side is one small
// subclass of the real io, so a run against real applications swaps only it.

#include "AgentWorld.h"
#include "agent/ScreenAgentModel.h"
#include "agent/ScreenRunner.h"
#include "support/Await.h"
#include "support/MemoryNode.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ScriptedReply)

namespace {

// The io with the desktop's process side scripted: which address opens
// which app, and which processes have ended. Windows come from the
// accessibility service the test installs.
class DesktopIO final : public MacScreenIO
{
public:
    using MacScreenIO::MacScreenIO;

    QCoro::Task<ScreenApps::Opened> open(QString address) override
    {
        asked.append(address);
        if (!apps.contains(address))
            throw ZibError(u"There's no app called that on this Mac."_s);
        co_return apps.value(address);
    }

    QHash<QString, ScreenApps::Opened> apps;
    QStringList asked;
    QSet<qint32> ended;

protected:
    bool running(qint32 pid) const override { return !ended.contains(pid); }
};

constexpr qint32 mailPid = 501;
constexpr qint32 notesPid = 502;

} // namespace

class TestScreenRunner : public QObject
{
    Q_OBJECT

    std::unique_ptr<AgentWorld> m_world;
    std::unique_ptr<ScreenAgentModel> m_model;
    std::shared_ptr<DesktopIO> m_io;
    QList<ScreenRun> m_published;
    std::shared_ptr<MemoryNode> m_to, m_archive, m_send;

    QList<RecordedRequest> steps() const { return m_world->steps(); }
    void script(QList<ScriptedReply> replies) { m_world->script(std::move(replies)); }
    const ScreenRun &last() const { return m_published.last(); }

private Q_SLOTS:
    void init()
    {
        m_world = std::make_unique<AgentWorld>();
        m_model = std::make_unique<ScreenAgentModel>();
        m_model->session = giving(u"token-1"_s);
        m_published.clear();
        m_io = std::make_shared<DesktopIO>(
            [model = m_model.get()](QString path, QByteArray body) { return model->post(path, body); },
            [this](const ScreenRun &run) { m_published.append(run); });
        m_io->apps.insert(u"app:Mail"_s, {mailPid, u"Mail"_s});

        // Mail shows one message being written.
        auto app = MemoryNode::make(u"AXApplication"_s, u"Mail"_s);
        auto window = MemoryNode::make(u"AXWindow"_s, u"New Message"_s);
        app->focusedWindowNode = window;
        window->add(MemoryNode::make(u"AXStaticText"_s, u"Draft to a client"_s));
        m_to = window->add(MemoryNode::make(u"AXTextField"_s, u"To"_s));
        m_archive = window->add(MemoryNode::make(u"AXButton"_s, u"Archive"_s));
        m_send = window->add(MemoryNode::make(u"AXButton"_s, u"Send"_s));
        m_world->desktop.apps = {{mailPid, app}};
    }

    void cleanup()
    {
        m_io.reset();
        m_model.reset();
        m_world.reset();
    }

    void goalInFourSteps()
    {
        script({action("{'kind':'open','url':'app:Mail','say':'Opening Mail'}"),
                action("{'kind':'type','ref':1,'text':'ana@example.com'}"), action("{'kind':'click','ref':2}"),
                action("{'kind':'done','summary':'Filed the draft.'}")});

        const ScreenRun run = await(ScreenRunner::run(u"File the draft"_s, m_io));

        QCOMPARE(run.status, ScreenRun::Status::done);
        QCOMPARE(run.summary, u"Filed the draft."_s);
        const QList<ScreenRun::Step> expected{
            {0, u"Opening Mail"_s, u"open app:Mail"_s, u"Opened Mail as app 0."_s, true},
            {1, u"type into [1]"_s, u"type into [1]"_s, u"Typed into \"To\"."_s, true},
            {2, u"click [2]"_s, u"click [2]"_s, u"Clicked \"Archive\"."_s, true},
            {3, u"done"_s, u"done"_s, u"Filed the draft."_s, true},
        };
        QCOMPARE(run.steps, expected);
        QCOMPARE(run.apps, (QList<AgentApp>{{0, mailPid, u"Mail"_s}}));
        QCOMPARE(m_published.last(), run);
        QCOMPARE(m_to->attrs.value, u"ana@example.com"_s);
        QCOMPARE(m_archive->presses, 1);
        QCOMPARE(m_send->presses, 0);

        const QList<RecordedRequest> requests = steps();
        QCOMPARE(requests.size(), 4);
        for (int i = 0; i < requests.size(); ++i) {
            const QJsonObject body = requests[i].json();
            QCOMPARE(body.value(u"step"_s).toInt(), i + 1);
            QCOMPARE(body.value(u"goal"_s).toString(), u"File the draft"_s);
            QCOMPARE(body.value(u"history"_s).toArray().size(), i);
            QCOMPARE(requests[i].header("Authorization"), QByteArray("Bearer token-1"));
        }
        // Before anything is open there is no page; after, Mail's window is read and listed.
        QCOMPARE(requests[0].json().value(u"page"_s), QJsonValue(QJsonValue::Null));
        QCOMPARE(requests[0].json().value(u"tabs"_s).toArray(), QJsonArray());
        QCOMPARE(requests[0].json().value(u"now"_s).toString(), u"2026-01-05T09:00:00Z"_s);
        const QJsonObject second = requests[1].json();
        QCOMPARE(second.value(u"tabs"_s).toArray(),
                 QJsonArray{j("{'tab':0,'url':'app:Mail','title':'Mail: New Message'}")});
        QCOMPARE(second.value(u"page"_s).toObject(),
                 j("{'tab':0,'url':'app:Mail','title':'New Message','text':'Draft to a client','elements':["
                   "{'ref':1,'role':'AXTextField','label':'To'},{'ref':2,'role':'AXButton','label':'Archive'},"
                   "{'ref':3,'role':'AXButton','label':'Send'}]}"));
        QCOMPARE(second.value(u"history"_s).toArray(),
                 QJsonArray{j("{'action':'open app:Mail','result':'Opened Mail as app 0.'}")});
        // Each action on an element is followed by a pause in the injected time.
        QCOMPARE(requests[3].json().value(u"now"_s).toString(), u"2026-01-05T09:00:01Z"_s);
    }

    void approval_data()
    {
        QTest::addColumn<QByteArray>("act");
        QTest::addColumn<ScreenRun::Pending>("pending");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QString>("result");

        const QByteArray send("{'kind':'click','ref':3}");
        const ScreenRun::Pending clickSend{ScreenRun::Pending::Kind::approve, u"Click \"Send\""_s, QString()};
        const QString skipped = u"The seller skipped this. Do not try it again; carry on or finish."_s;
        QTest::newRow("click approved") << send << clickSend << true << u"Clicked \"Send\". (approved by the seller)"_s;
        QTest::newRow("click skipped") << send << clickSend << false << skipped;

        const QByteArray submit("{'kind':'type','ref':1,'text':'ana@example.com','submit':true}");
        const ScreenRun::Pending typeTo{ScreenRun::Pending::Kind::approve, u"Type and press Return in \"To\""_s,
                                        u"ana@example.com"_s};
        QTest::newRow("typing with Return approved")
            << submit << typeTo << true << u"Typed into \"To\" and pressed Return. (approved by the seller)"_s;
        QTest::newRow("typing with Return skipped") << submit << typeTo << false << skipped;
    }

    void approval()
    {
        QFETCH(QByteArray, act);
        QFETCH(ScreenRun::Pending, pending);
        QFETCH(bool, approve);
        QFETCH(QString, result);
        script({action("{'kind':'open','url':'app:Mail'}"), action(act.constData()), action("{'kind':'done'}")});
        // What the application saw: presses of Send, the field's text and the keys posted.
        const auto touched = [this] {
            return m_send->presses + int(m_world->desktop.keys.size()) + (m_to->attrs.value.isEmpty() ? 0 : 1);
        };

        auto running = ScreenRunner::run(u"Send the draft"_s, m_io);
        QTRY_COMPARE(last().status, ScreenRun::Status::waiting);
        QCOMPARE(last().pending, pending);
        QCOMPARE(touched(), 0);
        QCOMPARE(steps().size(), 2); // nothing more is asked while the user decides

        m_io->answer(ScreenReply{approve, QString()});
        const ScreenRun run = await(std::move(running));

        QCOMPARE(run.steps.value(1).result, result);
        QCOMPARE(run.steps.value(1).ok, approve);
        QVERIFY(approve ? touched() > 0 : touched() == 0);
        QCOMPARE(run.status, ScreenRun::Status::done);
        QVERIFY(!run.pending);
    }

    // Every kind of action in one run, with what each one logs.
    void everyKindOfAction()
    {
        auto notes = MemoryNode::make(u"AXApplication"_s, u"Notes"_s);
        notes->windowNodes = {MemoryNode::make(u"AXWindow"_s)};
        m_world->desktop.apps.insert(notesPid, notes);
        m_io->apps.insert(u"app:Notes"_s, {notesPid, u"Notes"_s});
        auto card = m_to->attrs;
        card.title = u"Number"_s;
        card.identifier = u"cc-number"_s;
        std::static_pointer_cast<MemoryNode>(m_world->desktop.apps.value(mailPid)->focusedWindow())
            ->add(std::make_shared<MemoryNode>(card));
        m_world->server->script("POST", u"/api/agent/crm"_s,
                                {ScriptedReply::json(200, j("{'ok':true,'result':'Found Ana.'}"))});
        script({action("{'kind':'open','url':'app:Mail'}"), action("{'kind':'open','url':'app:Notes'}"),
                action("{'kind':'switch','tab':0}"), action("{'kind':'open','url':'app:Mail'}"),
                action("{'kind':'type','ref':4,'text':'4111 1111 1111 1111'}"), action("{'kind':'scroll'}"),
                action("{'kind':'crm_find','query':'Ana','say':'Looking up Ana'}"),
                action("{'kind':'select','ref':1,'value':'Ana'}"), action("{'kind':'close','tab':0}"),
                action("{'kind':'navigate','url':'app:Mail'}"), action("{'kind':'open','url':'app:Mail'}"),
                action("{'kind':'click','ref':9}"), action("{'kind':'switch','tab':0}"), action("{'kind':'done'}")});

        const ScreenRun run = await(ScreenRunner::run(u"Look up Ana"_s, m_io));

        QStringList results;
        for (const ScreenRun::Step &step : run.steps)
            results << (step.ok ? u"ok: "_s : u"no: "_s) + step.result;
        QCOMPARE(results, (QStringList{
                              u"ok: Opened Mail as app 0."_s,
                              u"ok: Opened Notes as app 1."_s,
                              u"ok: Now on app 0."_s,
                              u"ok: Opened in Mail, app 0."_s,
                              u"no: Refused: Zib Agent never fills password, card or code fields."_s,
                              u"no: This window doesn't scroll."_s,
                              u"ok: Found Ana."_s,
                              u"no: Mail didn't take that on \"To\"."_s,
                              u"ok: Stopped working in app 0. It is still open."_s,
                              u"no: Refused: Use open for an app."_s,
                              u"ok: Opened Mail as app 2."_s,
                              u"no: There is no element [9] in this window now."_s,
                              u"no: Refused: There is no agent app 0."_s,
                              u"ok: Done."_s,
                          }));
        QCOMPARE(run.apps, (QList<AgentApp>{{1, notesPid, u"Notes"_s}, {2, mailPid, u"Mail"_s}}));
        QCOMPARE(run.current, std::optional<int>(2));
        QCOMPARE(m_world->server->requests("POST", u"/api/agent/crm"_s).value(0).body,
                 QByteArray(R"({"kind":"crm_find","query":"Ana"})"));
        QCOMPARE(run.steps.value(6).say, u"Looking up Ana"_s);
        QCOMPARE(m_io->asked, QStringList({u"app:Mail"_s, u"app:Notes"_s, u"app:Mail"_s, u"app:Mail"_s}));
    }

    // Typing and picking are refused in card and code fields however the
    // field is named: by its identifier, by a caption beside it that the
    // platform does not link, with look-alike letters, or past the cut.
    void cardFieldsRefuseTypeAndSelect_data()
    {
        QTest::addColumn<QByteArray>("act");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("caption"); // a text left of the field
        const QByteArray type("{'kind':'type','ref':1,'text':'4111'}");
        const QByteArray select("{'kind':'select','ref':1,'value':'4111'}");
        QTest::newRow("select, card in the identifier") << select << u"Number"_s << u"cc-number"_s << QString();
        QTest::newRow("type, look-alike C in Card") << type << u"\u0421ard number"_s << QString() << QString();
        QTest::newRow("select, look-alike C in Card") << select << u"\u0421ard number"_s << QString() << QString();
        QTest::newRow("type, CVV past the label's cut") << type << QString(170, u'y') + u" CVV"_s << QString()
                                                        << QString();
        QTest::newRow("type, caption beside an unlabelled field") << type << QString() << QString() << u"CVV"_s;
        QTest::newRow("select, caption beside an unlabelled field") << select << QString() << QString()
                                                                    << u"Card number"_s;
    }

    void cardFieldsRefuseTypeAndSelect()
    {
        QFETCH(QByteArray, act);
        QFETCH(QString, title);
        QFETCH(QString, identifier);
        QFETCH(QString, caption);
        m_to->attrs.title = title;
        m_to->attrs.identifier = identifier;
        if (!caption.isEmpty()) {
            m_to->attrs.frame = QRect(100, 40, 200, 30);
            auto window = std::static_pointer_cast<MemoryNode>(m_world->desktop.apps.value(mailPid)->focusedWindow());
            window->add(MemoryNode::make(u"AXStaticText"_s, caption))->attrs.frame = QRect(10, 45, 80, 20);
        }
        script({action("{'kind':'open','url':'app:Mail'}"), action(act.constData()), action("{'kind':'done'}")});

        const ScreenRun run = await(ScreenRunner::run(u"Pay"_s, m_io));

        QCOMPARE(run.steps.value(1).result, u"Refused: Zib Agent never fills password, card or code fields."_s);
        QCOMPARE(run.steps.value(1).ok, false);
        QCOMPARE(m_to->attrs.value, QString());
        QCOMPARE(m_to->presses, 0);
    }

    // A click on a committing button waits for the user however its label
    // disguises the word.
    void disguisedCommitWordsWaitForApproval_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("Cyrillic e") << u"S\u0435nd money"_s;
        QTest::newRow("grapheme joiner") << u"Se\u034Fnd money"_s;
        QTest::newRow("underscore") << u"Send_now"_s;
        QTest::newRow("digit") << u"Send2"_s;
        QTest::newRow("past the cut") << QString(170, u'x') + u" Send"_s;
    }

    void disguisedCommitWordsWaitForApproval()
    {
        QFETCH(QString, label);
        m_send->attrs.title = label;
        script({action("{'kind':'open','url':'app:Mail'}"), action("{'kind':'click','ref':3}"),
                action("{'kind':'done'}")});

        auto running = ScreenRunner::run(u"Send it"_s, m_io);
        QTRY_COMPARE(last().status, ScreenRun::Status::waiting);
        QCOMPARE(m_send->presses, 0);
        m_io->answer(ScreenReply{false, QString()});
        const ScreenRun run = await(std::move(running));
        QCOMPARE(run.steps.value(1).result, u"The seller skipped this. Do not try it again; carry on or finish."_s);
        QCOMPARE(m_send->presses, 0);
    }

    // One secret shown in every place a request could carry it: none of the
    // requests holds it, and the fields it names are not filled.
    void secretsNeverLeave()
    {
        auto window = std::static_pointer_cast<MemoryNode>(m_world->desktop.apps.value(mailPid)->focusedWindow());
        window->attrs.title = u"829461 is your one-time code - Mail"_s;
        const QString line = u"Your one-time code is 829461"_s;
        const auto add = [&](const QString &role, const std::function<void(MemoryNode::Attributes &)> &set) {
            auto node = window->add(MemoryNode::make(role));
            set(node->attrs);
            return node;
        };
        add(u"AXTextField"_s, [&](auto &a) { a.description = line; });
        add(u"AXTextField"_s, [&](auto &a) { a.placeholder = line; });
        add(u"AXTextField"_s, [&](auto &a) { a.labelledBy = line; });
        auto remember = add(u"AXCheckBox"_s, [&](auto &a) { a.title = u"Remember: "_s + line; a.value = u"0"_s; });
        add(u"AXTextArea"_s, [&](auto &a) { a.title = u"Body"_s; a.value = u"Hi,\n"_s + line + u"\nThanks"_s; });
        add(u"AXLink"_s, [](auto &a) { a.title = u"Open"_s; a.url = u"https://example.com/?m=Your%20one-time%20code%20is%20829461"_s; });
        add(u"AXStaticText"_s, [](auto &a) { a.value = u"Your pass"_s; });
        add(u"AXStaticText"_s, [](auto &a) { a.value = u"word is hunter2"_s; });
        add(u"AXStaticText"_s, [](auto &a) { a.value = u"Your one-time code is"_s; a.frame = QRect(0, 300, 140, 20); });
        add(u"AXStaticText"_s, [](auto &a) { a.value = u"829461"_s; a.frame = QRect(150, 300, 60, 20); });
        script({action("{'kind':'open','url':'app:Mail'}"), action("{'kind':'type','ref':4,'text':'x'}"),
                action("{'kind':'type','ref':6,'text':'x'}"), action("{'kind':'click','ref':7}"),
                action("{'kind':'done'}")});

        const ScreenRun run = await(ScreenRunner::run(u"Read the mail"_s, m_io));

        QCOMPARE(run.steps.value(1).result, u"Refused: Zib Agent never fills password, card or code fields."_s);
        QCOMPARE(run.steps.value(2).result, u"Refused: Zib Agent never fills password, card or code fields."_s);
        QCOMPARE(run.steps.value(3).result, u"Clicked \"it\"."_s); // the label is not repeated to the service
        QCOMPARE(remember->presses, 1);
        QCOMPARE(steps().size(), 5);
        for (const RecordedRequest &request : steps()) {
            QVERIFY2(!request.body.contains("829461"), request.body.constData());
            QVERIFY2(!request.body.contains("hunter2"), request.body.constData());
        }
        // What is not a secret still goes: the app's name, the other labels and the text.
        const QJsonObject page = steps().value(1).json().value(u"page"_s).toObject();
        QCOMPARE(page.value(u"title"_s).toString(), u"Mail"_s);
        QCOMPARE(page.value(u"text"_s).toString(), u"Draft to a client"_s);
        QCOMPARE(steps().value(1).json().value(u"tabs"_s).toArray(),
                 QJsonArray{j("{'tab':0,'url':'app:Mail','title':'Mail'}")});
        QCOMPARE(page.value(u"elements"_s).toArray().size(), 9);
    }

    // An element renamed between the reading and the action is left alone,
    // whether the rules let the action pass at once or the user approved it.
    void renamedElementIsNotActedOn_data()
    {
        QTest::addColumn<QByteArray>("act");
        QTest::addColumn<bool>("approve"); // the action waits for the user first
        QTest::newRow("Next become Place order") << QByteArray("{'kind':'click','ref':2}") << false;
        QTest::newRow("Send renamed while the user approves") << QByteArray("{'kind':'click','ref':3}") << true;
        QTest::newRow("Nickname relabelled Card number") << QByteArray("{'kind':'type','ref':1,'text':'4111'}")
                                                         << false;
    }

    void renamedElementIsNotActedOn()
    {
        QFETCH(QByteArray, act);
        QFETCH(bool, approve);
        m_archive->attrs.title = u"Next"_s;
        m_to->attrs.title = u"Nickname"_s;
        const auto rename = [this] {
            m_archive->attrs.title = u"Place order"_s;
            m_send->attrs.title = u"Send now"_s;
            m_to->attrs.title = u"Card number"_s;
        };
        m_world->server->handle("POST", u"/api/agent/step"_s, [&](const RecordedRequest &request) {
            switch (request.json().value(u"step"_s).toInt()) {
            case 1: return action("{'kind':'open','url':'app:Mail'}");
            case 2:
                if (!approve)
                    rename(); // after the window was read, before the action
                return action(act.constData());
            default: return action("{'kind':'done'}");
            }
        });

        auto running = ScreenRunner::run(u"Order it"_s, m_io);
        if (approve) {
            QTRY_COMPARE(last().status, ScreenRun::Status::waiting);
            rename();
            m_io->answer(ScreenReply{true, QString()});
        }
        const ScreenRun run = await(std::move(running));

        const qint64 ref = j(act.constData()).value(u"ref"_s).toInteger();
        QString result = u"Element [%1] changed after the window was read; nothing was done to it."_s.arg(ref);
        if (approve)
            result += u" (approved by the seller)"_s;
        QCOMPARE(run.steps.value(1).result, result);
        QCOMPARE(run.steps.value(1).ok, false);
        QCOMPARE(m_archive->presses + m_send->presses, 0);
        QCOMPARE(m_to->attrs.value, QString());
    }

    void questionWaitsForTheAnswer()
    {
        script({action("{'kind':'ask','question':'Which client?'}"), action("{'kind':'done'}")});

        auto running = ScreenRunner::run(u"Write to a client"_s, m_io);
        QTRY_COMPARE(last().status, ScreenRun::Status::asking);
        QCOMPARE(last().pending, (ScreenRun::Pending{ScreenRun::Pending::Kind::ask, u"Which client?"_s, QString()}));
        QCOMPARE(steps().size(), 1);

        m_io->answer(ScreenReply{false, u"Ana"_s});
        const ScreenRun run = await(std::move(running));

        QCOMPARE(run.steps.first().result, u"The seller answered: Ana"_s);
        QCOMPARE(steps().value(1).json().value(u"history"_s).toArray(),
                 QJsonArray{j("{'action':'ask: Which client?','result':'The seller answered: Ana'}")});
    }

    void refusedBeforeOpening_data()
    {
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<QString>("result");
        QTest::newRow("refused app")
            << QByteArray("{'kind':'open','url':'app:Terminal'}")
            << u"Refused: Zib Agent never works in password, banking, Terminal or system apps."_s;
        QTest::newRow("refused host")
            << QByteArray("{'kind':'open','url':'https:\\/\\/secure.chase.com\\/'}")
            << u"Refused: Zib Agent never works on banking, payment, health, password or government sites."_s;
        QTest::newRow("refused by the service")
            << QByteArray("{'action':{'kind':'open','url':'app:Mail'},'refused':'Not on this account.'}")
            << u"Refused: Not on this account."_s;
    }

    void refusedBeforeOpening()
    {
        QFETCH(QByteArray, open);
        QFETCH(QString, result);
        const QJsonObject reply = j(open.constData());
        script({reply.contains(u"action"_s) ? ScriptedReply::json(200, reply) : action(open.constData()),
                action("{'kind':'done'}")});

        const ScreenRun run = await(ScreenRunner::run(u"Look around"_s, m_io));

        QCOMPARE(m_io->asked, QStringList());
        QCOMPARE(run.steps.first().result, result);
        QCOMPARE(run.steps.first().ok, false);
        QVERIFY(run.apps.isEmpty());
        QCOMPARE(run.status, ScreenRun::Status::done); // a refusal is a step, not the end
    }

    void endsAfterFortySteps()
    {
        script({action("{'kind':'wait'}")});

        const ScreenRun run = await(ScreenRunner::run(u"Keep going"_s, m_io));

        QCOMPARE(steps().size(), ScreenRunner::maxSteps);
        QCOMPARE(steps().last().json().value(u"step"_s).toInt(), 40);
        QCOMPARE(run.steps.size(), 40);
        QCOMPARE(run.steps.last().result, u"Refused: Zib Agent can't \"wait\"."_s);
        QCOMPARE(run.status, ScreenRun::Status::done);
        QCOMPARE(run.summary, u"Stopped after 40 steps without finishing. Check the apps it opened."_s);
    }

    void stopWhileAStepIsInFlight()
    {
        m_world->server->handle("POST", u"/api/agent/step"_s, [this](const RecordedRequest &request) {
            if (request.json().value(u"step"_s).toInt() == 1)
                return action("{'kind':'open','url':'app:Mail'}");
            // The user presses Stop while the service is still answering.
            m_io->setStopped(true);
            m_io->answer(std::nullopt);
            return action("{'kind':'click','ref':2}");
        });

        const ScreenRun run = await(ScreenRunner::run(u"Archive it"_s, m_io));

        QCOMPARE(steps().size(), 2);
        QCOMPARE(run.steps.size(), 1); // the reply that arrived after Stop is dropped
        QCOMPARE(m_archive->presses, 0);
        QCOMPARE(run.status, ScreenRun::Status::stopped);
        QCOMPARE(run.summary, u"Stopped. Nothing else will run."_s);
        QVERIFY(!run.pending);
        QCOMPARE(m_published.last(), run);
    }

    void stopWhileWaitingForTheUser()
    {
        script({action("{'kind':'ask','question':'Which client?'}")});

        auto running = ScreenRunner::run(u"Write to a client"_s, m_io);
        QTRY_COMPARE(last().status, ScreenRun::Status::asking);
        m_io->setStopped(true);
        m_io->answer(std::nullopt);
        const ScreenRun run = await(std::move(running));

        QCOMPARE(steps().size(), 1);
        QVERIFY(run.steps.isEmpty());
        QCOMPARE(run.status, ScreenRun::Status::stopped);
        QVERIFY(!run.pending);
    }

    void appThatEndedLeavesTheRun()
    {
        m_world->server->handle("POST", u"/api/agent/step"_s, [this](const RecordedRequest &request) {
            switch (request.json().value(u"step"_s).toInt()) {
            case 1: return action("{'kind':'open','url':'app:Mail'}");
            case 2: m_io->ended.insert(mailPid); return action("{'kind':'wait'}");
            default: return action("{'kind':'done'}");
            }
        });

        const ScreenRun run = await(ScreenRunner::run(u"Archive it"_s, m_io));

        const QJsonObject third = steps().value(2).json();
        QCOMPARE(third.value(u"tabs"_s).toArray(), QJsonArray());
        QCOMPARE(third.value(u"page"_s), QJsonValue(QJsonValue::Null));
        QVERIFY(run.apps.isEmpty());
        QCOMPARE(run.current, std::nullopt);
    }

    // What the service writes reaches the page only through the gate: held
    // in UTF-16 units, without controls or overrides, and never a wall of lines.
    void outsideTextsReachThePageGated()
    {
        const QString wall = QString(400, u'\n') + u"\u202Eevil "_s + u"x\n"_s.repeated(200);
        script({ScriptedReply::json(200, QJsonObject{{u"action"_s, QJsonObject{{u"kind"_s, u"wave"_s},
                                                                               {u"say"_s, u"e"_s + QString(100'000, QChar(0x0301))}}}}),
                ScriptedReply::json(200, QJsonObject{{u"action"_s, QJsonObject{{u"kind"_s, u"ask"_s},
                                                                               {u"question"_s, QString(1'000'000, u'a')}}}}),
                ScriptedReply::json(200, QJsonObject{{u"action"_s, QJsonObject{{u"kind"_s, u"ask"_s}, {u"question"_s, wall}}}}),
                ScriptedReply::json(200, QJsonObject{{u"action"_s, QJsonObject{{u"kind"_s, u"done"_s},
                                                                               {u"summary"_s, u"e"_s + QString(400'000, QChar(0x0301))}}}})});

        auto running = ScreenRunner::run(u"Write to a client"_s, m_io);
        QTRY_COMPARE(last().status, ScreenRun::Status::asking);
        QCOMPARE(last().pending->text, QString(ScreenAction::questionField.limit, u'a'));
        // A letter with 100,000 marks fits no sentence: the step says what it did.
        QCOMPARE(last().steps.first().say, u"wave"_s);
        m_io->answer(ScreenReply{false, u"Ana"_s});

        QTRY_COMPARE(steps().size(), 3);
        QTRY_COMPARE(last().status, ScreenRun::Status::asking);
        const QString question = last().pending->text;
        QVERIFY(question.startsWith(u"evil x\nx\n"_s));
        QCOMPARE(question.count(u'\n'), ScreenAction::questionField.lines - 1);
        QVERIFY(!question.contains(QChar(0x202E)));
        m_io->answer(ScreenReply{false, u"Ana"_s});

        const ScreenRun run = await(std::move(running));
        QCOMPARE(run.status, ScreenRun::Status::done);
        QCOMPARE(run.summary, u"Done."_s);
    }

    void failedStepEndsTheRun_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("service error") << ScriptedReply::json(500, j("{'error':'The agent is resting.'}"))
                                       << u"The agent is resting."_s;
        QTest::newRow("sign-in ran out") << ScriptedReply::json(401, j("{'error':'expired'}"))
                                         << u"Your sign in ran out. Sign in again."_s;
        QTest::newRow("an action with an error")
            << ScriptedReply::json(200, j("{'action':{'kind':'open','url':'app:Mail'},'error':'Out of steps today.'}"))
            << u"Out of steps today."_s;
        QTest::newRow("a refusal without an action")
            << ScriptedReply::json(200, j("{'refused':'No.'}")) << u"Zib could not be reached."_s;
        // A sentence no one could read is none: the standard one stands in.
        QTest::newRow("an error of half a million letters")
            << ScriptedReply::json(500, QJsonObject{{u"error"_s, QString(500'000, u'x')}})
            << u"Zib could not be reached."_s;
        QTest::newRow("an error of spaces") << ScriptedReply::json(500, j("{'error':'     '}"))
                                            << u"Zib could not be reached."_s;
        QTest::newRow("an error that shows nothing")
            << ScriptedReply::json(500, QJsonObject{{u"error"_s, u"\uFE0F\u3164\u0000\u0301"_s}})
            << u"Zib could not be reached."_s;
        QTest::newRow("no reply at all") << ScriptedReply::drop()
                                         << u"Zib couldn't reach the internet. Check your connection."_s;
    }

    void failedStepEndsTheRun()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, error);
        script({reply});

        const ScreenRun run = await(ScreenRunner::run(u"Archive it"_s, m_io));

        QCOMPARE(run.status, ScreenRun::Status::error);
        QCOMPARE(run.error, error);
        QVERIFY(run.steps.isEmpty());
        QVERIFY(m_io->asked.isEmpty()); // the action that came with the error is not carried out
        QCOMPARE(m_published.last(), run);
    }
};

QTEST_GUILESS_MAIN(TestScreenRunner)
#include "test_screen_runner.moc"
