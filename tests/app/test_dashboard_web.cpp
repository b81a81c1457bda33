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
#include "platform/Defaults.h"
#include "platform/Workspace.h"
#include "support/Await.h"
#include "support/PlatformFakes.h"
#include "support/TestServer.h"
#include "support/WebEngineSetup.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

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

// Stores one value in every store a page can write, then says so in its
// title (or which store failed).
const QByteArray everyStorePage = R"page(<html><head><link rel="icon" href="/app/icon.png"></head><body><script>
const value = "zib-stored-value";
const step = async (name, work) => {
  document.title = "at " + name;
  try { await work(); } catch (e) { throw name + ": " + e; }
};
(async () => {
  await step("local storage", () => localStorage.setItem("k", value));
  await step("session storage", () => sessionStorage.setItem("k", value));
  await step("cookie", () => { document.cookie = "k=" + value + "; max-age=3600; path=/"; });
  await step("IndexedDB", () => new Promise((done, fail) => {
    const open = indexedDB.open("zib-db");
    open.onupgradeneeded = () => open.result.createObjectStore("zib-store");
    open.onerror = () => fail(open.error);
    open.onsuccess = () => {
      const put = open.result.transaction("zib-store", "readwrite");
      put.objectStore("zib-store").put(value, "k");
      put.oncomplete = done;
      put.onerror = () => fail(put.error);
    };
  }));
  await step("Cache API", async () => (await caches.open("zib-cache")).put("/app/cached", new Response(value)));
  // Installed and active: its script, its registration and its own cache are kept.
  await step("service worker", async () => {
    const registration = await navigator.serviceWorker.register("/app/worker.js");
    const worker = registration.installing || registration.waiting || registration.active;
    await new Promise((done, fail) => {
      const settled = () => {
        if (worker.state === "activated") done();
        else if (worker.state === "redundant") fail("redundant");
      };
      worker.onstatechange = settled;
      settled();
    });
  });
  await step("WebSQL", () => new Promise((done, fail) => openDatabase("zib-websql", "1", "", 65536).transaction(
    t => { t.executeSql("CREATE TABLE t (v TEXT)"); t.executeSql("INSERT INTO t VALUES (?)", [value]); },
    fail, done)));
  await step("file system", async () => {
    const file = await (await navigator.storage.getDirectory()).getFileHandle("zib-file", {create: true});
    const writer = await file.createWritable();
    await writer.write(value);
    await writer.close();
  });
  document.title = "stored";
})().catch(e => { document.title = "failed: " + e; });
</script>page</body></html>)page";

// Keeps a value of its own in its own cache when it installs.
const QByteArray serviceWorker =
    "self.addEventListener(\"install\", e => e.waitUntil(caches.open(\"zib-cache-sw\")\n"
    "  .then(c => c.put(\"/app/sw-cached\", new Response(\"zib-stored-value\")))));\n";

QByteArray framingPage(const QUrl &frame)
{
    return QByteArray("<html><body><script>\n"
                      "window.addEventListener(\"message\", function (e) { window.zibMac.post({type: \"notify\", "
                      "title: \"frame: \" + e.data}); });\n"
                      "</script><iframe src=\"") +
           frame.toEncoded() + "\"></iframe></body></html>";
}

// A frame that asks for a new window as its parent tells it: by script or by a link.
const QByteArray askingFrame =
    "<html><body><script>\n"
    "window.addEventListener(\"message\", function (e) { openWindow(e.data.how, e.data.url); });\n"
    "</script></body></html>";

// Opens a new window by script ("open") or by a link with a target ("link").
const QByteArray openWindowScript = "<script>\n"
                                    "function openWindow(how, url) {\n"
                                    "  if (how === \"open\") { window.open(url); return; }\n"
                                    "  var a = document.createElement(\"a\"); a.href = url; a.target = \"_blank\";\n"
                                    "  document.body.appendChild(a); a.click();\n"
                                    "}\n"
                                    "</script>";

// Two links side by side, each painting its half of the window blue, or red once visited.
const QByteArray linksPage =
    "<html><head><style>body { margin: 0; overflow: hidden } a { position: fixed; top: 0; width: 200px; "
    "height: 300px; background-color: rgb(0, 0, 255) } a:visited { background-color: rgb(255, 0, 0) }</style>"
    "</head><body><a href=\"/app/seen\" style=\"left: 0\"></a><a href=\"/app/fresh\" style=\"left: 200px\"></a>"
    "</body></html>";

// One start of the application, in a process of its own on the data folder it
// is given. "visit" sees /app/seen, shows the links until the first is red,
// and signs out. "look" sees /app/fresh and shows the links until the second
// is red, so the engine's table is live. Each prints the first link's colour.
int visitsStep(const QByteArray &step)
{
    MemoryDefaults defaults;
    Defaults::setStandard(&defaults);
    const QUrl site(qEnvironmentVariable("ZIB_TEST_SITE"));
    defaults.setText(QLatin1String(Config::siteOverrideKey), site.toString());
    const bool visit = step == "visit";

    WebEngineHost host;
    QQuickWindow window;
    window.resize(400, 300);
    host.view()->setParentItem(window.contentItem());
    host.view()->setSize(window.size());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    const auto loadAndWait = [&](const QString &path) {
        QSignalSpy finished(&host, &WebHost::finished);
        host.load(site.resolved(QUrl(path)));
        return finished.wait(20000);
    };
    const auto colourAt = [&](int x) { return window.grabWindow().pixelColor(x, 150); };
    QString title;
    // Read from the view, not asked of the page: a script run in the page every
    // few milliseconds holds up its calls to storage.
    const auto stored = [&] {
        title = host.view()->property("title").toString();
        return title == u"stored"_s || title.startsWith(u"failed"_s);
    };
    if (!loadAndWait(visit ? u"/app/seen"_s : u"/app/fresh"_s) || (visit && !QTest::qWaitFor(stored, 60000)) ||
        !loadAndWait(u"/app/links"_s)) {
        std::printf("title=%s\n", qPrintable(title));
        return 3;
    }
    if (visit && title != u"stored"_s) {
        std::printf("%s\n", qPrintable(title));
        return 5;
    }
    const QColor red(255, 0, 0);
    if (!QTest::qWaitFor([&] { return colourAt(visit ? 100 : 300) == red; }, 20000)) {
        std::printf("first=%s second=%s\n", qPrintable(colourAt(100).name()), qPrintable(colourAt(300).name()));
        return 4;
    }
    std::printf("first=%s\n", qPrintable(colourAt(100).name()));
    if (visit)
        await(WebSignIn::clear());
    Defaults::setStandard(nullptr);
    return 0;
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

    // Runs one step of visitsStep in a process of its own; what it printed, or why it failed.
    QString startAndShowLinks(const QString &data, const QByteArray &step)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, data);
        env.insert(u"ZIB_TEST_VISITS"_s, QString::fromLatin1(step));
        env.insert(u"ZIB_TEST_SITE"_s, m_server->url().toString());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        // The loop runs meanwhile: the child's pages come from this process's server.
        if (!QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 90000))
            return u"still running"_s;
        const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return u"step %1 exited with %2: %3"_s.arg(QString::fromLatin1(step)).arg(child.exitCode()).arg(out);
        return out;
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
        // The engine, loaded after the application exists, finds what it needs of it.
        QTest::failOnWarning(QRegularExpression(u"initialized from a plugin"_s));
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

        // Sign-out drops the page: no page of the site is left.
        m_model->blank();
        QVERIFY(m_model->web()->url().isEmpty());
        QCOMPARE(title(), QString());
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

    // A cookie the site set without a Domain stays on the site's own host; one
    // set for the domain reaches its subdomains, as in any browser. (A bare
    // view: the site's named host is no loopback name the model would accept.)
    void hostOnlyCookiesStayOnTheirHost()
    {
        QUrl named = m_server->url();
        named.setHost(u"zib.test"_s);
        QUrl frame = named.resolved(QUrl(u"/frame"_s));
        frame.setHost(u"sub.zib.test"_s);
        m_server->script("GET", u"/app"_s,
                         {html("<html><body><iframe src=\"" + frame.toEncoded() + "\"></iframe></body></html>")});
        m_server->script("GET", u"/frame"_s, {html("<html><body>frame</body></html>")});

        // As the handoff keeps them: parsed from the reply and normalized for its address.
        QList<QNetworkCookie> cookies;
        for (const QByteArray &line : {"sid=abc123; Path=/; HttpOnly"_ba, "wide=1; Domain=zib.test; Path=/"_ba})
            for (QNetworkCookie cookie : QNetworkCookie::parseCookies(line)) {
                cookie.normalize(named.resolved(QUrl(u"/api/mac/session"_s)));
                cookies.append(cookie);
            }
        WebEngineHost host;
        await(host.install(cookies, named));
        host.load(named.resolved(QUrl(u"/app"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests("GET", u"/frame"_s).size(), 1, 20000);

        const auto cookieOf = [this](const QString &path) {
            return m_server->requests("GET", path).front().header("Cookie").value_or(QByteArray());
        };
        QCOMPARE(m_server->requests("GET", u"/frame"_s).front().header("Host"), frame.authority().toUtf8());
        QVERIFY2(cookieOf(u"/app"_s).contains("sid=abc123") && cookieOf(u"/app"_s).contains("wide=1"),
                 cookieOf(u"/app"_s).constData());
        QVERIFY2(!cookieOf(u"/frame"_s).contains("sid="), cookieOf(u"/frame"_s).constData());
        QVERIFY2(cookieOf(u"/frame"_s).contains("wide=1"), cookieOf(u"/frame"_s).constData());
        await(WebSignIn::clear());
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
        // Sign-out in an earlier test may have left the engine writing to files it removed: the folder stays.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(m_data.path() + u"/Zib/WebData"_s).exists(), 20000);
        QVERIFY(!QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/QtWebEngine"_s).exists());
    }

    // Addresses starting with "/" are on the site, "other:" on another host of the same server.
    void newWindowsOnlyFromThePage_data()
    {
        QTest::addColumn<QString>("from"); // "page", or "frame" of another site
        QTest::addColumn<QString>("how");  // "open" by script, or "link" with a target
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("outcome"); // "view", "browser", or "nothing"
        QTest::newRow("page opens the site") << u"page"_s << u"open"_s << u"/app/next"_s << u"view"_s;
        QTest::newRow("page links the site") << u"page"_s << u"link"_s << u"/app/next"_s << u"view"_s;
        QTest::newRow("page opens another site") << u"page"_s << u"open"_s << u"other:/x"_s << u"browser"_s;
        QTest::newRow("page opens about:blank") << u"page"_s << u"open"_s << u"about:blank"_s << u"nothing"_s;
        QTest::newRow("page opens a script")
            << u"page"_s << u"open"_s << u"javascript:document.title='js'"_s << u"nothing"_s;
        QTest::newRow("frame opens the site") << u"frame"_s << u"open"_s << u"/app/next"_s << u"nothing"_s;
        QTest::newRow("frame links the site") << u"frame"_s << u"link"_s << u"/app/next"_s << u"nothing"_s;
        QTest::newRow("frame opens another site") << u"frame"_s << u"open"_s << u"other:/x"_s << u"nothing"_s;
        QTest::newRow("frame opens about:blank") << u"frame"_s << u"open"_s << u"about:blank"_s << u"nothing"_s;
    }
    void newWindowsOnlyFromThePage()
    {
        QFETCH(QString, from);
        QFETCH(QString, how);
        QFETCH(QString, address);
        QFETCH(QString, outcome);
        QUrl other = site(u"/"_s);
        other.setHost(u"localhost"_s);
        const QUrl url = address.startsWith(u'/')          ? site(address)
                         : address.startsWith(u"other:"_s) ? other.resolved(QUrl(address.mid(6)))
                                                           : QUrl(address);
        m_server->script("GET", u"/frame"_s, {html(openWindowScript + askingFrame)});
        m_server->script("GET", u"/app/opener"_s,
                         {html(openWindowScript + "<iframe src=\"" + other.resolved(QUrl(u"/frame"_s)).toEncoded() +
                               "\" onload=\"document.title = 'ready'\"></iframe>")});
        for (const QString &path : {u"/app/next"_s, u"/app/after"_s})
            m_server->script("GET", path, {html("<html><body>page</body></html>")});
        loadAndWait(site(u"/app/opener"_s));
        QTRY_COMPARE_WITH_TIMEOUT(title(), u"ready"_s, 20000);

        // Every main-frame navigation the view asks about.
        QList<QUrl> navigations;
        WebHost *web = m_model->web();
        web->navigationPolicy = [&navigations, rules = web->navigationPolicy](const NavigationAction &action) {
            if (action.mainFrame)
                navigations.append(action.url);
            return rules(action);
        };
        const auto ask = [web](const QString &asker, const QString &way, const QUrl &target) {
            const QString request =
                QString::fromUtf8(QJsonDocument(QJsonObject{{u"how"_s, way}, {u"url"_s, target.toString()}})
                                      .toJson(QJsonDocument::Compact));
            web->evaluate(
                asker == u"page"_s
                    ? u"(function (r) { openWindow(r.how, r.url); })(%1)"_s.arg(request)
                    : u"document.querySelector(\"iframe\").contentWindow.postMessage(%1, \"*\")"_s.arg(request));
        };

        QSignalSpy asked(web, &WebHost::newWindowRequested);
        QSignalSpy finished(web, &WebHost::finished);
        const auto shows = [&](const QUrl &page) { return !finished.isEmpty() && web->url() == page; };
        ask(from, how, url);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 20000);
        QCOMPARE(m_workspace->opened, outcome == u"browser"_s ? std::vector<QUrl>{url} : std::vector<QUrl>());
        if (outcome == u"view"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(shows(url), 20000);
            // Once: the hidden view that took the window sent nothing.
            QCOMPARE(m_server->requests("GET", url.path()).size(), 1);
            return;
        }
        // The page then opens a page of its own, which shows; nothing came before it.
        const QUrl after = site(u"/app/after"_s);
        ask(u"page"_s, u"open"_s, after);
        QTRY_VERIFY_WITH_TIMEOUT(shows(after), 20000);
        QCOMPARE(navigations, QList<QUrl>{after});
        QVERIFY(m_server->requests("GET", u"/app/next"_s).isEmpty());
        QVERIFY(m_server->requests("GET", u"/x"_s).isEmpty());
    }

    // Once signed out, no file of the profile holds the site, the address of a
    // page visited or anything a page stored, in whichever store the engine
    // put it; the next start shows no page as visited.
    void visitedPagesAreForgottenAfterSignOut()
    {
        m_server->script("GET", u"/app/seen"_s, {html(everyStorePage)});
        ScriptedReply worker = ScriptedReply::text(200, serviceWorker);
        worker.headers = {{QByteArray("Content-Type"), QByteArray("text/javascript")}};
        m_server->script("GET", u"/app/worker.js"_s, {worker});
        m_server->script("GET", u"/app/fresh"_s, {html("<html><body>page</body></html>")});
        m_server->script("GET", u"/app/links"_s, {html(linksPage)});
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::yellow);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && icon.save(&buffer, "PNG"));
        ScriptedReply iconReply = ScriptedReply::text(200, png);
        iconReply.headers = {{QByteArray("Content-Type"), QByteArray("image/png")}};
        m_server->script("GET", u"/app/icon.png"_s, {iconReply});
        QTemporaryDir data;
        QCOMPARE(startAndShowLinks(data.path(), "visit"), u"first=#ff0000"_s);
        QStringList holding;
        // The dashboard's site and the built-in one, each as a name or in a file, in Latin-1 or in UTF-16.
        QStringList sites{m_server->url().host() + u':' + QString::number(m_server->url().port()),
                          Config::builtInSiteURL().host()};
        const auto both = [](const QStringList &texts) {
            QList<QByteArray> forms;
            for (const QString &text : texts)
                forms << text.toUtf8() << QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            return forms;
        };
        const QList<QByteArray> traces =
            both({u"/app/seen"_s, u"zib-stored-value"_s, u"zib-db"_s, u"zib-cache"_s, u"zib-websql"_s,
                  u"zib-file"_s, u"worker.js"_s}) +
            both(sites);
        QDirIterator files(data.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString name = path.mid(data.path().size());
            // An origin in a file's name: "127.0.0.1_port" as the databases name their folders.
            for (const QString &site : sites)
                if (name.contains(site) || name.contains(QString(site).replace(u':', u'_')))
                    holding << name;
            QFile file(path);
            if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            for (const QByteArray &trace : traces)
                if (bytes.contains(trace))
                    holding << name + u" ("_s + QString::fromLatin1(trace.toPercentEncoding()) + u')';
        }
        holding.removeDuplicates();
        QVERIFY2(holding.isEmpty(), qPrintable(holding.join(u", "_s)));
        QCOMPARE(startAndShowLinks(data.path(), "look"), u"first=#0000ff"_s);
    }

    // Sign-out leaves nothing of the session in the view: the next user's
    // dashboard reads none of its session storage and cannot go back to its pages.
    void signOutDropsThePageWithItsHistoryAndSessionStorage()
    {
        ScriptedReply handoff = ScriptedReply::text(204, QByteArray());
        handoff.headers.append({QByteArray("Set-Cookie"), QByteArray("sid=abc123; Path=/; HttpOnly")});
        m_server->script("POST", u"/api/mac/session"_s, {handoff});
        m_server->script("GET", u"/app/first"_s,
                         {html("<html><body><script>sessionStorage.setItem(\"who\", \"first\");</script></body></html>")});
        m_server->script("GET", u"/app/next"_s,
                         {html("<html><body><script>document.title = \"session:\" + "
                               "sessionStorage.getItem(\"who\");</script></body></html>")});
        const auto openAndWait = [this](const QString &path) {
            QSignalSpy finished(m_model->web(), &WebHost::finished);
            await(m_model->open(path));
            QCOMPARE(m_model->state(), DashboardModel::State::ready());
            QVERIFY(finished.wait(20000));
        };

        openAndWait(u"/app/first"_s);
        loadAndWait(site(u"/app/next"_s));
        QTRY_COMPARE_WITH_TIMEOUT(title(), u"session:first"_s, 20000);
        QVERIFY(m_model->canGoBack());
        const QPointer<QQuickItem> signedOutView = m_model->web()->view();

        // As sign-out does it: the site's data goes, then the dashboard is reset.
        await(WebSignIn::clear());
        m_model->blank();
        QVERIFY(!signedOutView);
        QVERIFY(!m_model->canGoBack());

        openAndWait(u"/app/next"_s);
        QTRY_COMPARE_WITH_TIMEOUT(title(), u"session:null"_s, 20000);
        QVERIFY(m_model->web()->view());
        QVERIFY(!m_model->web()->canGoBack());
        QVERIFY(!m_model->canGoBack());
        await(WebSignIn::clear());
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
    // The engine resolves the test's host names to loopback; the test itself
    // never sees these arguments.
    std::vector<char *> engineArgs(argv, argv + argc);
    char webEngineArgs[] = "--webEngineArgs";
    char resolverRules[] = "--host-resolver-rules=MAP *zib.test 127.0.0.1";
    engineArgs.push_back(webEngineArgs);
    engineArgs.push_back(resolverRules);
    int engineArgc = int(engineArgs.size());
    prepareWebEngine();
    QGuiApplication app(engineArgc, engineArgs.data());
    if (const QByteArray step = qgetenv("ZIB_TEST_VISITS"); !step.isEmpty())
        return visitsStep(step);
    TestDashboardWeb test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_dashboard_web.moc"
