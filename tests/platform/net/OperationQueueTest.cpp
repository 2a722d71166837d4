/*
 * Checks OperationQueue's scheduling through Step, an operation that writes each start, cancel
 * hook and completion block to a log it shares with the fixture. Adding operations only queues
 * them. Starts and completion blocks run on the main run loop, so each test drives the loop with
 * runUntilIdle and then compares the log, which takeLog empties each time. The tests cover the
 * run-one-at-a-time default, a concurrency limit, dependencies within and across queues,
 * cancelling and suspending.
 */
#include "platform/net/OperationQueue.h"

#include "platform/foundation/RunLoop.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using net::Operation;
using net::OperationQueue;
using Log = std::vector<std::string>;

// Writes "start X", "cancelled X", "done X" (its completion block) to a shared
// log and finishes when told to, or at once when it is `quick`.
class Step : public Operation {
public:
    // Holds the log by reference, so every Step must die before the fixture's log_.
    Step(std::string name, Log& log, bool quick = false) : name_(std::move(name)), log_(log), quick_(quick)
    {
        // The block captures this, so the test keeps each Step alive through its shared_ptr until
        // the queue has run the block.
        setCompletionBlock([this] { log_.push_back("done " + name_); });
    }
    // Lets the test call the protected finish() at a moment it chooses.
    void end() { finish(); }

protected:
    // A quick Step finishes inside its own start, which shows that the queue handles an operation
    // that is already finished when start returns.
    void start() override
    {
        EXPECT_TRUE(foundation::RunLoop::isMainThread());
        log_.push_back("start " + name_);
        if (quick_)
            finish();
    }
    // The cancel test expects this hook only for an operation that is already running. Waiting
    // ones are not told.
    void cancelled() override { log_.push_back("cancelled " + name_); }

private:
    std::string name_;
    Log& log_;
    bool quick_;
};

class OperationQueueTest : public testsupport::SandboxTest {
protected:
    std::shared_ptr<Step> step(const std::string& name, bool quick = false)
    {
        return std::make_shared<Step>(name, log_, quick);
    }
    // Returns the log so far and leaves it empty, so each check sees only the entries made since
    // the last one.
    Log takeLog() { return std::exchange(log_, {}); }

    Log log_;
};

TEST_F(OperationQueueTest, OneAtATimeInTheOrderAdded)
{
    // No limit is set, and yet only a starts, so a new queue runs one operation at a time.
    auto queue = OperationQueue::create("serial");
    auto a = step("a"), b = step("b"), c = step("c");
    queue->addOperations({a, b});
    queue->addOperation(c);

    // Adding never starts anything inside the caller.
    EXPECT_EQ(takeLog(), Log{});
    EXPECT_EQ(queue->operationCount(), 3u);

    runUntilIdle();
    EXPECT_EQ(takeLog(), (Log{"start a"}));
    EXPECT_TRUE(a->isExecuting());
    EXPECT_EQ(queue->operationCount(), 3u);   // the waiting ones count too

    // Finishing takes effect at once for isFinished and the count, but the completion block and
    // the next start wait for the loop.
    a->end();
    EXPECT_TRUE(a->isFinished());
    EXPECT_EQ(queue->operationCount(), 2u);
    EXPECT_EQ(takeLog(), Log{});   // the completion block and the next start wait for the loop
    runUntilIdle();
    EXPECT_EQ(takeLog(), (Log{"done a", "start b"}));

    b->end();
    runUntilIdle();
    c->end();
    runUntilIdle();
    EXPECT_EQ(takeLog(), (Log{"done b", "start c", "done c"}));
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(OperationQueueTest, RunsUpToTheConcurrencyLimit)
{
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(2);
    // The limit of two holds c and d back. d is quick, so it finishes within the same loop pass
    // that starts it.
    auto a = step("a"), b = step("b"), c = step("c"), d = step("d", true);
    queue->addOperations({a, b, c, d});

    runUntilIdle();
    EXPECT_EQ(takeLog(), (Log{"start a", "start b"}));

    b->end();
    runUntilIdle();
    EXPECT_EQ(takeLog(), (Log{"done b", "start c"}));

    a->end();
    runUntilIdle();
    // d finishes inside its own start; the queue carries on by itself.
    EXPECT_EQ(takeLog(), (Log{"done a", "start d", "done d"}));
    // Only c is left: a, b and d have finished and left the list.
    EXPECT_EQ(queue->operations(), (std::vector<std::shared_ptr<Operation>>{c}));
}

TEST_F(OperationQueueTest, DependenciesHoldAnOperationBack)
{
    // other is a second queue, so elsewhere's dependency on first crosses queues.
    auto queue = OperationQueue::create();
    auto other = OperationQueue::create();
    // The limit of three is high enough that only the dependencies hold anything back.
    queue->setMaxConcurrentOperationCount(3);
    auto first = step("first"), second = step("second"), third = step("third");
    auto elsewhere = step("elsewhere");
    second->addDependency(first);
    third->addDependency(second);
    elsewhere->addDependency(first);
    {
        // gone is destroyed when this block ends. first still starts, so a dependency that has
        // been destroyed is not waited on.
        auto gone = step("gone");   // a dependency that no longer exists holds nothing back
        first->addDependency(gone);
    }
    // Added in reverse order of their dependencies; the dependencies, not the order of adding,
    // decide what starts.
    queue->addOperations({third, second, first});
    other->addOperation(elsewhere);

    runUntilIdle();
    EXPECT_EQ(takeLog(), (Log{"start first"}));

    first->end();
    runUntilIdle();
    // Finishing first frees both second and elsewhere; second, on this queue, is logged first.
    EXPECT_EQ(takeLog(), (Log{"done first", "start second", "start elsewhere"}));

    second->end();
    runUntilIdle();
    EXPECT_EQ(takeLog(), (Log{"done second", "start third"}));
}

TEST_F(OperationQueueTest, CancelAllStopsWaitingOnesAndTellsRunningOnes)
{
    auto queue = OperationQueue::create();
    auto a = step("a"), b = step("b"), c = step("c");
    queue->addOperations({a, b, c});
    runUntilIdle();
    takeLog();

    // cancelAllOperations calls the running operation's hook straight away, inside the call.
    queue->cancelAllOperations();
    EXPECT_EQ(takeLog(), (Log{"cancelled a"}));
    runUntilIdle();
    // The waiting ones finish without starting; the running one is still at work.
    EXPECT_EQ(takeLog(), (Log{"done b", "done c"}));
    EXPECT_TRUE(b->isFinished() && b->isCancelled());
    // Waiting ones leave the queue once they finish; the running a still counts.
    EXPECT_EQ(queue->operationCount(), 1u);
    EXPECT_TRUE(a->isExecuting());

    a->end();
    runUntilIdle();
    EXPECT_EQ(takeLog(), (Log{"done a"}));
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(OperationQueueTest, SuspendedQueueStartsNothing)
{
    auto queue = OperationQueue::create();
    queue->setSuspended(true);
    queue->addOperation(step("a", true));

    // Even with the loop advanced by 10, the suspended queue starts nothing, and the waiting
    // operation is still counted.
    advance(10);
    EXPECT_EQ(takeLog(), Log{});
    EXPECT_EQ(queue->operationCount(), 1u);

    queue->setSuspended(false);
    runUntilIdle();
    EXPECT_EQ(takeLog(), (Log{"start a", "done a"}));
}

} // namespace
