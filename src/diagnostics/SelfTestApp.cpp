// The self-test's last three steps: the dashboard bridge with a test page,
// an update installed over a copy of this application, and a socket server
// of its own asked "status" by the command-line client.

#include "diagnostics/SelfTest.h"

#include "account/Config.h"
#include "app/Dashboard.h"
#include "app/Install.h"
#include "app/UpdaterInstaller.h"
#include "app/UpdaterRules.h"
#include "base/Clock.h"
#include "control/AgentCLI.h"
#include "control/AgentClient.h"
#include "platform/Bundle.h"
#include "platform/Tree.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace SelfTest {

namespace {

const QString testPage =
    QStringLiteral("<html><body><script>\n"
                   "window.zibMac.onReadiness = function (r) { document.title = \"R:\" + JSON.stringify(r); };\n"
                   "var post = window.zibMac.post;\n"
                   "post({type: \"readiness\"});\n"
                   "post({type: \"openPermission\", which: \"fullDiskAccess\"});\n"
                   "post({type: \"enableSending\"});\n"
                   "post({type: \"notify\", title: \"Self-test\", body: \"Bridge works\", path: \"/app/combos\"});\n"
                   "post({type: \"runShell\", cmd: \"ls\"});\n"
                   "</script></body></html>");

QList<BridgeMessage> expectedMessages()
{
    return {BridgeMessage::readiness(), BridgeMessage::openPermission(BridgeMessage::Permission::fullDiskAccess),
            BridgeMessage::enableSending(),
            BridgeMessage::notify(QStringLiteral("Self-test"), QStringLiteral("Bridge works"),
                                  QStringLiteral("/app/combos"))};
}

Readiness testReadiness()
{
    Readiness r;
    r.version = Config::appVersion();
    r.fullDiskAccess = true;
    r.messagesAutomation = false;
    r.notifications = true;
    return r;
}

constexpr int messageWaits = 100; // of 100 ms: 10 s in all
constexpr int titleReadings = 50;
constexpr auto pause = 100ms;

// The test window: borderless, 400 × 300 at (0, 0), showing the host's view
// without taking focus. Nothing where the host shows no view.
std::unique_ptr<QQuickWindow> showTestWindow(WebHost &web)
{
    QQuickItem *view = web.view();
    if (!view || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    auto window = std::make_unique<QQuickWindow>();
    window->setFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    window->setGeometry(0, 0, 400, 300);
    view->setParentItem(window->contentItem());
    view->setSize(window->size());
    window->show();
    return window;
}

// The page's title; the empty text when the script fails or gives no text.
QCoro::Task<QString> title(WebHost &web)
{
    auto text = std::make_shared<QString>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    web.evaluate(QStringLiteral("document.title"), [text, promise](const QVariant &value) {
        if (value.typeId() == QMetaType::QString)
            *text = value.toString();
        promise->finish();
    });
    // Held by the callback alone: a callback dropped unanswered ends the wait too.
    promise.reset();
    co_await done;
    co_return *text;
}

QString listed(const QList<BridgeMessage> &messages)
{
    QStringList shown;
    for (const BridgeMessage &m : messages)
        shown << m.describe();
    return shown.join(QStringLiteral(", "));
}

// A copy of this application for the update to go over.
struct Copy
{
    bool made = false;
    std::optional<QString> identifier; // the copy's, which the update must carry
};

// The bundle this program runs in; from a build tree, where there is none, a
// bundle made at `copy` around this program with the build's identifier and version.
Copy copyRunning(const QString &copy)
{
    const QString running = Install::bundlePath();
    if (QFileInfo(running).isDir()) {
        const std::optional<QString> id = Install::bundleIdentifier(running);
        return {Install::copy(running, copy, id) == Install::Moved::moved, id};
    }
    const QString program = copy + QLatin1Char('/') + QLatin1String(Bundle::program);
    bool made = QDir().mkpath(QFileInfo(program).path()) && QFile::copy(running, program);
    // The program's other halves sit beside it in a build tree as in a bundle
    // (a test program has none).
    for (const char *half : {Bundle::module, Bundle::webModule}) {
        const QString module = copy + QLatin1Char('/') + QLatin1String(half);
        const QString runningModule = QFileInfo(running).dir().filePath(QFileInfo(module).fileName());
        made = made && (!QFileInfo::exists(runningModule) || QFile::copy(runningModule, module));
    }
    QFile info(copy + QLatin1Char('/') + QLatin1String(Bundle::infoFile));
    const QJsonObject fields{{QLatin1String(Bundle::identifierKey), Config::bundleIdentifier()},
                             {QLatin1String(Bundle::versionKey), Config::appVersion()}};
    made = made && info.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
           info.write(QJsonDocument(fields).toJson()) >= 0 && info.flush();
    return {made, Config::bundleIdentifier()};
}

} // namespace

QCoro::Task<Step> bridge(QUrl pageBase)
{
    DashboardModel model; // not the application's
    auto received = std::make_shared<QList<BridgeMessage>>();
    model.bridge = [received](const BridgeMessage &message) { received->append(message); };
    model.readiness = [] { return std::optional<Readiness>(testReadiness()); };
    WebHost &web = *model.web();
    std::unique_ptr<QQuickWindow> window = showTestWindow(web);
    web.loadHtml(testPage, pageBase.isEmpty() ? Config::siteURL() : pageBase);

    const QList<BridgeMessage> expected = expectedMessages();
    for (int i = 0; i < messageWaits && received->size() < expected.size(); ++i)
        co_await Clock::standard().sleep(pause);
    if (*received != expected)
        co_return Step{
            bridgeName, Result::fail,
            QStringLiteral("the app got %1 of %2 messages (%3)")
                .arg(QString::number(received->size()), QString::number(expected.size()), listed(*received))};

    model.pushReadiness(true);
    QString last;
    for (int reading = 1; reading <= titleReadings; ++reading) {
        last = co_await title(web);
        if (last.startsWith(QLatin1String("R:")) || reading == titleReadings)
            break;
        co_await Clock::standard().sleep(pause);
    }
    if (last.contains(QLatin1String("\"app\":\"mac\"")) && last.contains(QLatin1String("\"fullDiskAccess\":true")))
        co_return Step{bridgeName, Result::pass,
                       QStringLiteral("4 messages in (1 unknown one dropped), readiness back on the page")};
    co_return Step{bridgeName, Result::fail, QStringLiteral("the page didn't get readiness back")};
}

Step updateInstall(const QProcessEnvironment &environment, const QString &folder)
{
    const auto fail = [](QString detail) { return Step{updateName, Result::fail, std::move(detail)}; };
    const QString image = environment.value(QLatin1String(imageVariable));
    if (!environment.contains(QLatin1String(imageVariable)) || image.isEmpty() || !QFileInfo::exists(image))
        return {updateName, Result::skip, QStringLiteral("no .dmg given (ZIB_SELFTEST_UPDATE_DMG)")};
    const std::optional<QString> digest = UpdateRules::sha256(image);
    if (!digest || digest->size() != 64)
        return fail(QStringLiteral("couldn't read the .dmg's fingerprint"));

    const QString copy = folder + QStringLiteral("/Zib.app");
    removeTree(copy);
    const Copy running = copyRunning(copy);
    if (!running.made)
        return fail(QStringLiteral("couldn't copy this Zib into the test folder"));

    const QString version = Config::appVersion();
    if (const std::optional<QString> refused = UpdateInstaller::install(image, version, running.identifier, copy))
        return fail(*refused);
    const std::optional<Bundle::Info> info = Bundle::read(copy);
    if (!info || info->versionText() != version)
        return fail(QStringLiteral("the swapped in copy isn't ") + version);
    if (!UpdateInstaller::install(image, QStringLiteral("0.0.1"), running.identifier, copy))
        return fail(QStringLiteral("a .dmg with the wrong version was installed"));
    return {updateName, Result::pass,
            QStringLiteral("opened the .dmg, checked it is Zib ") + version +
                QStringLiteral(", swapped it in; a wrong version was refused")};
}

bool startOwnServer(const QString &path, AgentServer::Handler handler)
{
    auto server = std::make_unique<AgentServer>();
    if (!server->start(path, std::move(handler)))
        return false;
    server.release(); // nothing stops it: it listens until the process ends
    return true;
}

QCoro::Task<Step> agentSocket(QString folder, ServerStart start)
{
    const auto fail = [](QString detail) { return Step{socketName, Result::fail, std::move(detail)}; };
    const QString path = folder + QStringLiteral("/agent.sock");
    AgentServer::Handler echo = [](AgentRequest request) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject{{QStringLiteral("ok"), true},
                              {QStringLiteral("echo"), request.value(QStringLiteral("command"))}};
    };
    if (!start(path, std::move(echo)))
        co_return fail(QStringLiteral("couldn't listen on ") + path);
    struct stat st
    {};
    const bool statusRead = ::lstat(QFile::encodeName(path).constData(), &st) == 0;

    const AgentCLI::Parsed parsed = AgentCLI::parse({QStringLiteral("status")});
    if (parsed.kind != AgentCLI::Parsed::Kind::request)
        co_return fail(QStringLiteral("zib status didn't parse"));
    // The exchange blocks, and the server answers on this thread: it runs off it.
    auto exchange = [request = parsed.request, path] { return AgentClient::exchange(request, path); };
    QFuture<std::optional<QJsonObject>> answering = QtConcurrent::run(std::move(exchange));
    const std::optional<QJsonObject> reply = co_await answering;

    if (!reply || reply->value(QStringLiteral("echo")) != QJsonValue(QStringLiteral("status")))
        co_return fail(QStringLiteral("no answer over the socket"));
    if (!statusRead || (st.st_mode & 077) != 0)
        co_return fail(QStringLiteral("the socket can be read by other users"));
    co_return Step{socketName, Result::pass, QStringLiteral("zib status answered over a socket only you can open")};
}

} // namespace SelfTest
