// Links opened while the application runs reach the running instance over the
// session bus, as a second process would hand them over.

#include "app/SingleInstance.h"

#include <QDBusConnection>
#include <QFuture>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

class TestSingleInstance : public QObject
{
    Q_OBJECT

    // The second process's side, on a connection of its own and off this thread,
    // since the running instance answers on this one.
    static bool handOffFromElsewhere(const QString &name, const QStringList &urls)
    {
        QFuture<bool> done = QtConcurrent::run([name, urls] {
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"second"_s);
            const bool ok = SingleInstance(name, u"second"_s).handOff(urls);
            QDBusConnection::disconnectFromBus(u"second"_s);
            return ok;
        });
        while (!done.isFinished())
            QTest::qWait(1);
        return done.result();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
    }

    void linksReachTheRunningInstance()
    {
        SingleInstance running(u"app.zib.test.links"_s);
        QStringList opened;
        int activations = 0;
        QVERIFY(running.listen([&](const QStringList &urls) { opened << urls; }, [&] { ++activations; }));
        QVERIFY(handOffFromElsewhere(u"app.zib.test.links"_s, {u"zib://combos/spring-deal"_s}));
        QCOMPARE(opened, QStringList{u"zib://combos/spring-deal"_s});
        QVERIFY(handOffFromElsewhere(u"app.zib.test.links"_s, {}));
        QCOMPARE(activations, 1);
    }

    void onlyOneInstanceListens()
    {
        SingleInstance first(u"app.zib.test.one"_s);
        QVERIFY(first.listen({}, {}));
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"other"_s);
        SingleInstance second(u"app.zib.test.one"_s, u"other"_s);
        QVERIFY(!second.listen({}, {}));
        QDBusConnection::disconnectFromBus(u"other"_s);
    }

    // A copy started in this one's place (a move, a restart) takes the name while
    // this one waits; this one takes it back only once the name is free again.
    void nameGivenUpForANewCopyAndTakenBack()
    {
        SingleInstance first(u"app.zib.test.hold"_s);
        QVERIFY(first.listen({}, {}));
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"new"_s);
        {
            SingleInstance fresh(u"app.zib.test.hold"_s, u"new"_s);
            QVERIFY(!fresh.listen({}, {}));
        }
        QVERIFY(first.hold(false));
        {
            SingleInstance fresh(u"app.zib.test.hold"_s, u"new"_s);
            QVERIFY(fresh.listen({}, {}));
            QVERIFY(!first.hold(true));
        }
        QVERIFY(first.hold(true));
        QDBusConnection::disconnectFromBus(u"new"_s);
        QVERIFY(handOffFromElsewhere(u"app.zib.test.hold"_s, {}));
    }

    void nobodyToHandOffTo() { QVERIFY(!handOffFromElsewhere(u"app.zib.test.nobody"_s, {u"zib://combos"_s})); }

    void objectPathFromIdentifier() { QCOMPARE(SingleInstance::objectPath(u"app.zib.mac"_s), u"/app/zib/mac"_s); }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
