// The invented states the snapshot pictures show: a signed-in demo account, a
// Mac with Messages history, five quiet conversations with drafts, an agent
// run and a linked sending line. Everything goes through the models' own
// setters, so the views draw it as they draw real data; nothing reaches the
// service, the Messages database or the Keychain.

#include "diagnostics/Snapshots.h"

#include "account/Config.h"
#include "base/Clock.h"
#include "base/Http.h"

#include <QDir>

using namespace Qt::StringLiterals;

// The published fields the models keep to their own operations.
struct SnapshotSetters
{
    static void session(AppModel &m, Session s) { m.setSession(std::move(s)); }
    static void accountName(AppModel &m, const QString &name) { m.setAccountName(name); }
    static void kept(AppModel &m, std::optional<qint64> kept) { m.setKept(kept); }
    static void scan(AppModel &m, MessagesScan scan) { m.setScan(std::move(scan)); }
    static void line(AppModel &m, std::optional<LineInfo> line) { m.setLine(std::move(line)); }
    static void relay(AppModel &m, RelayStatus relay) { m.setRelay(std::move(relay)); }
    static void automation(AppModel &m, AutomationState state) { m.setAutomation(std::move(state)); }
    static void notificationsOn(AppModel &m, bool on) { m.setNotificationsOn(on); }
    static void opensAtLogin(AppModel &m, bool on) { m.setOpensAtLoginFlag(on); }
    static void ownHandle(AppModel &m, const QString &handle) { m.setOwnHandle(handle); }
    static void error(AppModel &m, const QString &text) { m.setError(text); }

    static void phase(RevealModel &r, RevealModel::Phase::Kind kind) { r.setPhase({kind, {}}); }
    static void all(RevealModel &r, std::vector<QuietLead> leads) { r.setAll(std::move(leads)); }
    static void busy(RevealModel &r, bool on) { r.setBusy(on); }
    static void countdown(RevealModel &r, int seconds) { r.setCountdown(seconds); }
    static void note(RevealModel &r, const QString &text) { r.setNote(text); }
    static void writerOff(RevealModel &r, bool off) { r.setWriterOff(off); }
    static void namesAllowed(RevealModel &r, bool allowed) { r.setNamesAllowed(allowed); }

    static void available(Updater &u, UpdateInfo info) { u.setAvailable(std::move(info)); }
};

namespace Snapshots {

namespace {

using Set = SnapshotSetters;
using Kind = RevealCardState::Kind;
constexpr qint64 day = 86400;

const QString demoHandle = u"+1 555 201 0001"_s;

struct Demo
{
    QString name;
    QString handle;
    int quietDays;
    std::vector<QuietLine> lines;
    QString draft;
};

const std::vector<Demo> &demoConversations()
{
    static const std::vector<Demo> demos = {
        {u"Teodor Vask"_s,
         u"+15552010101"_s,
         34,
         {{u"Love it. Can we see it Saturday?"_s, true},
          {u"Is the house on Elm still open? Could we see it this week?"_s, false}},
         u"Hey Teodor! I dropped the ball on this one. Still looking near Elm? I can show you Saturday morning."_s},
        {u"Ilse Dunn"_s,
         u"+15552010102"_s,
         61,
         {{u"We're going to wait until spring I think"_s, false}},
         u"Hi Ilse, spring is close! Want me to send a few new listings near the school so you're ready?"_s},
        {u"Mira Kovac"_s,
         u"+15552010103"_s,
         88,
         {{u"Thanks for the comps!"_s, false}, {u"Anytime. Talk soon"_s, true}},
         u"Mira, quick one: two homes on your street just sold above asking. Want the numbers?"_s},
        {u"Osvald Pineda"_s,
         u"+15552010104"_s,
         140,
         {{u"What would our place list for now?"_s, false}},
         u"Osvald, sorry I never got back to you on this. I can have a real number for you by Friday.\n"
         u"Want me to stop by?"_s},
        {u"Wren Halden"_s,
         u"wren.halden@example.com"_s,
         203,
         {{u"Let's reconnect after the holidays"_s, false}},
         u"Wren! Happy new year. Still thinking about a move this year?"_s},
    };
    return demos;
}

View rootView(std::unique_ptr<AppModel> model)
{
    View view;
    view.source = QUrl(u"qrc:/qt/qml/Zib/RootView.qml"_s);
    view.properties = {{u"model"_s, QVariant::fromValue(static_cast<QObject *>(model.get()))}};
    view.model = std::move(model);
    return view;
}

// A picture of the window root over a demo model that `setUp` fills.
Shot root(QString name, std::function<void(AppModel &)> setUp, QSizeF size = {1180, 780})
{
    return {std::move(name), size, [setUp = std::move(setUp)] {
                std::unique_ptr<AppModel> model = demoModel();
                setUp(*model);
                return rootView(std::move(model));
            }};
}

// An onboarding screen, then the demo account signed in.
Shot gate(QString name, Screen screen)
{
    return root(std::move(name), [screen](AppModel &m) {
        m.setScreen(screen);
        signedIn(m);
    });
}

std::vector<RevealCardState> times(int n, const RevealCardState &state)
{
    return std::vector<RevealCardState>(size_t(n), state);
}

// The Bring back page with the demo leads in these card states.
Shot bringBack(QString name, std::vector<RevealCardState> states, std::function<void(AppModel &)> more = {},
               QSizeF size = {1180, 780})
{
    return root(
        std::move(name),
        [states = std::move(states), more = std::move(more)](AppModel &m) {
            ready(m, Tab::reveal);
            if (more)
                more(m);
            leads(*m.reveal(), states, true);
        },
        size);
}

} // namespace

std::unique_ptr<AppModel> demoModel()
{
    AppModel::Environment env;
    env.snapshotMode = true;
    env.bundlePath = QCoreApplication::applicationFilePath();
    env.home = QDir::homePath();
    // A model in a test mode never starts sending, so it never asks for a loop.
    env.makeLoop = [](LineInfo, RelayLoop::Report, RelayLoop::Stopped) { return std::unique_ptr<RelayLoop>(); };
    env.clearWebSignIn = []() -> QCoro::Task<void> { co_return; };
    env.reveal.probe = [] { return Permissions::ProbeResult{}; };
    env.reveal.sendLine = [](const QStringList &, double) { return Script::Result{false, {}, {}, true}; };
    env.updater.bundlePath = env.bundlePath;
    env.updater.home = env.home;
    env.updater.version = Config::appVersion();
    env.updater.relaunch = [](const QString &) { return false; };
    env.applicationsFolder = QDir::tempPath();
    env.launch = [](const QString &) { return false; };
    env.quit = [] {};
    env.holdInstanceName = [](bool) {};
    return std::make_unique<AppModel>(AppModel::Still{}, std::move(env));
}

void signedIn(AppModel &model)
{
    const QDateTime now = Clock::standard().now();
    Set::session(model, Session{u"a"_s, u"r"_s, now.addSecs(3600), u"u"_s, u"dana@oakmere.test"_s});
    Set::accountName(model, u"Oakmere Realty"_s);
}

void ready(AppModel &model, Tab page)
{
    signedIn(model);
    model.setScreen(Screen::ready());
    model.setTab(page);
    Set::kept(model, 1840);
    Set::scan(model, MessagesScan{412, 38210, 14902, {Sample{u"x"_s, Clock::standard().now(), u"iMessage"_s}}});
}

void sending(AppModel &model)
{
    Set::line(model, LineInfo{demoHandle, u"t"_s, u"a"_s, u"u"_s});
    RelayStatus relay;
    relay.running = true;
    relay.lineOn = true;
    relay.signedIn = true;
    relay.lastCheck = Clock::standard().now();
    relay.sentToday = 3;
    Set::relay(model, relay);
}

void leads(RevealModel &reveal, const std::vector<RevealCardState> &states, bool names)
{
    const QDateTime now = Clock::standard().now();
    const std::vector<Demo> &demos = demoConversations();

    std::vector<QuietLead> all;
    all.reserve(demos.size() + 243);
    for (size_t k = 0; k < demos.size(); ++k) {
        const Demo &d = demos[k];
        all.push_back(QuietLead{u"iMessage;-;"_s + d.handle, d.handle, now.addSecs(-d.quietDays * day), d.quietDays,
                                d.lines, 100 - int(k), names ? std::optional(d.name) : std::nullopt, std::nullopt});
    }
    static const QString fillerNames[] = {u"Bram Tamsin"_s, u"Orla Vidal"_s, u"Tamsin Holm"_s};
    for (int i = 0; i < 243; ++i) {
        const QString handle = u"+1555300"_s + QString::number(1000 + i);
        const int quiet = 30 + i;
        all.push_back(QuietLead{u"SMS;-;"_s + handle,
                                handle,
                                now.addSecs(-quiet * day),
                                quiet,
                                {{i % 3 == 0 ? u"Any update?"_s : u"ok"_s, false}},
                                10,
                                names ? std::optional(fillerNames[i % 3]) : std::nullopt,
                                std::nullopt});
    }

    std::vector<RevealCard> cards;
    for (size_t k = 0; k < demos.size() && k < states.size(); ++k) {
        const bool fresh = states[k].kind == Kind::New;
        cards.push_back(RevealCard{all[k], fresh ? QString() : demos[k].draft, true, states[k], false});
    }

    Set::all(reveal, std::move(all));
    reveal.cardModel()->replace(std::move(cards));
    Set::phase(reveal, RevealModel::Phase::Kind::Ready);
}

void agentRun(ScreenAgentModel &agent, bool pending)
{
    agent.setTrusted(true);
    agent.setGoal(u"Open Notes, find my notes from the Mira Solano call, save the key points to her in the CRM, then "
                  u"draft her a thank you in Mail."_s);
    ScreenRun run;
    run.goal = agent.goal();
    run.apps = {AgentApp{0, 1, u"Notes"_s}, AgentApp{1, 2, u"Mail"_s}};
    run.current = 1;
    run.steps = {
        {0, u"Opening Notes"_s, u"open app:Notes"_s, u"Opened Notes as app 0."_s, true},
        {1, u"Finding Mira Solano"_s, u"find \"Mira Solano\" in the CRM"_s,
         u"Mira Solano (Glenmoor Realty) id=demo-mira"_s, true},
        {2, u"Saving the key points"_s, u"note on demo-mira"_s, u"Note saved."_s, true},
        {3, u"Opening Mail"_s, u"open app:Mail"_s, u"Opened Mail as app 1."_s, true},
        {4, u"Writing the thank you"_s, u"type into [4]"_s, u"Typed into \"Message body\"."_s, true},
    };
    if (pending) {
        run.status = ScreenRun::Status::waiting;
        run.pending =
            ScreenRun::Pending{ScreenRun::Pending::Kind::approve, u"Click \"Send\""_s,
                               u"Hi Mira, thanks for the time today. Pricing for all three locations is attached."_s};
    } else {
        run.status = ScreenRun::Status::done;
        run.steps.append({5, u"Sending"_s, u"click [9]"_s, u"Clicked \"Send\". (approved by the seller)"_s, true});
        run.summary = u"Saved the call notes to Mira Solano and sent her a thank you from Mail."_s;
    }
    agent.setRun(run);
}

std::vector<Shot> shots()
{
    const RevealCardState readyCard = RevealCardState::ready();
    const RevealCardState newCard = RevealCardState::fresh();
    const RevealCardState sentCard = RevealCardState::sent();
    const auto noKept = [](AppModel &m) { Set::kept(m, std::nullopt); };

    return {
        root(u"01-loading"_s, [](AppModel &m) { m.setScreen(Screen::loading()); }),
        root(u"02-sign-in"_s, [](AppModel &m) { m.setScreen(Screen::signIn()); }),
        root(u"03-sign-in-error"_s,
             [](AppModel &m) {
                 m.setScreen(Screen::signIn());
                 Set::error(m, u"That email and password don't match a Zib account."_s);
             }),
        gate(u"04-move"_s, Screen::moveToApplications()),
        gate(u"05-full-disk-access"_s, Screen::fullDiskAccess(MessagesAccess::needsFullDiskAccess)),
        gate(u"06-no-messages"_s, Screen::fullDiskAccess(MessagesAccess::noMessages)),
        gate(u"07-paused"_s, Screen::paused(u"Oakmere Realty"_s)),
        root(u"08-revoked"_s, [](AppModel &m) { m.setScreen(Screen::revoked()); }),
        gate(u"09-offline"_s, Screen::offline()),
        root(u"10-bring-back-scanning"_s,
             [](AppModel &m) {
                 ready(m, Tab::reveal);
                 Set::phase(*m.reveal(), RevealModel::Phase::Kind::Scanning);
             }),
        bringBack(u"11-bring-back"_s, {readyCard, readyCard, readyCard, newCard, newCard}, noKept),
        bringBack(u"12-bring-back-small"_s, times(5, readyCard), {}, {1040, 660}),
        root(u"13-bring-back-countdown"_s,
             [=](AppModel &m) {
                 ready(m, Tab::reveal);
                 leads(*m.reveal(), times(5, readyCard), true);
                 Set::countdown(*m.reveal(), 7);
             }),
        bringBack(u"14-bring-back-sent"_s, {RevealCardState::wroteBack(), sentCard, sentCard,
                                            RevealCardState::failed(u"Messages didn't send this one."_s), sentCard}),
        root(u"15-bring-back-no-names"_s,
             [](AppModel &m) {
                 ready(m, Tab::reveal);
                 Set::namesAllowed(*m.reveal(), false);
                 leads(*m.reveal(), times(5, RevealCardState::writing()), false);
                 Set::busy(*m.reveal(), true);
             }),
        root(u"23-bring-back-write-it-myself"_s,
             [=](AppModel &m) {
                 ready(m, Tab::reveal);
                 Set::kept(m, std::nullopt);
                 RevealModel &reveal = *m.reveal();
                 leads(reveal, {newCard, newCard, readyCard, newCard, newCard}, true);
                 reveal.cardModel()->writeByHand(reveal.cards().at(1).id());
                 Set::writerOff(reveal, true);
                 Set::note(reveal, u"Zib's writer isn't turned on yet, so it can't draft these. Tap Write it myself "
                                   u"on each card."_s);
             }),
        bringBack(u"24-update-available"_s, times(5, readyCard),
                  [](AppModel &m) {
                      Set::available(*m.updater(),
                                     UpdateInfo{u"0.1.80"_s,
                                                http::join(Config::siteURL(), u"mac/Zib-for-Mac.dmg"_s).toString(),
                                                QString(64, u'0'), std::nullopt, std::nullopt});
                  }),
        root(u"25-agent-turn-on"_s,
             [](AppModel &m) {
                 ready(m, Tab::agent);
                 m.agent()->setTrusted(false);
             }),
        root(u"26-agent-approve"_s,
             [](AppModel &m) {
                 ready(m, Tab::agent);
                 agentRun(*m.agent(), true);
             }),
        root(u"27-agent-done"_s,
             [](AppModel &m) {
                 ready(m, Tab::agent);
                 agentRun(*m.agent(), false);
             }),
        root(u"16-bring-back-empty"_s,
             [](AppModel &m) {
                 ready(m, Tab::reveal);
                 Set::phase(*m.reveal(), RevealModel::Phase::Kind::Ready);
                 Set::all(*m.reveal(), {});
             }),
        root(u"17-dashboard-opening"_s,
             [](AppModel &m) {
                 ready(m, Tab::dashboard);
                 m.dash()->setState(DashboardModel::State::signingIn());
             }),
        root(u"18-dashboard-failed"_s,
             [](AppModel &m) {
                 ready(m, Tab::dashboard);
                 m.dash()->setState(DashboardModel::State::failed(
                     u"Zib couldn't open your dashboard. Check your connection and try again."_s));
             }),
        root(u"19-settings-new"_s,
             [](AppModel &m) {
                 ready(m, Tab::mac);
                 Set::kept(m, std::nullopt);
                 Set::line(m, std::nullopt);
                 Set::automation(m, AutomationState::unknown());
                 Set::notificationsOn(m, false);
                 Set::namesAllowed(*m.reveal(), false);
             }),
        root(u"20-settings-done"_s,
             [](AppModel &m) {
                 ready(m, Tab::mac);
                 Set::automation(m, AutomationState::allowed());
                 Set::notificationsOn(m, true);
                 Set::opensAtLogin(m, true);
                 Set::namesAllowed(*m.reveal(), true);
                 sending(m);
             }),
        root(u"21-settings-problem"_s,
             [](AppModel &m) {
                 ready(m, Tab::mac);
                 sending(m);
                 RelayStatus relay = m.relay();
                 relay.problem = u"Messages isn't signed in. Open Messages to fix it."_s;
                 Set::relay(m, relay);
                 Set::automation(m, AutomationState::denied());
             }),
        {u"22-connect-sheet"_s,
         {500, 560},
         [] {
             std::unique_ptr<AppModel> model = demoModel();
             signedIn(*model);
             Set::ownHandle(*model, demoHandle);
             View view = rootView(std::move(model));
             view.source = QUrl(u"qrc:/qt/qml/Zib/ConnectSheet.qml"_s);
             // As the sheet does each time it shows: the stored line's handle, else the demo one.
             view.loaded = [](QObject &sheet) { QMetaObject::invokeMethod(&sheet, "prefill"); };
             view.fills = false;
             return view;
         }},
    };
}

} // namespace Snapshots
