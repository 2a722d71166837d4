/*
 * Checks that NotificationCenterMainThread delivers a post to observers on the main thread, and
 * that the posting call returns only after that delivery. From a background thread it waits for
 * the main loop. From the main thread the observer has already run by the time the call returns.
 */
#include "app/NotificationCenterMainThread.h"
#include "app/ZVNotifications.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/SandboxFixture.h"

#include <atomic>
#include <thread>

class NotificationCenterMainThreadTest : public testsupport::SandboxTest {};

TEST_F(NotificationCenterMainThreadTest, BackgroundPostReturnsOnlyAfterMainDelivered)
{
    std::atomic<int> delivered{0};
    std::atomic<bool> onMain{false};
    // -1 marks that the poster has not returned yet, since any count it stores is zero or more.
    std::atomic<int> seenByPosterOnReturn{-1};
    auto observer = foundation::NotificationCenter::defaultCenter().observe(
        kApplicationDidReportProgress, [&](const foundation::Notification& n) {
            onMain = foundation::RunLoop::isMainThread();
            EXPECT_EQ(n.userInfo.at("recievedLength").intValue(), 10);
            ++delivered;
        });
    std::thread poster([&] {
        NotificationCenterMainThread::postNotificationOnMainThreadName(kApplicationDidReportProgress, nullptr,
                                                                       {{"recievedLength", 10}});
        seenByPosterOnReturn = delivered.load();
    });
    // The poster blocks until main has delivered, so the main loop must be turned here or the
    // poster never returns.
    EXPECT_TRUE(runUntil([&] { return seenByPosterOnReturn.load() >= 0; }));
    poster.join();
    EXPECT_EQ(seenByPosterOnReturn.load(), 1);
    EXPECT_TRUE(onMain);

    NotificationCenterMainThread::postNotificationOnMainThreadName(kApplicationDidReportProgress, nullptr,
                                                                   {{"recievedLength", 10}});
    EXPECT_EQ(delivered.load(), 2);   // from main: delivered before the call returned
}
