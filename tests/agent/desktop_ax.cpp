#include "agent/AX.h"
#include "agent/ScreenApps.h"
#include "agent/ScreenReader.h"
#include "base/Clock.h"
#include "base/Failure.h"
#include "support/Await.h"
#include "support/DesktopApp.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The accessibility actions and the window reading against a real Qt
// application on a private desktop, over the session's accessibility bus.

namespace {

UINodePtr waitForWindow(qint32 pid)
{
    UINodePtr window;
    desktop::pollFor([&] { return bool(window = AX::window(pid)); });
    return window;
}

// The element of a reading with this role and label.
UINodePtr element(const ScreenReader::Result &r, const QString &role, const QString &label)
{
    for (qsizetype i = 0; i < r.elements.size(); ++i) {
        if (r.elements[i].role == role && r.elements[i].label == label)
            return r.refs[i];
    }
    return nullptr;
}

// The scroll position the application last reported, as "value/maximum".
QString lastScroll(desktop::App &app)
{
    const QStringList lines = app.lines();
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].startsWith(QLatin1String("scroll ")))
            return lines[i].mid(7);
    }
    return QString();
}

} // namespace

class TestDesktopAX : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!desktop::enter())
            QSKIP("no private desktop: run through scripts/test.sh");
    }

    void trustIsTheAccessibilityBusSwitch()
    {
        QDBusMessage off = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                          "org.freedesktop.DBus.Properties", "Set");
        off << "org.a11y.Status" << "IsEnabled" << QVariant::fromValue(QDBusVariant(false));
        QCOMPARE(QDBusConnection::sessionBus().call(off).type(), QDBusMessage::ReplyMessage);
        QVERIFY(!AX::trusted());
        QVERIFY(AX::trusted(true)); // the prompting form switches it on
        QVERIFY(AX::trusted());
    }

    void readsTheWindowWithoutTheSecret()
    {
        desktop::App app;
        const UINodePtr window = waitForWindow(app.pid());
        QVERIFY(window);
        const ScreenReader::Result r = ScreenReader::read(window);

        const auto has = [&](const QString &role, const QString &label, const std::optional<QString> &value) {
            for (const ScreenElement &e : r.elements) {
                if (e.role == role && e.label == label)
                    return e.value == value;
            }
            return false;
        };
        QVERIFY(has("AXTextField", "Name", std::nullopt));
        QVERIFY(has("AXTextField", "Secret", std::nullopt));
        QVERIFY(has("AXButton", "Record", std::nullopt));
        QVERIFY(has("AXButton", "Send", std::nullopt));
        QVERIFY(has("AXPopUpButton", "Plum", QString("Plum")));
        QVERIFY(has("AXMenuItem", "Actions", std::nullopt));
        QVERIFY(r.text.contains("Row 1 Row 2"));
        QCOMPARE(r.elements.size(), 7); // closed menus and lists are not on screen
        for (qsizetype i = 0; i < r.infos.size(); ++i)
            QCOMPARE(r.infos[i].secure, r.infos[i].label == "Secret");
        for (const ScreenElement &e : r.elements) {
            if (e.role == "AXLink")
                QCOMPARE(e.href, QString("https://example.com/help"));
            QVERIFY(!e.label.contains("hunter2"));
            QVERIFY(!e.value.value_or(QString()).contains("hunter2"));
        }
        QVERIFY(!r.text.contains("hunter2"));
    }

    void typesAndSubmits()
    {
        desktop::App app;
        const UINodePtr window = waitForWindow(app.pid());
        QVERIFY(window);
        const UINodePtr name = element(ScreenReader::read(window), "AXTextField", "Name");
        QVERIFY(name);
        QCOMPARE(AXActor::type(name, "Ada Lovelace", true, app.pid()), AXActor::Typed::typed);
        QVERIFY(app.waitFor("name=Ada Lovelace"));
        QVERIFY(app.waitFor("return Name=Ada Lovelace"));
        QCOMPARE(ScreenReader::read(window).elements.first().value, QString("Ada Lovelace"));
    }

    void selectsEntriesIgnoringCaseWithoutThePointer()
    {
        desktop::App app;
        const UINodePtr window = waitForWindow(app.pid());
        QVERIFY(window);
        const ScreenReader::Result r = ScreenReader::read(window);

        // Qt's combo box lists offer only a toggle that selects without choosing:
        // the entry cannot be chosen without the user's pointer, which the agent
        // never moves, so the pick fails and the list is closed again.
        QVERIFY(!await(AXActor::select(element(r, "AXPopUpButton", "Plum"), "cHERRY")));
        QVERIFY(app.waitFor("list hidden"));
        QVERIFY(!app.lines().contains("fruit=Cherry"));

        const UINodePtr actions = element(r, "AXMenuItem", "Actions");
        QVERIFY(await(AXActor::select(actions, "ARCHIVE")));
        QVERIFY(app.waitFor("menu Archive"));

        const qsizetype closedBefore = app.lines().count("menu closed");
        QVERIFY(!await(AXActor::select(actions, "Nothing like it")));
        QVERIFY(desktop::pollFor([&] { return app.lines().count("menu closed") > closedBefore; }));
        QVERIFY(!app.lines().join('\n').contains("menu Nothing"));
    }

    void scrollsAndClamps()
    {
        desktop::App app;
        const UINodePtr window = waitForWindow(app.pid());
        QVERIFY(window);

        QVERIFY(AXActor::scroll(window, true));
        QVERIFY(desktop::pollFor([&] { return !lastScroll(app).isEmpty(); }));
        const QStringList first = lastScroll(app).split('/');
        const int maximum = first.at(1).toInt();
        QVERIFY(maximum > 0);
        QCOMPARE(first.at(0).toInt(), qRound(0.3 * maximum));

        // 0.6, 0.9, then held at the bottom; one more moves nothing and is not done.
        for (int i = 0; i < 3; ++i)
            QVERIFY(AXActor::scroll(window, true));
        QVERIFY(desktop::pollFor([&] { return lastScroll(app) == QString("%1/%1").arg(maximum); }));
        QVERIFY(!AXActor::scroll(window, true));

        for (int i = 0; i < 4; ++i)
            QVERIFY(AXActor::scroll(window, false));
        QVERIFY(desktop::pollFor([&] { return lastScroll(app) == QString("0/%1").arg(maximum); }));
        QVERIFY(!AXActor::scroll(window, false)); // already at the top: nothing moves
    }

    void findsAndOpensByDesktopEntry()
    {
        // The folders are read once, so this test's entry goes where they point.
        const QString applications = ScreenApps::folders().first();
        QVERIFY(QDir().mkpath(applications));
        QFile entry(applications + "/zib-axapp.desktop");
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=AX Test App\nExec=\"" + desktop::program().toUtf8() +
                    "\" --rows 5 %U\n");
        entry.close();

        QCOMPARE(ScreenApps::find("ax test app.APP"), QUrl::fromLocalFile(entry.fileName()));
        QCOMPARE(ScreenApps::find("ZIB-AXAPP"), QUrl::fromLocalFile(entry.fileName()));

        const ScreenApps::Opened opened = await(ScreenApps::open("app:AX Test App"));
        QCOMPARE(opened.name, QString("AX Test App"));
        const UINodePtr window = AX::window(opened.pid);
        QVERIFY(window);
        QVERIFY(ScreenReader::read(window).text.endsWith("Row 5"));
        ::kill(opened.pid, SIGTERM);
    }

    void opensTheCopyAlreadyRunning()
    {
        // A program that hands the request to its running copy and exits.
        desktop::App running;
        QVERIFY(waitForWindow(running.pid()));
        QFile entry(ScreenApps::folders().first() + "/zib-axapp-again.desktop");
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=AX Again\nExec=\"" + desktop::program().toUtf8() +
                    "\" --exit\n");
        entry.close();
        const ScreenApps::Opened opened = await(ScreenApps::open("app:AX Again"));
        if (opened.pid != running.pid())
            ::kill(opened.pid, SIGTERM); // leave no window behind on failure
        QCOMPARE(opened.pid, running.pid());
    }
};

QTEST_GUILESS_MAIN(TestDesktopAX)
#include "desktop_ax.moc"
