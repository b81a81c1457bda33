#include "base/Clock.h"
#include "support/Await.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

class TestClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void autoAdvanceMovesTime();
    void manualAdvanceFinishesInDeadlineOrder();
    void wakeupCutsShort();
    void limitsPassOnlyWhenAdvanced_data();
    void limitsPassOnlyWhenAdvanced();
    void destroyedClockEndsItsWaits_data();
    void destroyedClockEndsItsWaits();
    void systemSleepWokenEarly();
    void systemLimitGoesWithItsContext();
};

namespace {
QCoro::Task<QList<bool>> sleepTwice(Clock &clock, Wakeup *w)
{
    QList<bool> out;
    out << co_await clock.sleep(2s, w);
    out << co_await clock.sleep(5s, w);
    co_return out;
}
} // namespace

void TestClock::autoAdvanceMovesTime()
{
    VirtualClock clock;
    const QDateTime start = clock.now();
    QCOMPARE(await(sleepTwice(clock, nullptr)), (QList<bool>{true, true}));
    QCOMPARE(start.msecsTo(clock.now()), 7000);
    QCOMPARE(clock.sleeps(), (std::vector<std::chrono::milliseconds>{2s, 5s}));
}

void TestClock::manualAdvanceFinishesInDeadlineOrder()
{
    VirtualClock clock;
    clock.setAutoAdvance(false);
    const QDateTime start = clock.now();
    QList<int> order;
    auto waiter = [&](std::chrono::milliseconds d, int tag) -> QCoro::Task<void> {
        co_await clock.sleep(d);
        order << tag;
    };
    auto a = waiter(3s, 3);
    auto b = waiter(1s, 1);
    QCOMPARE(clock.pendingSleeps(), 2);
    clock.advance(2s);
    QCOMPARE(order, QList<int>{1});
    clock.advance(2s);
    QCOMPARE(order, (QList<int>{1, 3}));
    QCOMPARE(start.msecsTo(clock.now()), 4000);
}

void TestClock::wakeupCutsShort()
{
    VirtualClock clock;
    clock.setAutoAdvance(false);
    Wakeup wakeup;
    std::optional<bool> result;
    auto sleeper = [&]() -> QCoro::Task<void> { result = co_await clock.sleep(60s, &wakeup); };
    auto task = sleeper();
    QVERIFY(!result);
    wakeup.wake();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(result, std::optional(false));
    // Once woken, later waits end at once until reset.
    QCOMPARE(await(clock.sleep(60s, &wakeup)), false);
}

void TestClock::limitsPassOnlyWhenAdvanced_data()
{
    QTest::addColumn<bool>("autoAdvance");
    QTest::newRow("advanced by hand") << false;
    QTest::newRow("auto-advance") << true;
}

// A deadline on a call must not pass just because waits elsewhere ran ahead,
// nor show among the pauses a test counts.
void TestClock::limitsPassOnlyWhenAdvanced()
{
    QFETCH(bool, autoAdvance);
    VirtualClock clock;
    clock.setAutoAdvance(autoAdvance);
    int passed = 0;
    QObject work;
    auto gone = std::make_unique<QObject>(); // work that ended before its limit
    clock.limit(20s, &work, [&] { ++passed; });
    clock.limit(20s, gone.get(), [&] { passed += 100; });
    gone.reset();
    QTest::qWait(2);
    QCOMPARE(passed, 0);
    QVERIFY(clock.sleeps().empty());
    QCOMPARE(clock.pendingSleeps(), 0);
    clock.advance(19s);
    QCOMPARE(passed, 0);
    clock.advance(1s);
    QCOMPARE(passed, 1);
    clock.advance(1h);
    QCOMPARE(passed, 1);
}

void TestClock::destroyedClockEndsItsWaits_data()
{
    QTest::addColumn<bool>("autoAdvance");
    QTest::newRow("advanced by hand") << false;
    QTest::newRow("auto-advance, before its turn") << true;
}

// A task suspended in a wait of a clock that goes away runs on and ends, so
// its frame and what it holds are freed.
void TestClock::destroyedClockEndsItsWaits()
{
    QFETCH(bool, autoAdvance);
    auto clock = std::make_unique<VirtualClock>();
    clock->setAutoAdvance(autoAdvance);
    std::optional<bool> result;
    auto sleeper = [&]() -> QCoro::Task<void> { result = co_await clock->sleep(60s); };
    auto task = sleeper();
    QVERIFY(!result);
    clock.reset();
    QCOMPARE(result, std::optional(false));
}

void TestClock::systemSleepWokenEarly()
{
    SystemClock clock;
    Wakeup wakeup;
    QTimer::singleShot(0, &wakeup, &Wakeup::wake);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(await(clock.sleep(10min, &wakeup)), false);
    QVERIFY(timer.elapsed() < 5000);
}

QTEST_GUILESS_MAIN(TestClock)
// The real timer behind a limit belongs to the work it limits: work that
// ends first takes its limit with it.
void TestClock::systemLimitGoesWithItsContext()
{
    SystemClock clock;
    int passed = 0;
    QObject work;
    auto gone = std::make_unique<QObject>();
    clock.limit(1ms, &work, [&] { ++passed; });
    clock.limit(1ms, gone.get(), [&] { passed += 100; });
    gone.reset();
    QTRY_COMPARE(passed, 1);
    QTest::qWait(3);
    QCOMPARE(passed, 1);
    QVERIFY(work.findChildren<QTimer *>().isEmpty());
}

#include "test_clock.moc"
