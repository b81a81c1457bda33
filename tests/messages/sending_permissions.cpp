// The permission functions over their Linux seams: the automation answer of
// the stand-in's settings, notifications over the session bus, the login item.

#include "base/Failure.h"
#include "messages/Permissions.h"
#include "platform/AutomationPermission.h"
#include "platform/LoginItem.h"
#include "platform/Notifier.h"
#include "sending_support.h"
#include "support/Await.h"
#include "support/FakeNotificationService.h"

#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
Q_DECLARE_METATYPE(AutomationState)

class SendingPermissionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_setup = std::make_unique<StandinSetup>(); }
    void cleanup()
    {
        Notifier::setStandard(nullptr);
        m_setup.reset();
    }

    void automationNow_data()
    {
        QTest::addColumn<QString>("automation"); // empty: no settings file
        QTest::addColumn<AutomationState>("expected");
        QTest::newRow("no stand-in settings") << QString() << AutomationState::unknown();
        QTest::newRow("allowed") << u"allowed"_s << AutomationState::allowed();
        QTest::newRow("denied") << u"denied"_s << AutomationState::denied();
        QTest::newRow("anything else") << u"ask"_s << AutomationState::unknown();
    }
    void automationNow()
    {
        QFETCH(QString, automation);
        QFETCH(AutomationState, expected);
        if (!automation.isEmpty())
            m_setup->settings({{u"automation"_s, automation}});
        QCOMPARE(Permissions::automationNow(), expected);
    }

    void notifyHandsThePathBackOnClick_data()
    {
        QTest::addColumn<std::optional<QString>>("path");
        QTest::newRow("with a dashboard path") << std::optional<QString>(u"/app/combos/spring"_s);
        QTest::newRow("without a path") << std::optional<QString>();
    }
    void notifyHandsThePathBackOnClick()
    {
        QFETCH(std::optional<QString>, path);
        FakeNotificationService service;
        if (!service.start())
            QSKIP("needs a session bus of its own (scripts/test.sh provides one)");
        DBusNotifier notifier(u"Zib"_s);
        Notifier::setStandard(&notifier);
        QSignalSpy clicks(&notifier, &Notifier::clicked);

        Permissions::notify(u"Zib stopped sending"_s, u"Sending was turned off for this Mac."_s, path);
        QTRY_COMPARE(service.posted.size(), size_t(1));
        const auto &posted = service.posted.front();
        QCOMPARE(posted.appName, u"Zib"_s);
        QCOMPARE(posted.summary, u"Zib stopped sending"_s);
        QCOMPARE(posted.body, u"Sending was turned off for this Mac."_s);
        QVERIFY(posted.actions.contains(u"default"_s));
        QVERIFY(!posted.hints.contains(u"sound-name"_s));

        service.click(posted.id + 100); // another program's notification
        service.click(posted.id);
        QTRY_COMPARE(clicks.size(), 1);
        QCOMPARE(clicks.front().front().value<std::optional<QString>>(), path);
    }

    // A body is plain text: a server that reads markup gets it escaped, one
    // that does not gets it as it is.
    void notifyBodyIsPlainText_data()
    {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        const QString given = u"<a href=\"https://evil.test\">Open</a> <img src=\"x\"/> & more"_s;
        QTest::newRow("a server that reads markup") << true << given.toHtmlEscaped();
        QTest::newRow("a server that does not") << false << given;
    }
    void notifyBodyIsPlainText()
    {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        FakeNotificationService service;
        if (markup)
            service.capabilities << u"body-markup"_s;
        if (!service.start())
            QSKIP("needs a session bus of its own (scripts/test.sh provides one)");
        DBusNotifier notifier(u"Zib"_s);
        Notifier::setStandard(&notifier);
        Permissions::notify(u"<b>Title</b>"_s, u"<a href=\"https://evil.test\">Open</a> <img src=\"x\"/> & more"_s);
        QTRY_COMPARE(service.posted.size(), size_t(1));
        QCOMPARE(service.posted.front().summary, u"<b>Title</b>"_s);
        QCOMPARE(service.posted.front().body, body);
    }

    void notificationsAllowedOnlyWithAService()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("needs a session bus of its own (scripts/test.sh provides one)");
        if (bus.interface()->activatableServiceNames().value().contains(u"org.freedesktop.Notifications"_s))
            QSKIP("this bus starts a real notification service on demand");
        DBusNotifier notifier(u"Zib"_s);
        Notifier::setStandard(&notifier);
        QCOMPARE(await(Permissions::notificationsAllowed()), false);
        Permissions::notify(u"nobody"_s, u"listens"_s); // ignored, not fatal

        FakeNotificationService service;
        QVERIFY(service.start());
        QCOMPARE(await(Permissions::notificationsAllowed()), true);
    }

    void loginItemWrittenAndRemoved()
    {
        const QString config = m_setup->path(u"config"_s);
        const QByteArray old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", old); });

        const QString file = config + u"/autostart/"_s + QCoreApplication::applicationName() + u".desktop"_s;
        Permissions::setOpensAtLogin(true);
        QVERIFY(QFile::exists(file));
        QVERIFY(LoginItem::standard().isEnabled());
        Permissions::setOpensAtLogin(true); // again: still one entry
        Permissions::setOpensAtLogin(false);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!LoginItem::standard().isEnabled());
        Permissions::setOpensAtLogin(false); // already off
    }

    void loginItemEntryRunsTheExecutableVerbatim()
    {
        AutostartLoginItem item(m_setup->path(u"autostart"_s), u"app.zib.mac"_s, u"Zib"_s,
                                u"/opt/My Apps/zib\"$HOME`id`%u\\x"_s);
        item.setEnabled(true);
        QFile file(item.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), u"[Desktop Entry]\nType=Application\nName=Zib\n"
                                                    "Exec=\"/opt/My Apps/zib\\\\\"\\\\$HOME\\\\`id\\\\`%%u\\\\\\\\x\"\n"
                                                    "X-GNOME-Autostart-enabled=true\n"_s);
    }

    void loginItemFailureThrows()
    {
        QFile blocker(m_setup->path(u"blocker"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AutostartLoginItem item(blocker.fileName() + u"/autostart"_s, u"app.zib.mac"_s, u"Zib"_s, u"/bin/true"_s);
        QVERIFY_THROWS_EXCEPTION(ZibError, item.setEnabled(true));
        QVERIFY(!item.isEnabled());
    }

    void automationSettingsHaveNoLinuxPane()
    {
        const auto notice = Permissions::openAutomationSettings();
        QVERIFY(notice.has_value());
        // Said in words, not by the pane's address.
        QCOMPARE(*notice, u"This system has no settings pane for Automation."_s);
    }

private:
    std::unique_ptr<StandinSetup> m_setup;
};

QTEST_GUILESS_MAIN(SendingPermissionsTest)
#include "sending_permissions.moc"
