/*
 * Tests the main RunLoop's timers and posted tasks under the fixture's clock, where advance moves
 * RunLoop::main().now() forward and fires whatever comes due, and tests the DispatchQueue serial
 * and global queues. Timers fire ordered by due moment and then by scheduling order, and tasks
 * posted from other threads run on the main thread in posting order. Later tests check that serial
 * queues sharing worker threads keep their own order and never block one another, that the global
 * queue runs at most two tasks at once, and that an outer loop can ask when work is due and is
 * woken only by other threads.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/SandboxFixture.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

using foundation::RunLoop;
using foundation::Timer;

class RunLoopTest : public testsupport::SandboxTest {};

TEST_F(RunLoopTest, TimersFireInTimeOrderThenSchedulingOrder)
{
    std::vector<std::string> fired;
    // b and c share the 0.5 moment, so scheduling order decides between them; a, scheduled later
    // but due sooner, fires first.
    foundation::performAfterDelay(0.5, [&] { fired.push_back("b@0.5"); });
    foundation::performAfterDelay(0.1, [&] { fired.push_back("a@0.1"); });
    foundation::performAfterDelay(0.5, [&] { fired.push_back("c@0.5"); });
    // 0.09 stops just short of a's moment; the further 0.01 brings the clock to 0.1, and a fires
    // then.
    advance(0.09);
    EXPECT_TRUE(fired.empty());
    advance(0.01);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@0.1"}));
    advance(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@0.1", "b@0.5", "c@0.5"}));
    // Fired one-shot timers leave the loop, so none remain.
    EXPECT_EQ(RunLoop::main().timerCount(), 0u);
}

TEST_F(RunLoopTest, ZeroDelayRunsOnTheNextTurnNotInline)
{
    bool ran = false;
    // Even a zero delay is queued rather than run inside the call.
    foundation::performAfterDelay(0, [&] { ran = true; });
    EXPECT_FALSE(ran);
    runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, RepeatingTimerFiresAtEachMomentUntilInvalidated)
{
    std::vector<double> moments;
    // With interval 1.0 the timer fires at 1.0, 2.0 and 3.0; invalidating itself on the third call
    // stops it, so advance(10) records only three moments.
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
    // Only a weak reference is kept here; the run loop's hold keeps the timer and its captured
    // target alive through three firings, and invalidate releases both.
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
    // cancelled is invalidated before its moment and never fires; once fires a single time over
    // five seconds, so count is 10, not 50.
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
        // Scheduled at moment 1.0 with delay 1, the inner timer is due at 2.0, so advance(1.5)
        // does not fire it even though it passes 1.0.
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
            // isCurrent is true only inside a task of this queue.
            offMain = offMain && !RunLoop::isMainThread() && queue->isCurrent();
            order.push_back(i);
        });
    // An empty sync returns only after every earlier async task of this serial queue, so order is
    // complete when checked.
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(offMain);
    // sync onto the main queue from main runs inline instead of deadlocking
    bool inline_ = false;
    foundation::dispatchSyncMain([&] { inline_ = true; });
    EXPECT_TRUE(inline_);
}

// Queues share their threads: a serial queue still runs one task at a time in
// order, a task that blocks holds up only its own queue (another queue's task
// runs while it waits, even one it waits for), and the global queue runs at
// most two tasks at once.
TEST_F(RunLoopTest, QueuesSharingThreadsKeepTheirOrderAndNeverWaitOnEachOther)
{
    std::vector<std::shared_ptr<foundation::DispatchQueue>> queues;
    for (int q = 0; q < 6; ++q)
        queues.push_back(foundation::DispatchQueue::serial("test.shared." + std::to_string(q)));
    std::vector<std::vector<int>> orders(queues.size());
    // fetch_add answering non-zero means another task of the same queue is still running, which
    // would break its serial order.
    std::vector<std::atomic<int>> inside(queues.size());
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 50; ++i)
        for (std::size_t q = 0; q < queues.size(); ++q)
            queues[q]->async([&, q, i] {
                if (inside[q].fetch_add(1) != 0 || !queues[q]->isCurrent())
                    overlapped = true;
                orders[q].push_back(i);
                inside[q].fetch_sub(1);
            });
    // Each empty sync drains its queue before the checks.
    for (auto& queue : queues)
        queue->sync([] {});
    EXPECT_FALSE(overlapped);
    for (const auto& order : orders) {
        ASSERT_EQ(order.size(), 50u);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }

    // A task of one queue waits for a task of another, posted after it.
    auto first = foundation::DispatchQueue::serial("test.waiter");
    auto second = foundation::DispatchQueue::serial("test.waited-for");
    std::promise<void> released;
    std::atomic<bool> waited{false};
    // This task blocks on a promise kept only by second's task, posted after it; if first held up
    // second, sync would never return.
    first->async([&] {
        released.get_future().wait();
        waited = true;
    });
    second->async([&] { released.set_value(); });
    first->sync([] {});
    EXPECT_TRUE(waited);

    // The global queue: two tasks run at once (each waits for the other to
    // start), never a third.
    auto global = foundation::DispatchQueue::global();
    std::atomic<int> running{0}, most{0}, started{0};
    std::promise<void> bothStarted;
    std::shared_future<void> both = bothStarted.get_future().share();
    // Each task waits for the second task to start, so the first two must run together or never
    // finish; most reaching exactly 2 shows a third never ran alongside them.
    for (int t = 0; t < 6; ++t)
        global->async([&] {
            const int now = running.fetch_add(1) + 1;
            // compare_exchange_weak reloads seen on failure, so the loop ends once most is at
            // least now.
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            if (started.fetch_add(1) == 1)
                bothStarted.set_value();
            both.wait();
            running.fetch_sub(1);
        });
    global->sync([] {});
    global->sync([] {});
    EXPECT_EQ(most.load(), 2);

    // Queues that take turns reuse the threads that wait for work.
    auto threads = [] {
        // Each entry in /proc/self/task is one thread of this process.
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{});
    };
    const auto before = threads();
    // Two hundred short-lived serial queues may add at most four threads, so finished queues'
    // threads are reused rather than one made per queue.
    for (int round = 0; round < 200; ++round)
        foundation::DispatchQueue::serial("test.turns")->sync([] {});
    EXPECT_LE(threads(), before + 4);
}

TEST_F(RunLoopTest, AnOuterLoopLearnsWhenWorkIsDueAndIsWokenByOtherThreadsOnly)
{
    auto& loop = RunLoop::main();
    std::atomic<int> wakes{0};
    loop.setWakeHandler([&] { ++wakes; });
    // With nothing scheduled or posted, the answer is infinity.
    EXPECT_TRUE(std::isinf(loop.secondsUntilNextWork()));

    foundation::performAfterDelay(2, [] {});
    EXPECT_DOUBLE_EQ(loop.secondsUntilNextWork(), 2);
    advance(1.5);
    EXPECT_DOUBLE_EQ(loop.secondsUntilNextWork(), 0.5);
    loop.post([] {});
    // A posted task makes work due at once.
    EXPECT_EQ(loop.secondsUntilNextWork(), 0);
    EXPECT_EQ(wakes.load(), 0) << "the main thread asks before it waits";

    std::thread([] {
        RunLoop::main().post([] {});
        Timer::scheduled(5, false, [](Timer&) {});
    }).join();
    // A post and a timer scheduled from another thread each wake the loop once: two wakes.
    EXPECT_EQ(wakes.load(), 2);
    loop.setWakeHandler(nullptr);
    // After the posted tasks run, the 2-second timer is due at 2.0 and the worker's 5-second timer
    // at 6.5, so 0.5 remains.
    runUntilIdle();
    EXPECT_DOUBLE_EQ(loop.secondsUntilNextWork(), 0.5);
}
