// The running application's window and tray, on the offscreen platform.

#include "account/Config.h"
#include "app/AppModel.h"
#include "app/Dashboard.h"
#include "app/SingleInstance.h"
#include "main/Launch.h"
#include "main/Tray.h"
#include "main/ZibApp.h"
#include "messages/AppleTime.h"
#include "messages/Line.h"
#include "platform/Defaults.h"
#include "platform/LoginItem.h"
#include "platform/SecretStore.h"
#include "support/PlatformFakes.h"
#include "support/TestServer.h"
#include "support/WebEngineSetup.h"
#include "ui/Motion.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(ZibPlugin)

namespace {

// The memory store, noting the items asked for ahead.
class AheadNotingStore final : public SecretStore
{
public:
    std::optional<QByteArray> load(const QString &service, const QString &account) override
    {
        return m_items.load(service, account);
    }
    bool save(const QString &service, const QString &account, const QByteArray &data) override
    {
        return m_items.save(service, account, data);
    }
    void clear(const QString &service, const QString &account) override { m_items.clear(service, account); }
    void readAhead(const QString &, const QStringList &accounts) override { asked << accounts; }

    QStringList asked;

private:
    MemorySecretStore m_items;
};

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT
    MemoryDefaults m_defaults;
    MemorySecretStore m_secrets;
    MemoryLoginItem m_login;

    // The development service, on a free port; its address, or nothing.
    QProcess m_service;
    QUrl startService()
    {
        const QString home = qEnvironmentVariable("HOME");
        m_service.start(qEnvironmentVariable("ZIB_TOOLS_DIR") + QStringLiteral("/zib-devservice"),
                        {QStringLiteral("--chat-db"), home + QStringLiteral("/Library/Messages/chat.db")});
        if (!m_service.waitForStarted() || !m_service.waitForReadyRead(10000))
            return {};
        const QString line = QString::fromUtf8(m_service.readLine()).trimmed();
        return QUrl(line.section(QLatin1Char(' '), -1));
    }

    // Delegates and the sheet (in the window's overlay) are found through the visual tree only.
    static QQuickItem *findItem(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = findItem(child, name))
                return found;
        return nullptr;
    }
    static QQuickItem *findInScene(QQuickView &view, const QString &name) { return findItem(view.contentItem(), name); }
    // What a script gives in the web view's page, as text; empty when it gives nothing in time.
    static QString evaluated(WebHost &web, const QString &script)
    {
        auto got = std::make_shared<std::optional<QString>>();
        web.evaluate(script, [got](const QVariant &v) { *got = v.toString(); });
        if (!QTest::qWaitFor([&] { return got->has_value(); }, 5000))
            return QString();
        return got->value_or(QString());
    }
    // Texts this Mac sent, as the Messages stand-in wrote them.
    static QStringList sentTexts()
    {
        QStringList texts;
        sqlite3 *db = nullptr;
        const QByteArray path = (qEnvironmentVariable("HOME") + QStringLiteral("/Library/Messages/chat.db")).toUtf8();
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            // Only what went out now: the demo history holds texts of its own, weeks old.
            const qint64 since = appleTime::nanoseconds(QDateTime::currentDateTimeUtc().addSecs(-3600));
            if (sqlite3_prepare_v2(db, "SELECT text FROM message WHERE is_from_me = 1 AND date > ?", -1, &st,
                                   nullptr) == SQLITE_OK) {
                sqlite3_bind_int64(st, 1, since);
                while (sqlite3_step(st) == SQLITE_ROW)
                    texts << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
                sqlite3_finalize(st);
            }
        }
        sqlite3_close(db);
        return texts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Defaults::setStandard(&m_defaults);
        SecretStore::setStandard(&m_secrets);
        LoginItem::setStandard(&m_login);
        Motion::shared().setStill(true); // the picture shows end states, not a moment of an animation
    }

    // What the run script sets up, signed in by hand through the window.
    void signsInAgainstTheDevelopmentService()
    {
        const QUrl service = startService();
        QVERIFY(service.isValid() && service.port() > 0);
        Config::overrideSupabaseURL(service);
        Config::overrideSupabaseKey(QStringLiteral("dev-publishable-key"));
        m_defaults.setText(QLatin1String(Config::siteOverrideKey), service.toString());
        const QString tools = qEnvironmentVariable("ZIB_TOOLS_DIR");
        m_defaults.setText(QLatin1String(Launch::interpreterKey), tools + QStringLiteral("/zib-messages-standin"));
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zib-messages-standin");
        QDir().mkpath(config);
        QFile settings(config + QStringLiteral("/settings.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(
            QJsonDocument(QJsonObject{{"database", qEnvironmentVariable("HOME") + "/Library/Messages/chat.db"},
                                      {"automation", "allowed"},
                                      {"accounts", 1},
                                      {"deliver", true}})
                .toJson());
        settings.close();

        ZibApp app(Launch::Mode::normal);
        app.launch();
        QTRY_VERIFY_WITH_TIMEOUT(app.model().screen().is(Screen::Kind::signIn), 30000);
        QQuickItem *root = app.window().rootObject();
        // The window opens on the screen the start chose, with one shell built for it.
        QCOMPARE(root->findChildren<QQuickItem *>(QStringLiteral("onboardingShell")).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(root->findChild<QQuickItem *>(QStringLiteral("signIn")), 30000);
        root->findChild<QQuickItem *>(QStringLiteral("email"))->setProperty("text", QStringLiteral("demo@zib.test"));
        root->findChild<QQuickItem *>(QStringLiteral("password"))->setProperty("text", QStringLiteral("zib-demo"));
        QVERIFY(QMetaObject::invokeMethod(root->findChild<QQuickItem *>(QStringLiteral("signIn")), "clicked"));

        QTRY_VERIFY_WITH_TIMEOUT(app.model().screen().is(Screen::Kind::ready), 30000);
        QCOMPARE(app.model().accountName(), QStringLiteral("Demo Realty"));
        QCOMPARE(root->property("content").value<QQuickItem *>()->objectName(), QStringLiteral("appShell"));

        // Sending on: the queued texts land in the demo chat.db through the Messages stand-in.
        app.model().setTab(Tab::mac);
        QQuickItem *sendToggle = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sendToggle = findInScene(app.window(), QStringLiteral("sendToggle"))), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(sendToggle->isEnabled(), 30000);
        QVERIFY(QMetaObject::invokeMethod(sendToggle, "clicked"));
        QVERIFY(app.model().connecting());
        QQuickItem *handle = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((handle = findInScene(app.window(), QStringLiteral("handle"))), 30000);
        // Filled in from the account the demo's own texts went out from.
        QTRY_COMPARE_WITH_TIMEOUT(handle->property("text").toString(), QStringLiteral("demo@zib.test"), 30000);
        findInScene(app.window(), QStringLiteral("connectForm"))->setProperty("agreed", true);
        QQuickItem *connectButton = findInScene(app.window(), QStringLiteral("turnOn"));
        QVERIFY(connectButton);
        QTRY_VERIFY_WITH_TIMEOUT(connectButton->isEnabled(), 30000); // disabled while the model is busy
        QVERIFY(QMetaObject::invokeMethod(connectButton, "clicked"));
        QTRY_VERIFY2_WITH_TIMEOUT(app.model().line().has_value(), qPrintable(app.model().errorText()), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(sentTexts().size(), 3, 30000);
        QVERIFY(
            sentTexts().contains(QStringLiteral("Quick one: are you free for a call about the listing this week?")));
        QTRY_VERIFY_WITH_TIMEOUT(!app.model().connecting(), 30000);
        app.window().grabWindow().save(QStringLiteral(ZIB_SHOT_DIR "/zib-ready.png")); // to look at by eye

        // The dashboard page shows the service's page, signed in, in the one
        // web view, which stays the same, page and all, across page switches.
        DashboardModel &dash = *app.model().dash();
        app.model().setTab(Tab::dashboard);
        QQuickItem *area = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((area = findInScene(app.window(), QStringLiteral("webView"))), 30000);
        QQuickItem *view = dash.web()->view();
        QVERIFY(view);
        QCOMPARE(view->parentItem(), area);
        QTRY_COMPARE_WITH_TIMEOUT(dash.web()->url().path(), QStringLiteral("/app"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!dash.canGoBack() && dash.state() == DashboardModel::State::ready(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(evaluated(*dash.web(), QStringLiteral("document.querySelector('h1')?.textContent")),
                                  QStringLiteral("Demo Realty"), 30000);
        const QUrl shown = dash.web()->url();
        app.model().setTab(Tab::reveal);
        QTRY_VERIFY_WITH_TIMEOUT(!area->isVisible(), 30000);
        app.model().setTab(Tab::dashboard);
        QTRY_VERIFY_WITH_TIMEOUT(area->isVisible(), 30000);
        QCOMPARE(dash.web()->view(), view);
        QCOMPARE(view->parentItem(), area);
        QCOMPARE(dash.web()->url(), shown);
        QCOMPARE(dash.state(), DashboardModel::State::ready());
        app.window().grabWindow().save(QStringLiteral(ZIB_SHOT_DIR "/zib-dashboard.png"));
        m_service.kill();
        Secrets::clear(QStringLiteral("line"));
        m_service.waitForFinished();
    }

    void opensAtIdealSizeShowingItsFirstScreen()
    {
        ZibApp app(Launch::Mode::snapshot); // starts no work of the model's own
        QQuickView &window = app.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.title(), QStringLiteral("Zib"));
        QCOMPARE(window.size(), QSize(1180, 780));
        QCOMPARE(window.minimumSize(), QSize(1040, 640));

        app.model().setScreen(Screen::signIn());
        QTRY_VERIFY(window.rootObject()->property("content").value<QQuickItem *>() != nullptr);
        const QImage shot = window.grabWindow();
        const QString path = QStringLiteral(ZIB_SHOT_DIR "/zib-window.png");
        QVERIFY(shot.save(path));
        QCOMPARE(shot.size(), QSize(1180, 780));
        // Not blank: the brand panel, the white column and text differ.
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7)
                colours.insert(shot.pixel(x, y));
        QVERIFY2(colours.size() > 50, qPrintable(QString::number(colours.size())));
    }

    void trayMenuHasItsItems()
    {
        ZibApp app(Launch::Mode::snapshot);
        QStringList texts;
        for (QAction *a : app.tray().menu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, (QStringList{"Sending is off", "-", "Open Zib", "Open my dashboard", "-", "Check for Updates…",
                                     "Quit Zib"}));
    }

    // With no version on offer the update item checks, then opens the window;
    // once one is offered it reads so, and installs without opening the window.
    void trayUpdateItemFollowsTheUpdater()
    {
        TestServer feed;
        feed.script("GET", QStringLiteral("/api/mac/latest"),
                    {ScriptedReply::json(200, QJsonObject{{"version", "9.9.9"},
                                                          {"url", "https://zib.app/Zib-9.9.9.dmg"},
                                                          {"sha256", QString(64, u'a')}})});
        m_defaults.setText(QLatin1String(Config::siteOverrideKey), feed.url().toString());
        AppModel::Environment env = AppModel::Environment::process();
        env.updater.version = QStringLiteral("1.0");
        env.updater.bundlePath = QStringLiteral("/tmp/Downloads/Zib.app"); // not installed: the install stops at once
        AppModel model(AppModel::Still{}, env);
        int opened = 0;
        Tray tray(model, {[&] { ++opened; }, [] {}});
        QAction *item = tray.menu()->actions().at(5);
        QCOMPARE(item->text(), QStringLiteral("Check for Updates…"));

        item->trigger();
        QTRY_COMPARE(opened, 1);
        QCOMPARE(feed.requests("GET", QStringLiteral("/api/mac/latest")).size(), 1);
        QCOMPARE(item->text(), QStringLiteral("Update to Zib 9.9.9"));

        item->trigger();
        QTRY_COMPARE(model.updater()->state(), UpdaterState::failedWith("Move Zib to Applications first, then update."));
        QCOMPARE(opened, 1);
        QCOMPARE(feed.requests("GET", QStringLiteral("/api/mac/latest")).size(), 1);
        m_defaults.remove(QLatin1String(Config::siteOverrideKey));
    }

    void readsAheadOnlyAsTheCopyThatRuns_data()
    {
        QTest::addColumn<bool>("anotherRuns");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("alone") << false << QStringList{QStringLiteral("session"), QStringLiteral("line")};
        QTest::newRow("another copy runs") << true << QStringList();
    }

    // The copy that runs asks for the stored session and link ahead; a copy
    // that finds one running hands over to it and asks the secret service nothing.
    void readsAheadOnlyAsTheCopyThatRuns()
    {
        QFETCH(bool, anotherRuns);
        QFETCH(QStringList, asked);
        AheadNotingStore store;
        SecretStore::setStandard(&store);
        const auto restore = qScopeGuard([this] { SecretStore::setStandard(&m_secrets); });

        // The other copy serves the bus from a thread of its own, as another process would.
        const QString connection = QStringLiteral("another copy");
        QThread elsewhere;
        QObject host;
        SingleInstance *running = nullptr;
        std::atomic<bool> activated = false;
        if (anotherRuns) {
            QVERIFY(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection).isConnected());
            elsewhere.start();
            host.moveToThread(&elsewhere);
            bool listening = false;
            QMetaObject::invokeMethod(
                &host,
                [&] {
                    running = new SingleInstance(Config::bundleIdentifier(), connection);
                    listening = running->listen([](const QStringList &) {}, [&activated] { activated = true; });
                },
                Qt::BlockingQueuedConnection);
            QVERIFY(listening);
        }
        const auto stop = qScopeGuard([&, main = QThread::currentThread()] {
            if (!anotherRuns)
                return;
            QMetaObject::invokeMethod(
                &host,
                [&] {
                    delete running;
                    host.moveToThread(main);
                },
                Qt::BlockingQueuedConnection);
            elsewhere.quit();
            elsewhere.wait();
            QDBusConnection::disconnectFromBus(connection);
        });

        ZibApp app(Launch::Mode::normal);
        QCOMPARE(app.launch(), !anotherRuns);
        QCOMPARE(activated.load(), anotherRuns);
        QCOMPARE(store.asked, asked);
    }
};

int main(int argc, char **argv)
{
    // A home of its own: the demo chat.db and the stand-in's settings stay out
    // of the home the other test programs share.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qunsetenv("ZIB_MESSAGES_STANDIN");
    prepareWebEngine();
    QApplication app(argc, argv);
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window.moc"
