#include "PagesWorld.h"

#include <QKeyEvent>
#include <QQuickWindow>

#include "account/Config.h"
#include "app/WebEngineHost.h"
#include "bringback/quiet_fixture.h"
#include "messages/AppleTime.h"
#include "messages/MessagesDB.h"
#include "messages/Sqlite.h"
#include "messages/sending_support.h"
#include "platform/Defaults.h"

#include <QBuffer>
#include <QCoroTask>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QQmlEngine>

#include <sqlite3.h>
#include <time.h>

using namespace Qt::StringLiterals;

namespace {

// A web view that loads nothing: the dashboard page only needs its state.
class BlankWebHost final : public WebHost
{
public:
    QUrl url() const override { return {}; }
    bool canGoBack() const override { return false; }
    void load(const QUrl &) override {}
    void loadHtml(const QString &, const QUrl &) override {}
    void evaluate(const QString &) override {}
    void evaluate(const QString &, std::function<void(const QVariant &)>) override {}
    QCoro::Task<void> install(QList<QNetworkCookie>, QUrl) override { co_return; }
    void goBack() override {}
    void reload() override {}
    void dropPage() override {}
};

QCoro::Task<std::optional<Session>> signedIn()
{
    co_return Session{u"access-1"_s, u"refresh"_s, QDateTime::currentDateTimeUtc().addSecs(3600), u"user-1"_s, {}};
}

} // namespace

PagesWorld::PagesWorld()
    : m_clock(QDateTime::currentDateTimeUtc())
{
    Accessibility::setStandard(&m_access);
    Workspace::setStandard(&m_workspace);
    ContactStore::setStandard(&m_contacts);
    Notifier::setStandard(&m_notifier);
    m_clock.setAutoAdvance(false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    m_dash = std::make_unique<DashboardModel>(std::make_unique<BlankWebHost>());
    // Counts the openings; with no session each ends in a failure.
    m_dash->session = [this]() -> QCoro::Task<std::optional<Session>> {
        ++m_dashOpens;
        co_return std::nullopt;
    };
    m_agent = std::make_unique<ScreenAgentModel>();

    // A picture, for views that may show one.
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::white);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    dot.save(&png, "PNG");
    ScriptedReply picture = ScriptedReply::text(200, png.data());
    picture.headers = {{"Content-Type", "image/png"}};
    m_server.script("GET", u"/control.png"_s, {picture});

    // Two lines for every lead asked about.
    m_server.handle("POST", u"/api/mac/revive"_s, [](const RecordedRequest &request) {
        QJsonArray drafts;
        for (const QJsonValue &lead : request.json()[u"leads"_s].toArray())
            drafts.append(QJsonObject{{u"id"_s, lead[u"id"_s]},
                                      {u"texts"_s, QJsonArray{u"Hello again!"_s, u"Still looking?"_s}}});
        return ScriptedReply::json(200, QJsonObject{{u"drafts"_s, drafts}});
    });
}

PagesWorld::~PagesWorld()
{
    m_reveal.reset();
    m_agent.reset();
    m_dash.reset();
    m_webDash.reset();
    MessagesDB::setPathOverride(std::nullopt);
    m_standin.reset();
    qunsetenv("ZIB_SNAPSHOTS");
    Notifier::setStandard(nullptr);
    ContactStore::setStandard(nullptr);
    Workspace::setStandard(nullptr);
    Accessibility::setStandard(nullptr);
}

QStringList PagesWorld::opened() const
{
    QStringList out;
    for (const QUrl &url : m_workspace.opened)
        out << url.toString(QUrl::FullyEncoded);
    return out;
}

int PagesWorld::requestsTo(const QString &path) const
{
    const auto &all = m_server.requests();
    return int(std::count_if(all.begin(), all.end(), [&](const RecordedRequest &r) { return r.path == path; }));
}

void PagesWorld::setContactsAllowed(bool on)
{
    m_contacts.setAuthorization(on ? ContactStore::Authorization::Authorized : ContactStore::Authorization::NotDetermined);
}

void PagesWorld::setLocale(const QString &name)
{
    QLocale::setDefault(QLocale(name));
}

void PagesWorld::setTimeZone(const QString &name)
{
    static const QByteArray started = qgetenv("TZ");
    static const bool hadOne = qEnvironmentVariableIsSet("TZ");
    if (!name.isEmpty())
        qputenv("TZ", name.toUtf8());
    else if (hadOne)
        qputenv("TZ", started);
    else
        qunsetenv("TZ");
    tzset();
}

void PagesWorld::makeReveal(const QString &db)
{
    m_reveal.reset();
    m_standin.reset();
    Defaults::standard().setText(QLatin1String(Config::siteOverrideKey), m_server.url().toString());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_clock.setNow(now);
    m_dbPath = m_dir.filePath(db + u".db"_s);
    RevealModel::Environment env;
    if (db == u"standin"_s) {
        m_standin = std::make_unique<StandinSetup>();
        m_standin->settings({});
        m_dbPath = m_standin->databasePath();
        env = RevealModel::Environment::standard();
    } else {
        env.probe = [] { return Permissions::ProbeResult{AutomationState::allowed(), true}; };
        env.sendLine = [](const QStringList &, double) { return Script::Result{true, u"sent"_s, {}}; };
    }
    env.clock = &m_clock;
    if (db != u"missing"_s && !QFile::exists(m_dbPath)) {
        ChatDbFixture fixture(m_dbPath, ChatDbFixture::Shape::Full);
        if (db == u"quiet"_s || db == u"standin"_s) {
            quietFixture::build(fixture, now);
        } else if (db == u"twelve"_s) {
            for (int i = 0; i < 12; ++i) {
                const QString handle = u"+155520200%1"_s.arg(i, 2, 10, QLatin1Char('0'));
                addConversation(fixture, now, u"iMessage;-;"_s + handle, handle,
                                {{(40 + i) * kDay, u"Is the place still for sale?"_s},
                                 {(40 + i) * kDay - 3600, u"It is"_s, true},
                                 {(30 + i) * kDay, u"Thanks, we will think"_s}});
            }
        }
    }
    MessagesDB::setPathOverride(m_dbPath);
    m_reveal = std::make_unique<RevealModel>(env);
    m_reveal->setSessionProvider(signedIn);
    m_reveal->setRenewProvider(signedIn);
    m_reveal->setAccountIdProvider([] { return u"acct-1"_s; });
    Q_EMIT revealChanged();
}

void PagesWorld::advance(int seconds)
{
    for (int i = 0; i < seconds; ++i)
        m_clock.advance(std::chrono::seconds(1));
}

QStringList PagesWorld::sentTexts() const
{
    QStringList rows;
    sqlite::Connection db = sqlite::Connection::openReadOnly(m_dbPath);
    sqlite::Statement st = db.prepare("SELECT c.guid, m.text FROM message m "
                                      "JOIN chat_message_join j ON j.message_id = m.ROWID "
                                      "JOIN chat c ON c.ROWID = j.chat_id "
                                      "WHERE m.is_from_me = 1 AND m.date > ? ORDER BY m.ROWID");
    st.bind(1, appleTime::nanoseconds(m_clock.now().addSecs(-120)));
    while (st.step() == SQLITE_ROW)
        rows << st.text(0) + u": "_s + st.text(1);
    return rows;
}

void PagesWorld::setSnapshots(bool on)
{
    if (on)
        qputenv("ZIB_SNAPSHOTS", QByteArray());
    else
        qunsetenv("ZIB_SNAPSHOTS");
}

void PagesWorld::setDashState(const QString &state, const QString &message)
{
    if (state == u"ready"_s)
        m_dash->setState(DashboardModel::State::ready());
    else if (state == u"failed"_s)
        m_dash->setState(DashboardModel::State::failed(message));
    else
        m_dash->setState(DashboardModel::State::signingIn());
}

void PagesWorld::takeCard(int row)
{
    std::vector<RevealCard> cards = m_reveal->cards();
    if (row < 0 || size_t(row) >= cards.size())
        return;
    m_taken = {row, cards[size_t(row)]};
    cards.erase(cards.begin() + row);
    m_reveal->cardModel()->replace(std::move(cards));
}

void PagesWorld::putCardBack()
{
    if (!m_taken)
        return;
    std::vector<RevealCard> cards = m_reveal->cards();
    cards.insert(cards.begin() + std::min(size_t(m_taken->first), cards.size()), m_taken->second);
    m_taken.reset();
    m_reveal->cardModel()->replace(std::move(cards));
}

QObject *PagesWorld::webDash()
{
    if (!m_webDash) {
        m_webDash = std::make_unique<DashboardModel>(std::make_unique<WebEngineHost>());
        QQmlEngine::setObjectOwnership(m_webDash.get(), QQmlEngine::CppOwnership); // handed to QML, kept here
    }
    return m_webDash.get();
}

void PagesWorld::showColour(const QString &colour)
{
    webDash();
    m_webDash->web()->loadHtml(u"<html><body style=\"margin:0;background:%1\"></body></html>"_s.arg(colour), QUrl());
    m_webDash->setState(DashboardModel::State::ready());
}

void PagesWorld::blankWebDash()
{
    webDash();
    m_webDash->blank();
}

void PagesWorld::setRun(const QVariantMap &map)
{
    if (map.isEmpty()) {
        m_agent->setRun(std::nullopt);
        return;
    }
    ScreenRun run = ScreenRun::started(u"Tidy the CRM"_s);
    run.status = ScreenRun::statusFromRaw(map.value(u"status"_s).toString()).value_or(ScreenRun::Status::running);
    for (const QVariant &s : map.value(u"steps"_s).toList()) {
        const QVariantMap step = s.toMap();
        run.steps.append({step.value(u"id"_s).toInt(), step.value(u"say"_s).toString(), u"click"_s,
                          step.value(u"result"_s).toString(), step.value(u"ok"_s).toBool()});
    }
    if (map.contains(u"pending"_s)) {
        const QVariantMap p = map.value(u"pending"_s).toMap();
        run.pending = ScreenRun::Pending{p.value(u"kind"_s) == u"ask"_s ? ScreenRun::Pending::Kind::ask
                                                                        : ScreenRun::Pending::Kind::approve,
                                         p.value(u"text"_s).toString(), p.value(u"detail"_s).toString()};
    }
    run.summary = map.value(u"summary"_s).toString();
    run.error = map.value(u"error"_s).toString();
    m_agent->setRun(run);
}

void PagesWorld::holdWait()
{
    m_agent->setGoal(u"Tidy the CRM"_s);
    m_agent->start(); // no session: the run ends at its first step
    if (!m_agent->io())
        return;
    m_reply = u"waiting"_s;
    m_agent->io()
        ->wait({ScreenRun::Pending::Kind::approve, u"Save?"_s, {}})
        .then([this](std::optional<ScreenReply> reply) {
            m_reply = !reply ? u"none"_s : reply->approve ? u"approve"_s : u"skip"_s;
        });
}

bool PagesWorld::ioStopped() const
{
    return m_agent->io() && m_agent->io()->stopped();
}

void PagesWorld::windowKey(QQuickItem *item, int key, int modifiers)
{
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window)
        return;
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::KeyboardModifiers(modifiers));
        QCoreApplication::sendEvent(window, &event);
    }
}
