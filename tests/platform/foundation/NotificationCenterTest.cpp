/*
 * Exercises the process-wide NotificationCenter: synchronous delivery in registration order,
 * filtering by name and sender, snapshots taken for re-entrant posts, skipping of observers whose
 * token or owner is gone, and posting onto the main thread from another thread. Observers added
 * with observe receive posts only while the returned token is held; those added with addObserver
 * stop once their owner shared_ptr is released. Cross-thread delivery depends on the fixture's
 * runUntil turning the main run loop.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/SandboxFixture.h"

#include <atomic>
#include <thread>

using foundation::Notification;
using foundation::NotificationCenter;

class NotificationCenterTest : public testsupport::SandboxTest {
protected:
    // Every test registers on this one shared center, so its observers last only while the tokens
    // held in that test's locals are alive.
    NotificationCenter& center = NotificationCenter::defaultCenter();
};

TEST_F(NotificationCenterTest, DeliversSynchronouslyInRegistrationOrderToMatchingObservers)
{
    std::vector<std::string> got;
    // The tokens sit in named locals even when unused, because dropping a token stops delivery to
    // its observer.
    auto a = center.observe("N", [&](const Notification&) { got.push_back("a"); });
    auto other = center.observe("Other", [&](const Notification&) { got.push_back("other"); });
    auto b = center.observe("N", [&](const Notification& n) {
        got.push_back("b:" + n.userInfo.at("k").stringValue());
    });
    center.post("N", nullptr, {{"k", "v"}});
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b:v"}));
}

TEST_F(NotificationCenterTest, SenderFilterAndAnyName)
{
    auto sender = std::make_shared<foundation::Object>();
    auto stranger = std::make_shared<foundation::Object>();
    int fromSender = 0, everything = 0;
    // The sender filter takes a raw pointer, so only the post from sender passes it: fromSender
    // ends at 1.
    auto t1 = center.observe("N", [&](const Notification&) { ++fromSender; }, sender.get());
    // An empty name matches every notification, so all three posts reach this observer, whatever
    // their name or sender: everything ends at 3.
    auto t2 = center.observe("", [&](const Notification&) { ++everything; });
    center.post("N", sender);
    center.post("N", stranger);
    center.post("M");
    EXPECT_EQ(fromSender, 1);
    EXPECT_EQ(everything, 3);
}

TEST_F(NotificationCenterTest, SnapshotAndReentrantPosts)
{
    std::vector<std::string> got;
    std::shared_ptr<foundation::ObserverToken> late;
    auto first = center.observe("N", [&](const Notification&) {
        got.push_back("first");
        // Registered during delivery: not part of this post's snapshot.
        if (!late)
            late = center.observe("N", [&](const Notification&) { got.push_back("late"); });
        center.post("Inner");
    });
    auto inner = center.observe("Inner", [&](const Notification&) { got.push_back("inner"); });
    // First post: the snapshot holds only first, which registers late and posts Inner, delivered
    // at once, giving first, inner. Second post: the snapshot holds first and late, and first
    // posts Inner before late is called, giving first, inner, late.
    center.post("N");
    EXPECT_EQ(got, (std::vector<std::string>{"first", "inner"}));
    got.clear();
    center.post("N");
    EXPECT_EQ(got, (std::vector<std::string>{"first", "inner", "late"}));
}

TEST_F(NotificationCenterTest, DeadObserversAreSkippedAndDropped)
{
    int calls = 0;
    auto owner = std::make_shared<int>(1);
    // The observer does not keep owner alive; after both resets the post calls neither and also
    // drops both entries, so the count falls from 2 to 0.
    center.addObserver(owner, "N", [&](const Notification&) { ++calls; });
    auto token = center.observe("N", [&](const Notification&) { ++calls; });
    EXPECT_EQ(center.observerCount("N"), 2u);
    owner.reset();
    token.reset();
    center.post("N");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(center.observerCount("N"), 0u);
}

TEST_F(NotificationCenterTest, ObserverRemovedByAnEarlierObserverIsNotCalled)
{
    auto owner = std::make_shared<int>(1);
    int secondCalls = 0;
    // Removal during a post reaches the post already under way, unlike an observer added during
    // delivery, which waits for the next post.
    auto first = center.observe("N", [&](const Notification&) { center.removeObserver(owner.get()); });
    center.addObserver(owner, "N", [&](const Notification&) { ++secondCalls; });
    center.post("N");
    EXPECT_EQ(secondCalls, 0);
}

TEST_F(NotificationCenterTest, PostOnMainFromMainIsImmediate)
{
    bool delivered = false;
    auto t = center.observe("N", [&](const Notification&) { delivered = true; });
    // From the main thread the notification is delivered before the call returns, with no turn of
    // the run loop.
    center.postOnMainThreadAndWait(Notification{"N", nullptr, {}});
    EXPECT_TRUE(delivered);
}

TEST_F(NotificationCenterTest, PostOnMainFromAnotherThreadWaitsForDeliveryOnMain)
{
    std::atomic<bool> deliveredOnMain{false};
    std::atomic<bool> posterReturned{false};
    std::atomic<bool> deliveredBeforeReturn{false};
    auto t = center.observe("N", [&](const Notification&) {
        deliveredOnMain = foundation::RunLoop::isMainThread();
    });
    std::thread poster([&] {
        center.postOnMainThreadAndWait(Notification{"N", nullptr, {}});
        deliveredBeforeReturn = deliveredOnMain.load();
        posterReturned = true;
    });
    // The poster blocks until the main loop, turned here by runUntil, delivers;
    // deliveredBeforeReturn shows the wait covers delivery itself, not just queuing.
    EXPECT_TRUE(runUntil([&] { return posterReturned.load(); }));
    poster.join();
    EXPECT_TRUE(deliveredOnMain);
    EXPECT_TRUE(deliveredBeforeReturn);
}
