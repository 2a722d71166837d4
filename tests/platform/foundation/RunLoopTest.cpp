#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/SandboxFixture.h"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using foundation::RunLoop;
using foundation::Timer;

class RunLoopTest : public testsupport::SandboxTest {};

TEST_F(RunLoopTest, TimersFireInTimeOrderThenSchedulingOrder)
{
    std::vector<std::string> fired;
    foundation::performAfterDelay(0.5, [&] { fired.push_back("b@0.5"); });
    foundation::performAfterDelay(0.1, [&] { fired.push_back("a@0.1"); });
    foundation::performAfterDelay(0.5, [&] { fired.push_back("c@0.5"); });
    advance(0.09);
    EXPECT_TRUE(fired.empty());
    advance(0.01);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@0.1"}));
    advance(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@0.1", "b@0.5", "c@0.5"}));
    EXPECT_EQ(RunLoop::main().timerCount(), 0u);
}

TEST_F(RunLoopTest, ZeroDelayRunsOnTheNextTurnNotInline)
{
    bool ran = false;
    foundation::performAfterDelay(0, [&] { ran = true; });
    EXPECT_FALSE(ran);
    runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, RepeatingTimerFiresAtEachMomentUntilInvalidated)
{
    std::vector<double> moments;
    auto timer = Timer::scheduled(1.0, true, [&](Timer& t) {
        moments.push_back(RunLoop::main().now());
        if (moments.size() == 3)
            t.invalidate();
    });
    advance(10);
    EXPECT_EQ(moments, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, TimerKeepsItsCapturesAliveUntilInvalidated)
{
    auto target = std::make_shared<int>(7);
    std::weak_ptr<int> watch = target;
    std::weak_ptr<Timer> weakTimer = Timer::scheduled(1.0, true, [target](Timer&) {});
    target.reset();   // only the scheduled timer holds it now
    advance(3);
    ASSERT_FALSE(watch.expired());
    ASSERT_FALSE(weakTimer.expired());
    weakTimer.lock()->invalidate();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(RunLoop::main().timerCount(), 0u);
}

TEST_F(RunLoopTest, InvalidatedTimerNeverFiresAndOneShotInvalidatesItself)
{
    int count = 0;
    auto cancelled = Timer::scheduled(1.0, false, [&](Timer&) { ++count; });
    auto once = Timer::scheduled(1.0, false, [&](Timer&) { count += 10; });
    cancelled->invalidate();
    advance(5);
    EXPECT_EQ(count, 10);
    EXPECT_FALSE(once->isValid());
}

TEST_F(RunLoopTest, TasksPostedFromOtherThreadsRunOnMainInOrder)
{
    std::vector<int> order;
    std::atomic<bool> sawMain{true};
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            RunLoop::main().post([&, i] {
                sawMain = sawMain && RunLoop::isMainThread();
                order.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(runUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(sawMain);
}

TEST_F(RunLoopTest, TimerScheduledFromInsideACallbackWaitsForItsOwnMoment)
{
    std::vector<double> moments;
    foundation::performAfterDelay(1, [&] {
        moments.push_back(RunLoop::main().now());
        foundation::performAfterDelay(1, [&] { moments.push_back(RunLoop::main().now()); });
    });
    advance(1.5);
    EXPECT_EQ(moments, (std::vector<double>{1.0}));
    advance(0.5);
    EXPECT_EQ(moments, (std::vector<double>{1.0, 2.0}));
}

TEST_F(RunLoopTest, SerialQueueRunsInOrderOffMainAndSyncWaits)
{
    auto queue = foundation::DispatchQueue::serial("test.serial");
    std::vector<int> order;
    bool offMain = true;
    for (int i = 0; i < 4; ++i)
        queue->async([&, i] {
            offMain = offMain && !RunLoop::isMainThread() && queue->isCurrent();
            order.push_back(i);
        });
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(offMain);
    // sync onto the main queue from main runs inline instead of deadlocking
    bool inline_ = false;
    foundation::dispatchSyncMain([&] { inline_ = true; });
    EXPECT_TRUE(inline_);
}

TEST_F(RunLoopTest, AnOuterLoopLearnsWhenWorkIsDueAndIsWokenByOtherThreadsOnly)
{
    auto& loop = RunLoop::main();
    std::atomic<int> wakes{0};
    loop.setWakeHandler([&] { ++wakes; });
    EXPECT_TRUE(std::isinf(loop.secondsUntilNextWork()));

    foundation::performAfterDelay(2, [] {});
    EXPECT_DOUBLE_EQ(loop.secondsUntilNextWork(), 2);
    advance(1.5);
    EXPECT_DOUBLE_EQ(loop.secondsUntilNextWork(), 0.5);
    loop.post([] {});
    EXPECT_EQ(loop.secondsUntilNextWork(), 0);
    EXPECT_EQ(wakes.load(), 0) << "the main thread asks before it waits";

    std::thread([] {
        RunLoop::main().post([] {});
        Timer::scheduled(5, false, [](Timer&) {});
    }).join();
    EXPECT_EQ(wakes.load(), 2);
    loop.setWakeHandler(nullptr);
    runUntilIdle();
    EXPECT_DOUBLE_EQ(loop.secondsUntilNextWork(), 0.5);
}
