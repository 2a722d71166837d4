/*
 * Checks OXReachability, which holds a ReachabilityMonitor for a host and learns of it through
 * reachability-changed notifications, with the status forced by the fixture. The monitor is stored
 * only once a report reaches the main loop. Each change of status posts once and a repeat posts
 * nothing. The monitor is let go with the service. The shared instance takes its host from the
 * probe target set before first use, and probeTargetForEndpoint turns an API endpoint into such a
 * target.
 */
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
        // Each test starts from a forced unreachable status, and TearDown lifts the forcing so it
        // does not outlast the fixture.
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
                // Records what the service held when this observer ran, to show the monitor was
                // stored before the report reached it.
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
        // The empty sync waits for the probe on the monitor's queue to finish, and runUntilIdle
        // then drains anything it posted. A missing report is thus checked only after it could
        // have arrived.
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
    // Clearing the shared instance first lets setProbeTarget take effect on the next call to
    // shared.
    OXReachability::resetSharedForTesting();
    OXReachability::setProbeTarget({"127.0.0.1", 8123});
    auto& shared = OXReachability::shared();
    EXPECT_EQ(&shared, &OXReachability::shared());
    EXPECT_EQ(shared.host(), "127.0.0.1");
    // A target set after first use leaves the existing instance's host unchanged.
    OXReachability::setProbeTarget({"127.0.0.2", 8124});
    EXPECT_EQ(OXReachability::shared().host(), "127.0.0.1");

    ASSERT_TRUE(runUntil([&] { return shared.reachability() != nullptr; }));
    EXPECT_EQ(shared.reachability()->host(), "127.0.0.1");
    EXPECT_EQ(shared.reachability()->port(), 8123);
    // Cleared again so later tests build their own shared instance.
    OXReachability::resetSharedForTesting();
}

// The probe goes to the platform the app talks to, on its port, and nowhere
// else: what cannot be read as an endpoint gives no target.
TEST(OXReachabilityTarget, IsTheEndpointsHostAndPort)
{
    using Target = OXReachability::ProbeTarget;
    // Without a port, https gives 443 and http gives 80. Path, query and user info are dropped,
    // and the brackets come off an IPv6 host. An empty host, a non-numeric or out-of-range port,
    // an unclosed bracket, another scheme or a missing scheme all give no target.
    const struct {
        const char* endpoint;
        std::optional<Target> want;
    } cases[] = {
        {"http://127.0.0.1:8642", Target{"127.0.0.1", 8642}},
        {"http://127.0.0.1:8642/m/zv/", Target{"127.0.0.1", 8642}},
        {"https://api.zelvo.example", Target{"api.zelvo.example", 443}},
        {"http://api.zelvo.example/", Target{"api.zelvo.example", 80}},
        {"http://[::1]:9000/", Target{"::1", 9000}},
        {"https://user@localhost:8443?x", Target{"localhost", 8443}},
        {"http://", std::nullopt},
        {"http://:80", std::nullopt},
        {"http://host:port", std::nullopt},
        {"http://host:70000", std::nullopt},
        {"http://[::1", std::nullopt},
        {"ftp://host", std::nullopt},
        {"127.0.0.1:8642", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OXReachability::probeTargetForEndpoint(c.endpoint), c.want) << c.endpoint;
}

} // namespace
