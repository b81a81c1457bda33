// The dashboard host against the loopback back end with a fake web view: the
// sign-in handoff, the navigation rules, readiness pushes, bridge messages,
// new windows and load failures.

#include "BridgeMessageText.h"
#include "account/Config.h"
#include "app/Dashboard.h"
#include "app/WebEngineHost.h"
#include "app/WebSignIn.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"
#include "support/Await.h"
#include "support/PlatformFakes.h"
#include "support/TestServer.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(WebSignIn::Route)
Q_DECLARE_METATYPE(LoadError::Kind)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

const QString sessionPath = u"/api/mac/session"_s;
const QString ranOut = u"Your sign in ran out. Sign in again."_s;
const QString loadFailure = u"Zib couldn't load your dashboard. Check your connection and try again."_s;

class FakeWebHost final : public WebHost
{
public:
    QUrl url() const override { return address; }
    bool canGoBack() const override { return back; }
    void load(const QUrl &url) override { loads.append(url); }
    void loadHtml(const QString &html, const QUrl &base) override { htmls.append({html, base}); }
    void evaluate(const QString &script) override { scripts.append(script); }
    void evaluate(const QString &script, std::function<void(const QVariant &)> result) override
    {
        scripts.append(script);
        result({});
    }
    QCoro::Task<void> install(QList<QNetworkCookie> cookies, QUrl) override
    {
        installed.append(cookies);
        co_return;
    }
    void goBack() override {}
    void reload() override {}
    void dropPage() override { ++dropped; }

    // The view arrived at `url` and finished loading it.
    void land(const QUrl &url)
    {
        address = url;
        Q_EMIT committed();
        Q_EMIT finished();
    }
    bool navigate(const QUrl &url, bool mainFrame = true, bool clicked = false)
    {
        return navigationPolicy({url, mainFrame, clicked});
    }

    QUrl address;
    bool back = false;
    QList<QUrl> loads;
    QList<std::pair<QString, QUrl>> htmls;
    QStringList scripts;
    QList<QList<QNetworkCookie>> installed;
    int dropped = 0;
};

Session session(const QString &token = u"tok-1"_s)
{
    return {token, u"ref"_s, QDateTime::currentDateTimeUtc().addSecs(3600), u"user-1"_s, u"ana@zib.test"_s};
}

ScriptedReply withCookie(int status, const QByteArray &cookie)
{
    ScriptedReply reply = ScriptedReply::text(status, QByteArray());
    reply.headers.append({"Set-Cookie", cookie});
    return reply;
}

} // namespace

class TestDashboard : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<MemoryDefaults> m_defaults;
    std::unique_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<DashboardModel> m_model;
    FakeWebHost *m_web = nullptr;
    std::optional<Session> m_session;
    QList<BridgeMessage> m_messages;
    Readiness m_record{.version = u"dev"_s};

    QUrl site(const QString &path = QString()) const { return m_server->url().resolved(QUrl(path)); }
    qsizetype handoffs() const { return m_server->requests("POST", sessionPath).size(); }

    void setSite(const QString &address) { m_defaults->setText(QLatin1String(Config::siteOverrideKey), address); }

    // A model whose last `open` went through, showing `path`.
    void openAt(const QString &path)
    {
        await(m_model->open(u"/app"_s));
        QCOMPARE(m_model->state(), DashboardModel::State::ready());
        m_web->land(site(path));
    }

    void waitForHandoffs(qsizetype count)
    {
        QTRY_COMPARE(handoffs(), count);
        QTRY_VERIFY(m_model->state().kind != DashboardModel::StateKind::signingIn);
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<TestServer>();
        m_defaults = std::make_unique<MemoryDefaults>();
        Defaults::setStandard(m_defaults.get());
        setSite(m_server->url().toString());
        m_workspace = std::make_unique<RecordingWorkspace>();
        Workspace::setStandard(m_workspace.get());
        m_server->script("POST", sessionPath, {withCookie(204, "sid=abc; Path=/; HttpOnly")});

        auto web = std::make_unique<FakeWebHost>();
        m_web = web.get();
        m_model = std::make_unique<DashboardModel>(std::move(web));
        m_session = session();
        m_model->session = [this]() -> QCoro::Task<std::optional<Session>> { co_return m_session; };
        m_messages.clear();
        m_model->bridge = [this](const BridgeMessage &m) { m_messages.append(m); };
        m_model->readiness = [this] { return std::optional(m_record); };
    }

    void cleanup()
    {
        m_model.reset();
        Workspace::setStandard(nullptr);
        Defaults::setStandard(nullptr);
        m_server.reset();
    }

    // The handoff request and what each kind of reply gives.
    void cookies_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QStringList>("cookies"); // name=value@path
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("status");
        QTest::newRow("204 with a cookie")
            << withCookie(204, "sid=abc; Path=/; HttpOnly") << QStringList{u"sid=abc@/"_s} << QString() << 0;
        QTest::newRow("200 without a cookie") << ScriptedReply::text(200, "ok") << QStringList() << QString() << 0;
        QTest::newRow("cookie for another path, from the headers")
            << withCookie(200, "sid=xyz; Path=/app") << QStringList{u"sid=xyz@/app"_s} << QString() << 0;
        QTest::newRow("cookie for another domain is not taken")
            << withCookie(200, "sid=xyz; Domain=evil.test; Path=/app") << QStringList() << QString() << 0;
        QTest::newRow("401") << ScriptedReply::text(401, "no") << QStringList() << ranOut << 401;
        QTest::newRow("503") << ScriptedReply::text(503, "busy") << QStringList()
                             << u"Zib couldn't open your dashboard just now (503). Try again in a minute."_s << 0;
        QTest::newRow("no reply") << ScriptedReply::drop() << QStringList()
                                  << u"Zib couldn't reach the internet. Check your connection."_s << 0;
        QTest::newRow("not HTTP") << ScriptedReply::garbage() << QStringList()
                                  << u"Zib couldn't reach the internet. Check your connection."_s << 0;
    }
    void cookies()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QStringList, cookies);
        QFETCH(QString, error);
        QFETCH(int, status);
        m_server->script("POST", sessionPath, {reply});

        auto outcome = awaitdetail::run(WebSignIn::cookies(session(u"tok-9"_s)));
        if (error.isEmpty()) {
            QVERIFY(!outcome.error);
            QStringList got;
            for (const QNetworkCookie &c : *outcome.value)
                got << QString::fromUtf8(c.name() + '=' + c.value()) + u'@' + c.path();
            QCOMPARE(got, cookies);
        } else {
            const ZibError *failure = failureAs<ZibError>(outcome.error);
            QVERIFY(failure);
            QCOMPARE(failure->message, error);
            QCOMPARE(failure->status, status);
            QVERIFY(!failure->code);
        }
        const auto sent = m_server->requests("POST", sessionPath);
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.front().header("Authorization"), QByteArray("Bearer tok-9"));
        QCOMPARE(sent.front().header("X-Zib-Mac"), QByteArray("1"));
        QCOMPARE(sent.front().header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.front().body, QByteArray("{}"));
    }

    void staysInside_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("inside");
        const QString dash = u"https://dash.test"_s;
        QTest::newRow("about") << dash << u"about:blank"_s << true;
        QTest::newRow("ABOUT") << dash << u"ABOUT:blank"_s << false;
        QTest::newRow("blob") << dash << u"blob:https://dash.test/1"_s << true;
        QTest::newRow("site") << dash << u"https://dash.test/app"_s << true;
        QTest::newRow("site over http, other port") << dash << u"http://DASH.test:81/x"_s << true;
        QTest::newRow("www form of the site") << dash << u"https://www.dash.test/"_s << true;
        QTest::newRow("bare form of a www site") << u"https://www.dash.test"_s << u"https://dash.test/"_s << true;
        QTest::newRow("built-in site") << dash << u"https://zib.app/app"_s << true;
        QTest::newRow("www form of the built-in site") << dash << u"https://www.zib.app/app"_s << true;
        QTest::newRow("other site") << dash << u"https://evil.test/"_s << false;
        QTest::newRow("sub-domain") << dash << u"https://api.dash.test/"_s << false;
        QTest::newRow("mail") << dash << u"mailto:a@dash.test"_s << false;
        QTest::newRow("file") << dash << u"file:///etc/passwd"_s << false;
    }
    void staysInside()
    {
        QFETCH(QString, site);
        QFETCH(QString, address);
        QFETCH(bool, inside);
        setSite(site);
        QCOMPARE(WebSignIn::staysInside(address), inside);
        if (address.startsWith(u"about"_s))
            QVERIFY(WebSignIn::staysInside(QUrl(address)));
    }

    void route_data()
    {
        using R = WebSignIn::Route;
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("clicked");
        QTest::addColumn<R>("route");
        QTest::newRow("site, main frame") << u"https://zib.app/app"_s << true << false << R::inside;
        QTest::newRow("other site, main frame") << u"https://evil.test/"_s << true << false << R::outside;
        QTest::newRow("other site, clicked") << u"https://evil.test/"_s << false << true << R::outside;
        QTest::newRow("other site, sub-frame") << u"https://video.test/embed"_s << false << false << R::inside;
        QTest::newRow("tel clicked") << u"tel:+15550001111"_s << true << true << R::outside;
        QTest::newRow("tel by script") << u"tel:+15550001111"_s << true << false << R::blocked;
        QTest::newRow("mailto clicked") << u"mailto:a@b.test"_s << false << true << R::outside;
        QTest::newRow("sms clicked") << u"SMS:+1555"_s << true << true << R::outside;
        QTest::newRow("file, main frame") << u"file:///etc/passwd"_s << true << false << R::blocked;
        QTest::newRow("file, clicked") << u"file:///etc/passwd"_s << true << true << R::blocked;
        QTest::newRow("file, sub-frame") << u"file:///etc/passwd"_s << false << false << R::blocked;
        QTest::newRow("data, sub-frame") << u"data:text/html,hi"_s << false << false << R::blocked;
        QTest::newRow("script, clicked") << u"javascript:alert(1)"_s << true << true << R::blocked;
    }
    void route()
    {
        QFETCH(QString, address);
        QFETCH(bool, mainFrame);
        QFETCH(bool, clicked);
        QFETCH(WebSignIn::Route, route);
        setSite(u"https://dash.test"_s);
        QCOMPARE(WebSignIn::route(QUrl(address), mainFrame, clicked), route);
    }

    void openInstallsThenLoads()
    {
        m_model->pending = u"/app/combos"_s;
        await(m_model->open(u"/app"_s));
        QCOMPARE(m_model->state(), DashboardModel::State::ready());
        QCOMPARE(m_web->installed.size(), 1);
        QCOMPARE(m_web->installed.front().size(), 1);
        QCOMPARE(m_web->installed.front().front().value(), QByteArray("abc"));
        QCOMPARE(m_web->loads, QList<QUrl>{site(u"/app/combos"_s)});
        QVERIFY(!m_model->pending);
    }

    void failedHandoffKeepsPending_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no session") << false << ScriptedReply::text(204, "") << ranOut;
        QTest::newRow("service refuses")
            << true << ScriptedReply::text(500, "")
            << u"Zib couldn't open your dashboard just now (500). Try again in a minute."_s;
        QTest::newRow("refused, renewal gives nothing") << true << ScriptedReply::text(401, "") << ranOut;
    }
    void failedHandoffKeepsPending()
    {
        QFETCH(bool, signedIn);
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, failure);
        if (!signedIn)
            m_session.reset();
        m_server->script("POST", sessionPath, {reply});
        m_model->pending = u"/app/combos"_s;
        await(m_model->open(u"/app"_s));
        QCOMPARE(m_model->state(), DashboardModel::State::failed(failure));
        QCOMPARE(m_model->pending, std::optional(u"/app/combos"_s));
        QVERIFY(m_web->loads.isEmpty());
        QVERIFY(m_web->installed.isEmpty());
    }

    void go_data()
    {
        using K = DashboardModel::StateKind;
        QTest::addColumn<K>("state");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("loads"); // paths on the site
        QTest::addColumn<std::optional<QString>>("pending");
        QTest::addColumn<int>("handoffs");
        const QString combos = u"/app/combos"_s;
        QTest::newRow("signing in: kept for the handoff")
            << K::signingIn << combos << QStringList() << std::optional(combos) << 0;
        QTest::newRow("ready: loaded now")
            << K::ready << combos << QStringList{combos} << std::optional<QString>() << 0;
        QTest::newRow("failed: a new handoff shows it")
            << K::failed << combos << QStringList{combos} << std::optional<QString>() << 1;
        QTest::newRow("refused path changes nothing")
            << K::failed << u"/settings"_s << QStringList() << std::optional(u"/app/old"_s) << 0;
    }
    void go()
    {
        QFETCH(DashboardModel::StateKind, state);
        QFETCH(QString, path);
        QFETCH(QStringList, loads);
        QFETCH(std::optional<QString>, pending);
        QFETCH(int, handoffs);
        m_model->setState({state, state == DashboardModel::StateKind::failed ? loadFailure : QString()});
        if (path == u"/settings"_s)
            m_model->pending = u"/app/old"_s;
        m_model->go(path);
        if (handoffs)
            waitForHandoffs(handoffs);
        QList<QUrl> expected;
        for (const QString &p : loads)
            expected.append(site(p));
        QCOMPARE(m_web->loads, expected);
        QCOMPARE(m_model->pending, pending);
        QCOMPARE(this->handoffs(), handoffs);
    }

    // Landing on the site's sign-in page starts a handoff twice in a row; the
    // third landing shows the page; a page elsewhere starts the count again.
    void signInLoopGuard()
    {
        openAt(u"/app"_s);
        const QUrl login = site(u"/login?next=/app"_s);
        QVERIFY(!m_web->navigate(login));
        waitForHandoffs(2);
        QCOMPARE(m_model->tries(), 1);
        QVERIFY(!m_web->navigate(site(u"/signin"_s)));
        waitForHandoffs(3);
        QCOMPARE(m_model->tries(), 2);
        QVERIFY(m_web->navigate(login));
        m_web->land(login);
        QCOMPARE(m_model->tries(), 2);
        QCOMPARE(handoffs(), 3);

        m_web->land(site(u"/signin"_s)); // only "/login" holds the count
        QCOMPARE(m_model->tries(), 0);
        QVERIFY(!m_web->navigate(login));
        QCOMPARE(m_model->tries(), 1);
    }

    void navigationHandsOutsideToTheSystem()
    {
        QVERIFY(!m_web->navigate(QUrl(u"mailto:ana@zib.test"_s), true, true));
        QVERIFY(!m_web->navigate(QUrl(u"https://evil.test/x"_s), true, false));
        QVERIFY(m_web->navigate(QUrl(u"https://video.test/embed"_s), false, false));
        QVERIFY(!m_web->navigate(QUrl(u"file:///etc/passwd"_s), false, false));
        QVERIFY(!m_web->navigate(QUrl()));
        QCOMPARE(m_workspace->opened,
                 (std::vector<QUrl>{QUrl(u"mailto:ana@zib.test"_s), QUrl(u"https://evil.test/x"_s)}));
        QVERIFY(m_web->loads.isEmpty());
    }

    void pushReadiness()
    {
        QSignalSpy offers(m_model.get(), &DashboardModel::readinessOffered);
        m_model->pushReadiness(true); // no page yet
        m_web->address = QUrl(u"https://evil.test/app"_s);
        m_model->pushReadiness(true);
        QVERIFY(m_web->scripts.isEmpty());
        QVERIFY(!m_model->pushed());
        QCOMPARE(offers.size(), 2);

        m_web->land(site(u"/app"_s)); // a finished load sends it, forced
        QCOMPARE(m_web->scripts.size(), 1);
        QVERIFY(m_web->scripts.front().contains(u"onReadiness({\"app\":\"mac\""_s));
        m_model->pushReadiness(false);
        QCOMPARE(m_web->scripts.size(), 1);
        m_model->pushReadiness(true);
        QCOMPARE(m_web->scripts.size(), 2);
        m_record.notifications = true;
        m_model->pushReadiness(false);
        QCOMPARE(m_web->scripts.size(), 3);
        QCOMPARE(m_model->pushed(), std::optional(m_record));

        m_model->readiness = [] { return std::nullopt; };
        m_model->pushReadiness(true);
        QCOMPARE(m_web->scripts.size(), 3);
    }

    void receivedOnlyFromTheSite()
    {
        const QJsonObject enable{{u"type"_s, u"enableSending"_s}};
        Q_EMIT m_web->posted(enable); // no page
        m_web->address = QUrl(u"https://evil.test/app"_s);
        Q_EMIT m_web->posted(enable);
        m_web->address = site(u"/app"_s);
        Q_EMIT m_web->posted(QJsonObject{{u"type"_s, u"runShell"_s}});
        Q_EMIT m_web->posted(u"enableSending"_s);
        Q_EMIT m_web->posted(enable);
        QCOMPARE(m_messages, QList<BridgeMessage>{BridgeMessage::enableSending()});
    }

    // Addresses starting with "/" are on the site; the page is the view's address.
    void newWindow_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("inView");
        QTest::addColumn<bool>("inBrowser");
        const QString app = u"/app"_s;
        const QString self = u"/"_s;
        const QString evil = u"https://evil.test/"_s;
        QTest::newRow("site, from the page") << u"/app/x"_s << app << self << true << false;
        QTest::newRow("built-in site, from the page") << u"https://zib.app/app/x"_s << app << self << true << false;
        QTest::newRow("other site, from the page") << evil << app << self << false << true;
        QTest::newRow("site, from a frame of another site") << u"/app/x"_s << app << evil << false << false;
        QTest::newRow("other site, from a frame of another site") << evil << app << evil << false << false;
        QTest::newRow("site, asker unknown") << u"/app/x"_s << app << QString() << false << false;
        QTest::newRow("site, from another port") << u"/app/x"_s << app << u"other port"_s << false << false;
        QTest::newRow("site, from a page of another site")
            << u"/app/x"_s << u"https://evil.test/x"_s << evil << false << false;
        QTest::newRow("site, no page") << u"/app/x"_s << QString() << self << false << false;
        QTest::newRow("about") << u"about:blank"_s << app << self << false << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << app << self << false << false;
        QTest::newRow("data") << u"data:text/html,x"_s << app << self << false << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << app << self << false << false;
        QTest::newRow("blob") << u"blob:https://zib.app/1"_s << app << self << false << false;
        QTest::newRow("other scheme") << u"ftp://evil.test/"_s << app << self << false << false;
        QTest::newRow("no address") << QString() << app << self << false << false;
    }
    void newWindow()
    {
        QFETCH(QString, address);
        QFETCH(QString, page);
        QFETCH(QString, opener);
        QFETCH(bool, inView);
        QFETCH(bool, inBrowser);
        const auto resolve = [this](const QString &s) { return s.startsWith(u'/') ? site(s) : QUrl(s); };
        QUrl asker = resolve(opener);
        if (opener == u"other port"_s) {
            asker = site(u"/"_s);
            asker.setPort(asker.port() + 1);
        }
        m_web->address = resolve(page);
        const QUrl url = resolve(address);
        Q_EMIT m_web->newWindowRequested(url, asker);
        QCOMPARE(m_web->loads, inView ? QList<QUrl>{url} : QList<QUrl>());
        QCOMPARE(m_workspace->opened, inBrowser ? std::vector<QUrl>{url} : std::vector<QUrl>());
    }

    void openInBrowser_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("opened"); // relative to the site when it starts with "/"
        QTest::newRow("nothing loaded") << QString() << u"/app"_s;
        QTest::newRow("blank page") << u"about:blank"_s << u"/app"_s;
        QTest::newRow("a page") << u"https://zib.app/app/combos?x=1"_s << u"https://zib.app/app/combos?x=1"_s;
    }
    void openInBrowser()
    {
        QFETCH(QString, current);
        QFETCH(QString, opened);
        m_web->address = QUrl(current);
        m_model->openInBrowser();
        QCOMPARE(m_workspace->opened, std::vector<QUrl>{opened.startsWith(u'/') ? site(opened) : QUrl(opened)});
    }

    void loadFailures_data()
    {
        using K = LoadError::Kind;
        QTest::addColumn<K>("kind");
        QTest::addColumn<bool>("fails");
        QTest::newRow("cancelled") << K::cancelled << false;
        QTest::newRow("interrupted by the rules") << K::interrupted << false;
        QTest::newRow("failed") << K::failed << true;
    }
    void loadFailures()
    {
        QFETCH(LoadError::Kind, kind);
        QFETCH(bool, fails);
        m_model->setState(DashboardModel::State::ready());
        m_web->back = true;
        Q_EMIT m_web->failed({kind, u"x"_s});
        QVERIFY(m_model->canGoBack());
        QCOMPARE(m_model->state(), fails ? DashboardModel::State::failed(loadFailure) : DashboardModel::State::ready());
        Q_EMIT m_web->committed();
        QCOMPARE(m_model->state(), DashboardModel::State::ready());
    }

    void blankResets()
    {
        openAt(u"/app"_s);
        m_model->pending = u"/app/x"_s;
        m_model->blank();
        QCOMPARE(m_model->state(), DashboardModel::State::signingIn());
        QVERIFY(!m_model->pending);
        QCOMPARE(m_web->dropped, 1);
        QVERIFY(m_web->htmls.isEmpty());
    }

    // An opening that a sign-out overtakes loads nothing and shows no outcome.
    void signOutDuringTheHandoffEndsTheOpening_data()
    {
        QTest::addColumn<ScriptedReply>("handoff");
        QTest::newRow("handoff succeeds") << withCookie(204, "sid=abc; Path=/; HttpOnly");
        QTest::newRow("handoff fails") << ScriptedReply::text(500, QByteArray());
    }
    void signOutDuringTheHandoffEndsTheOpening()
    {
        QFETCH(ScriptedReply, handoff);
        m_server->script("POST", sessionPath, {handoff});
        QCoro::Task<void> opening = m_model->open(u"/app"_s);
        m_model->blank();
        await(std::move(opening));
        QCOMPARE(handoffs(), 1);
        QCOMPARE(m_model->state(), DashboardModel::State::signingIn());
        QVERIFY(m_web->installed.isEmpty());
        QVERIFY(m_web->loads.isEmpty());
    }

    // The web engine takes seconds to start, so nothing before the dashboard's
    // first use makes a host: not readiness, not sign-out's reset.
    void hostMadeOnFirstUse()
    {
        int made = 0;
        FakeWebHost *host = nullptr;
        DashboardModel lazy([&]() -> std::unique_ptr<WebHost> {
            ++made;
            auto web = std::make_unique<FakeWebHost>();
            host = web.get();
            return web;
        });
        lazy.session = m_model->session;
        lazy.readiness = m_model->readiness;
        lazy.pushReadiness(true);
        lazy.blank();
        lazy.openInBrowser();
        QCOMPARE(made, 0);
        QCOMPARE(m_workspace->opened, std::vector<QUrl>{site(u"/app"_s)});

        await(lazy.open(u"/app"_s));
        QCOMPARE(made, 1);
        QCOMPARE(host->installed.size(), 1);
        QCOMPARE(host->loads, QList<QUrl>{site(u"/app"_s)});
        QCOMPARE(lazy.web(), host);
        QCOMPARE(made, 1);
    }

    // A copy without the engine's module still runs; its dashboard says it
    // could not load, and sign-out's reset goes on without it.
    void withoutTheEngineModuleTheDashboardFailsToLoad()
    {
        QTemporaryDir empty;
        WebEngine::setModuleFolder(empty.path());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^The web view can't start: .*zib-web\\.so.*\\. "
                                                              u"Install Zib again\\.$"_s));
        DashboardModel model(std::make_unique<WebEngineHost>());
        model.session = m_model->session;
        QCOMPARE(model.web()->view(), nullptr);
        QVariant evaluated(u"unset"_s);
        model.web()->evaluate(u"1 + 1"_s, [&](const QVariant &result) { evaluated = result; });
        QVERIFY(!evaluated.isValid());

        await(model.open(u"/app"_s));
        QTRY_VERIFY(model.state().kind == DashboardModel::StateKind::failed);
        QCOMPARE(model.failure(), u"Zib couldn't load your dashboard. Check your connection and try again."_s);

        QTest::ignoreMessage(QtWarningMsg, "The dashboard's web data could not be removed: there is no web engine.");
        await(WebSignIn::clear());
    }
};

QTEST_GUILESS_MAIN(TestDashboard)
#include "test_dashboard.moc"
