#include "app/services/OXReachability.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using net::ReachabilityMonitor;
using Status = ReachabilityMonitor::Status;

class OXReachabilityTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        ReachabilityMonitor::setForcedStatus(Status::NotReachable);
    }
    void TearDown() override
    {
        ReachabilityMonitor::setForcedStatus(std::nullopt);
        SandboxTest::TearDown();
    }
};

TEST_F(OXReachabilityTest, KeepsTheReportingMonitorAndSeesEachChangeOnce)
{
    std::weak_ptr<ReachabilityMonitor> weakMonitor;
    {
        OXReachability service("127.0.0.1");
        struct Seen {
            const foundation::Object* sender;
            const foundation::Object* stored;   // what the service held when the post arrived
        };
        std::vector<Seen> seen;
        auto token = foundation::NotificationCenter::defaultCenter().observe(
            net::kReachabilityChangedNotification, [&](const foundation::Notification& n) {
                seen.push_back({n.object.get(), service.reachability().get()});
            });

        service.start();
        // The store happens on the main loop, which has not turned yet.
        EXPECT_EQ(service.reachability(), nullptr);

        ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }));
        auto monitor = service.reachability();
        ASSERT_NE(monitor, nullptr);
        EXPECT_EQ(seen[0].sender, monitor.get());
        EXPECT_EQ(seen[0].stored, monitor.get());   // the unreachable report stored it first
        EXPECT_FALSE(monitor->isReachable());
        EXPECT_EQ(monitor->host(), "127.0.0.1");

        ReachabilityMonitor::setForcedStatus(Status::ReachableViaWiFi);
        monitor->reprobe();
        ASSERT_TRUE(runUntil([&] { return seen.size() == 2; }));
        EXPECT_TRUE(service.reachability()->isReachableViaWiFi());

        // The same status again: no report.
        monitor->reprobe();
        monitor->queue()->sync([] {});
        runUntilIdle();
        EXPECT_EQ(seen.size(), 2u);
        EXPECT_EQ(service.reachability(), monitor);

        weakMonitor = monitor;
    }
    // Gone with the service: it stopped the notifier and let go of the monitor.
    EXPECT_TRUE(runUntil([&] { return weakMonitor.expired(); }));
}

TEST_F(OXReachabilityTest, SharedIsOneInstanceWhoseHostIsFixedByFirstUse)
{
    // Heeded only when no earlier case of this run made the instance.
    OXReachability::setProbeHost("127.0.0.1");
    auto& shared = OXReachability::shared();
    EXPECT_EQ(&shared, &OXReachability::shared());
    const std::string host = shared.host();
    OXReachability::setProbeHost(host + ".changed");
    EXPECT_EQ(OXReachability::shared().host(), host);

    ASSERT_TRUE(runUntil([&] { return shared.reachability() != nullptr; }));
    EXPECT_EQ(shared.reachability()->host(), host);
    // Quiet for the rest of the run: later cases force other statuses.
    shared.reachability()->stopNotifier();
}

} // namespace
