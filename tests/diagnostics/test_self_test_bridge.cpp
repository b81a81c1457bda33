// The self-test's bridge step in a real web view: the test page's four
// messages arrive and readiness comes back on the page; a page of another
// site gets nothing through after the full wait.

#include "diagnostics/SelfTest.h"
#include "support/PlatformFakes.h"
#include "support/WebEngineSetup.h"

#include "base/Clock.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"
#include "support/Await.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using SelfTest::Result;
using SelfTest::Step;

namespace {

QCoro::Task<void> into(QCoro::Task<Step> task, std::optional<Step> *out)
{
    *out = co_await std::move(task);
}

} // namespace

class TestSelfTestBridge : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    MemoryDefaults m_defaults;
    RecordingWorkspace m_workspace;

private Q_SLOTS:
    void initTestCase()
    {
        // The web profile's folder is fixed at its first use: keep it out of the user's.
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        Defaults::setStandard(&m_defaults); // the built-in site
        Workspace::setStandard(&m_workspace);
    }

    void cleanupTestCase()
    {
        Workspace::setStandard(nullptr);
        Defaults::setStandard(nullptr);
    }

    void messagesInAndReadinessBack()
    {
        const Step step = await(SelfTest::bridge());
        QCOMPARE(step.line(), u"PASS answer each bridge message: 4 messages in (1 unknown one dropped), readiness "
                              u"back on the page"_s);
    }

    void anotherSiteGetsNothingThrough()
    {
        VirtualClock clock;
        clock.setAutoAdvance(false);
        Clock::setStandard(&clock);
        const QUrl elsewhere(u"https://elsewhere.example/"_s);
        std::optional<Step> step;
        QCoro::Task<void> running = into(SelfTest::bridge(elsewhere), &step);

        // The page was turned away before any time passed, so nothing is on its way.
        QVERIFY(spinUntil([&] { return !m_workspace.opened.empty(); }));
        QCOMPARE(m_workspace.opened.front(), elsewhere);
        QVERIFY(spinUntil([&] {
            clock.advance(100ms);
            return step.has_value();
        }));
        Clock::setStandard(nullptr);

        QCOMPARE(step->line(), u"FAIL answer each bridge message: the app got 0 of 4 messages ()"_s);
        // The whole wait: a hundred tenths of a second.
        QCOMPARE(clock.sleeps(), std::vector<std::chrono::milliseconds>(100, 100ms));
    }
};

int main(int argc, char **argv)
{
    prepareWebEngine();
    QApplication app(argc, argv);
    TestSelfTestBridge test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_self_test_bridge.moc"
