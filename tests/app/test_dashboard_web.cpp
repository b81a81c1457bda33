// The dashboard host in a real web view against the loopback back end: the
// bridge delivers what the main frame posts, in order, and nothing from a
// frame of another site; readiness reaches the page; the sign-in cookies
// arrive on the first request and are gone after clearing; the view shows in
// a window of its own.

#include "BridgeMessageText.h"
#include "account/Config.h"
#include "app/Dashboard.h"
#include "app/WebEngineHost.h"
#include "app/WebSignIn.h"
#include "app/WebView.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"
#include "support/Await.h"
#include "support/PlatformFakes.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

ScriptedReply html(const QByteArray &body)
{
    ScriptedReply reply = ScriptedReply::text(200, body);
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return reply;
}

// Posts at script start, an invalid message among them.
const QByteArray postingPage =
    "<html><body><script>\n"
    "window.zibMac.onReadiness = function (r) { document.title = \"R:\" + JSON.stringify(r); };\n"
    "var post = window.zibMac.post;\n"
    "post({type: \"readiness\"});\n"
    "post({type: \"openPermission\", which: \"fullDiskAccess\"});\n"
    "post({type: \"runShell\", cmd: \"ls\"});\n"
    "post({type: \"enableSending\"});\n"
    "post({type: \"notify\", title: \"Self-test\", body: \"Bridge works\", path: \"/app/combos\"});\n"
    "</script></body></html>";

// A frame of another site tries every way to post, then tells the page what it found.
const QByteArray framePage =
    "<html><body><script>\n"
    "var found = {bridge: !!(window.zibMac || window.webkit), channel: !!(window.qt && "
    "window.qt.webChannelTransport)};\n"
    "try { window.webkit.messageHandlers.zib.postMessage({type: \"enableSending\"}); } catch (e) {}\n"
    "try { window.zibMac.post({type: \"enableSending\"}); } catch (e) {}\n"
    "try { parent.document.dispatchEvent(new CustomEvent(\"zib-bridge-post\", {detail: "
    "\"{\\\"type\\\":\\\"enableSending\\\"}\"})); } catch (e) {}\n"
    "try { parent.window.zibMac.post({type: \"enableSending\"}); } catch (e) {}\n"
    "parent.postMessage(\"bridge=\" + found.bridge + \" channel=\" + found.channel, \"*\");\n"
    "</script></body></html>";

// Shows what the last visit stored, then stores again.
const QByteArray storingPage = "<html><body><script>\n"
                               "document.title = \"kept:\" + localStorage.getItem(\"k\");\n"
                               "localStorage.setItem(\"k\", \"v\");\n"
                               "</script></body></html>";

QByteArray framingPage(const QUrl &frame)
{
    return QByteArray("<html><body><script>\n"
                      "window.addEventListener(\"message\", function (e) { window.zibMac.post({type: \"notify\", "
                      "title: \"frame: \" + e.data}); });\n"
                      "</script><iframe src=\"") +
           frame.toEncoded() + "\"></iframe></body></html>";
}

} // namespace

class TestDashboardWeb : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<MemoryDefaults> m_defaults;
    std::unique_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<DashboardModel> m_model;
    QList<BridgeMessage> m_messages;
    Readiness m_record{.version = u"dev"_s, .fullDiskAccess = true};

    QUrl site(const QString &path) const { return m_server->url().resolved(QUrl(path)); }

    QString title() const
    {
        QString got;
        bool done = false;
        m_model->web()->evaluate(u"document.title"_s, [&](const QVariant &v) {
            got = v.toString();
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }))
            return QString();
        return got;
    }

    void loadAndWait(const QUrl &url)
    {
        QSignalSpy finished(m_model->web(), &WebHost::finished);
        m_model->web()->load(url);
        QVERIFY(finished.wait(20000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The profile's folder is fixed at its first use: keep it out of the user's.
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    }

    void init()
    {
        m_server = std::make_unique<TestServer>();
        m_defaults = std::make_unique<MemoryDefaults>();
        Defaults::setStandard(m_defaults.get());
        m_defaults->setText(QLatin1String(Config::siteOverrideKey), m_server->url().toString());
        m_workspace = std::make_unique<RecordingWorkspace>();
        Workspace::setStandard(m_workspace.get());
        m_model = std::make_unique<DashboardModel>(std::make_unique<WebEngineHost>());
        m_messages.clear();
        m_model->bridge = [this](const BridgeMessage &m) { m_messages.append(m); };
        m_model->readiness = [this] { return std::optional(m_record); };
        m_model->session = []() -> QCoro::Task<std::optional<Session>> {
            co_return Session{u"tok"_s, u"ref"_s, QDateTime::currentDateTimeUtc().addSecs(3600), u"u"_s, {}};
        };
    }

    void cleanup()
    {
        m_model.reset();
        Workspace::setStandard(nullptr);
        Defaults::setStandard(nullptr);
        m_server.reset();
    }

    void postsArriveInOrderAndTheInvalidOneIsDropped_data()
    {
        QTest::addColumn<bool>("inline_");
        QTest::newRow("page of the site") << false;
        QTest::newRow("inline page based on the site") << true;
    }
    void postsArriveInOrderAndTheInvalidOneIsDropped()
    {
        QFETCH(bool, inline_);
        m_server->script("GET", u"/app/bridge"_s, {html(postingPage)});
        if (inline_)
            m_model->web()->loadHtml(QString::fromUtf8(postingPage), site(u"/"_s));
        else
            m_model->web()->load(site(u"/app/bridge"_s));
        QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 4, 20000);
        const QList<BridgeMessage> expected{
            BridgeMessage::readiness(), BridgeMessage::openPermission(BridgeMessage::Permission::fullDiskAccess),
            BridgeMessage::enableSending(), BridgeMessage::notify(u"Self-test"_s, u"Bridge works"_s, u"/app/combos"_s)};
        QCOMPARE(m_messages, expected);
    }

    void aFrameOfAnotherSiteCannotPost()
    {
        // Same server, another host name: another origin.
        QUrl frame = site(u"/frame"_s);
        frame.setHost(u"localhost"_s);
        m_server->script("GET", u"/frame"_s, {html(framePage)});
        m_server->script("GET", u"/app/framing"_s, {html(framingPage(frame))});
        m_model->web()->load(site(u"/app/framing"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!m_messages.isEmpty(), 20000);
        QCOMPARE(m_messages, QList<BridgeMessage>{BridgeMessage::notify(u"frame: bridge=false channel=false"_s,
                                                                        QString(), std::nullopt)});
    }

    void readinessReachesThePage()
    {
        m_server->script("GET", u"/app/bridge"_s, {html(postingPage)});
        loadAndWait(site(u"/app/bridge"_s)); // a finished load pushes it
        QTRY_COMPARE_WITH_TIMEOUT(title(), u"R:"_s + Bridge::readinessJSON(m_record), 20000);

        m_record.notifications = true;
        m_model->pushReadiness(true);
        QTRY_COMPARE_WITH_TIMEOUT(title(), u"R:"_s + Bridge::readinessJSON(m_record), 20000);
        QVERIFY(title().contains(u"\"app\":\"mac\""_s));

        // Sign-out's blank page is shown, and is no page of the site.
        QSignalSpy finished(m_model->web(), &WebHost::finished);
        m_model->blank();
        QVERIFY(finished.wait(20000));
        QVERIFY(m_model->web()->url().host().isEmpty());
        QVERIFY(!title().startsWith(u"R:"_s));
    }

    void signInCookiesArriveFirstAndClearingRemovesThem()
    {
        ScriptedReply handoff = ScriptedReply::text(204, QByteArray());
        handoff.headers.append({QByteArray("Set-Cookie"), QByteArray("sid=abc123; Path=/; HttpOnly")});
        m_server->script("POST", u"/api/mac/session"_s, {handoff});
        m_server->script("GET", u"/app"_s, {html("<html><body>dashboard</body></html>")});

        QSignalSpy finished(m_model->web(), &WebHost::finished);
        await(m_model->open(u"/app"_s));
        QCOMPARE(m_model->state(), DashboardModel::State::ready());
        QVERIFY(finished.wait(20000));
        const auto first = m_server->requests("GET", u"/app"_s);
        QCOMPARE(first.size(), 1);
        QVERIFY2(first.front().header("Cookie").value_or(QByteArray()).contains("sid=abc123"),
                 first.front().header("Cookie").value_or("(none)").constData());

        await(WebSignIn::clear());
        m_server->clearRequests();
        loadAndWait(site(u"/app"_s));
        const auto after = m_server->requests("GET", u"/app"_s);
        QCOMPARE(after.size(), 1);
        QVERIFY(!after.front().header("Cookie").value_or(QByteArray()).contains("sid="));
    }

    void installedCookiesAreAllSetWhenInstallReturns()
    {
        m_server->script("GET", u"/app"_s, {html("<html><body>dashboard</body></html>")});
        QList<QNetworkCookie> cookies;
        for (const char *name : {"a", "b", "c"}) {
            QNetworkCookie cookie(name, QByteArray(name) + "-value");
            cookie.setPath(u"/"_s);
            cookie.normalize(site(u"/api/mac/session"_s));
            cookies.append(cookie);
        }
        await(m_model->web()->install(cookies, site(u"/"_s)));
        loadAndWait(site(u"/app"_s));
        const auto sent = m_server->requests("GET", u"/app"_s);
        QCOMPARE(sent.size(), 1);
        const QByteArray header = sent.front().header("Cookie").value_or(QByteArray());
        for (const char *expected : {"a=a-value", "b=b-value", "c=c-value"})
            QVERIFY2(header.contains(expected), header.constData());
        await(WebSignIn::clear());
    }

    // As a caller outside the main window shows it: the host's one view in a
    // small window of its own, an inline page based on the site, its title read back.
    void showsInAWindowOfItsOwn()
    {
        QQuickWindow window;
        window.resize(400, 300);
        QQuickItem *view = m_model->web()->view();
        QVERIFY(view);
        view->setParentItem(window.contentItem());
        view->setSize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QSignalSpy finished(m_model->web(), &WebHost::finished);
        m_model->web()->loadHtml(
            u"<html><head><title>own window</title></head><body style=\"margin:0;background:#2050e0\"></body></html>"_s,
            site(u"/"_s));
        QVERIFY(finished.wait(20000));
        QCOMPARE(title(), u"own window"_s);
        QTRY_COMPARE_WITH_TIMEOUT(window.grabWindow().pixelColor(200, 150), QColor(0x20, 0x50, 0xe0), 20000);
        view->setParentItem(nullptr);
    }

    // All of the profile's stores, the history included, are in the
    // application's data folder; none is left in the engine's default place.
    void keepsItsDataInTheDataFolder()
    {
        m_server->script("GET", u"/app"_s, {html("<html><body>dashboard</body></html>")});
        loadAndWait(site(u"/app"_s));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_data.path() + u"/Zib/WebData/History"_s), 20000);
        QVERIFY(!QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/QtWebEngine"_s).exists());
    }

    void clearingEmptiesTheSiteStorage()
    {
        m_server->script("GET", u"/app/store"_s, {html(storingPage)});
        loadAndWait(site(u"/app/store"_s));
        QTRY_COMPARE_WITH_TIMEOUT(title(), u"kept:null"_s, 20000);
        loadAndWait(site(u"/app/store"_s));
        QTRY_COMPARE_WITH_TIMEOUT(title(), u"kept:v"_s, 20000);

        await(WebSignIn::clear());
        loadAndWait(site(u"/app/store"_s));
        QTRY_COMPARE_WITH_TIMEOUT(title(), u"kept:null"_s, 20000);
    }
};

int main(int argc, char **argv)
{
    WebView::prepare();
    QGuiApplication app(argc, argv);
    TestDashboardWeb test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_dashboard_web.moc"
