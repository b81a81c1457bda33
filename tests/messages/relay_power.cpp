// The power assertion the relay holds while it runs: logind's idle inhibitor,
// played here by a stand-in logind on the test's session bus.

#include "platform/PowerAssertion.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QTest>

#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogind() override
    {
        if (readEnd >= 0)
            ::close(readEnd);
    }

    // Whether every copy of the inhibitor's descriptor has been closed.
    bool released() const
    {
        pollfd p{readEnd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }

    QStringList arguments;
    int readEnd = -1;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        arguments = {what, who, why, mode};
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        readEnd = fds[0];
        QDBusUnixFileDescriptor inhibitor(fds[1]); // holds its own copy
        ::close(fds[1]);
        return inhibitor;
    }
};

class TestRelayPower : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeLogind> m_logind;
    const QString m_serviceConnection = u"fake-logind"_s;

    bool serve()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_serviceConnection);
        return bus.isConnected() &&
               bus.registerObject(u"/org/freedesktop/login1"_s, m_logind.get(), QDBusConnection::ExportAllSlots) &&
               bus.registerService(u"org.freedesktop.login1"_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus; run inside dbus-run-session");
    }
    void init() { m_logind = std::make_unique<FakeLogind>(); }
    void cleanup()
    {
        if (QDBusConnection bus(m_serviceConnection); bus.isConnected()) {
            bus.unregisterService(u"org.freedesktop.login1"_s);
            bus.unregisterObject(u"/org/freedesktop/login1"_s);
            QDBusConnection::disconnectFromBus(m_serviceConnection);
        }
        m_logind.reset();
    }

    void holdsUntilReleased()
    {
        QVERIFY(serve());
        LogindPowerAssertion assertion(QDBusConnection::sessionBus().name());
        auto hold = assertion.begin(u"Zib is sending texts from this Mac"_s);
        QTRY_COMPARE(m_logind->arguments,
                     (QStringList{u"idle"_s, u"Zib"_s, u"Zib is sending texts from this Mac"_s, u"block"_s}));
        QTest::qWait(20); // the answer reaches the hold, which keeps the descriptor
        QVERIFY(!m_logind->released());
        hold.reset();
        QTRY_VERIFY(m_logind->released());
    }

    void releasedBeforeLogindAnswers()
    {
        QVERIFY(serve());
        LogindPowerAssertion assertion(QDBusConnection::sessionBus().name());
        assertion.begin(u"why"_s).reset();
        QTRY_VERIFY(m_logind->readEnd >= 0);
        QTRY_VERIFY(m_logind->released());
    }

    void nothingWithoutLogindOrBus()
    {
        LogindPowerAssertion noLogind(QDBusConnection::sessionBus().name());
        auto hold = noLogind.begin(u"why"_s);
        QVERIFY(hold);
        LogindPowerAssertion noBus(u"no-such-connection"_s);
        QVERIFY(noBus.begin(u"why"_s));
        QTest::qWait(5);
        QVERIFY(m_logind->arguments.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRelayPower)
#include "relay_power.moc"
