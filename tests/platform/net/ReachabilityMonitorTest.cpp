/*
 * Checks ReachabilityMonitor, which probes a host or the internet connection on its own queue. On
 * each change of status it calls the reachable or unreachable block on that queue and posts
 * kReachabilityChangedNotification on the main thread, with the monitor as the object.
 * setForcedStatus replaces real probes for every monitor, so the fixture clears it around each
 * test. Recorder captures both paths, and LocalSocket gives the TCP probe a real listening or
 * refusing port. defaultRouteInterface is tested separately on texts in the format of the kernel's
 * route tables.
 */
#include "platform/net/ReachabilityMonitor.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

using net::ReachabilityMonitor;
using Status = ReachabilityMonitor::Status;

class ReachabilityMonitorTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // The forced status is static and shared by every monitor, so a value left by another test
        // would replace real probes here.
        ReachabilityMonitor::setForcedStatus(std::nullopt);
    }
    void TearDown() override
    {
        ReachabilityMonitor::setForcedStatus(std::nullopt);
        SandboxTest::TearDown();
    }
};

// What the blocks and the notification saw, in order.
struct Recorder {
    // One call of a reachability block: which block ran, on which thread, and the status the
    // monitor reported at that moment.
    struct Call {
        bool reachable;
        bool onMonitorQueue;
        bool onMainThread;
        Status status;
    };
    // Guards calls, because the blocks run on the monitor's queue while the test reads them on the
    // main thread.
    std::mutex mutex;
    std::vector<Call> calls;

    struct Post {
        const foundation::Object* object;
        bool onMainThread;
    };
    std::vector<Post> posts;   // main thread only
    // The observation lasts only as long as this token is held.
    std::shared_ptr<foundation::ObserverToken> token;

    void attach(const std::shared_ptr<ReachabilityMonitor>& monitor)
    {
        // Builds one block for each flag, so a single recorder serves both setReachableBlock and
        // setUnreachableBlock.
        auto block = [this](bool reachable) {
            return [this, reachable](std::shared_ptr<ReachabilityMonitor> m) {
                std::lock_guard lock(mutex);
                calls.push_back({reachable, m->queue()->isCurrent(), foundation::RunLoop::isMainThread(),
                                 m->currentStatus()});
            };
        };
        monitor->setReachableBlock(block(true));
        monitor->setUnreachableBlock(block(false));
        token = foundation::NotificationCenter::defaultCenter().observe(
            net::kReachabilityChangedNotification, [this](const foundation::Notification& n) {
                posts.push_back({n.object.get(), foundation::RunLoop::isMainThread()});
            });
    }
    // Returns a copy taken under the lock, so the test can inspect it while blocks may still run.
    std::vector<Call> snapshot()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// A TCP socket on 127.0.0.1 with a port of its own; listening or not.
struct LocalSocket {
    // port stays 0 if any step fails, which is why the tests assert that it is not zero before
    // using it.
    int fd = -1;
    int port = 0;
    explicit LocalSocket(bool listening)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname reads back below.
        address.sin_port = 0;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        // A socket that is bound but not listening makes connections to its port fail, which gives
        // the closed-port case.
        if (listening && listen(fd, 4) != 0)
            return;
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LocalSocket()
    {
        if (fd >= 0)
            close(fd);
    }
};

// A repeated status is not announced, but WWAN to Wi-Fi is, so any change of status counts, not
// only a change of reachability.
TEST_F(ReachabilityMonitorTest, AnnouncesEachForcedChangeOnceAndNothingForRepeats)
{
    struct Step {
        Status forced;
        bool announced;
    };
    // The first probe always counts as a change.
    const std::vector<Step> steps = {
        {Status::NotReachable, true},      {Status::ReachableViaWiFi, true}, {Status::ReachableViaWiFi, false},
        {Status::NotReachable, true},      {Status::NotReachable, false},    {Status::ReachableViaWWAN, true},
        {Status::ReachableViaWiFi, true},
    };

    auto monitor = ReachabilityMonitor::forHost("127.0.0.1", 9);
    Recorder recorder;
    recorder.attach(monitor);

    std::size_t expectedPosts = 0;
    std::vector<Status> announced;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        ReachabilityMonitor::setForcedStatus(steps[i].forced);
        // Only the first step starts the notifier; after that, reprobe triggers each probe.
        if (i == 0)
            monitor->startNotifier();
        else
            monitor->reprobe();
        if (steps[i].announced) {
            ++expectedPosts;
            announced.push_back(steps[i].forced);
            // Waits until the main thread has delivered the post, because posts are made there.
            ASSERT_TRUE(runUntil([&] { return recorder.posts.size() == expectedPosts; }));
        } else {
            // Nothing is on its way, so the queue is not waiting for us.
            monitor->queue()->sync([] {});
            runUntilIdle();
            EXPECT_EQ(recorder.posts.size(), expectedPosts);
        }
        // The live answers follow the last probe.
        EXPECT_EQ(monitor->currentStatus(), steps[i].forced);
        EXPECT_EQ(monitor->isReachable(), steps[i].forced != Status::NotReachable);
        EXPECT_EQ(monitor->isReachableViaWiFi(), steps[i].forced == Status::ReachableViaWiFi);
    }

    auto calls = recorder.snapshot();
    // One block call per announced change and none for repeats, so blocks and posts stay in step.
    ASSERT_EQ(calls.size(), announced.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].reachable, announced[i] != Status::NotReachable);
        EXPECT_EQ(calls[i].status, announced[i]);
        EXPECT_TRUE(calls[i].onMonitorQueue);
        // Blocks run on the monitor's queue and never on the main thread, while posts (checked
        // below) run only on the main thread.
        EXPECT_FALSE(calls[i].onMainThread);
    }
    for (const auto& post : recorder.posts) {
        EXPECT_EQ(post.object, monitor.get());
        EXPECT_TRUE(post.onMainThread);
    }
    // Stops the watching started in the first step.
    monitor->stopNotifier();
}

TEST_F(ReachabilityMonitorTest, EachMonitorAnnouncesItsOwnFirstProbe)
{
    // Both monitors see the same forced status, so only the first-probe rule can make them
    // announce.
    ReachabilityMonitor::setForcedStatus(Status::ReachableViaWWAN);
    auto first = ReachabilityMonitor::forInternetConnection();
    auto second = ReachabilityMonitor::forHost("127.0.0.1", 9);
    std::vector<const foundation::Object*> senders;
    auto token = foundation::NotificationCenter::defaultCenter().observe(
        net::kReachabilityChangedNotification,
        [&](const foundation::Notification& n) { senders.push_back(n.object.get()); });

    first->reprobe();
    // Each monitor treats its own first probe as a change, even though another monitor has already
    // seen the same status.
    ASSERT_TRUE(runUntil([&] { return senders.size() == 1; }));
    second->reprobe();
    ASSERT_TRUE(runUntil([&] { return senders.size() == 2; }));
    // A second probe of first with the same status is not announced; the sync and runUntilIdle
    // make sure no post is still on its way.
    first->reprobe();
    first->queue()->sync([] {});
    runUntilIdle();
    EXPECT_EQ(senders, (std::vector<const foundation::Object*>{first.get(), second.get()}));
}

TEST_F(ReachabilityMonitorTest, ReprobeAllAsksOnlyMonitorsInUseAndReportsWhenAnnounced)
{
    ReachabilityMonitor::setForcedStatus(Status::ReachableViaWiFi);
    auto notifying = ReachabilityMonitor::forHost("127.0.0.1", 9);
    auto probed = ReachabilityMonitor::forInternetConnection();
    // unused is never started or probed, so reprobeAll should leave it out.
    auto unused = ReachabilityMonitor::forInternetConnection();
    std::vector<std::pair<const foundation::Object*, Status>> posts;
    auto token = foundation::NotificationCenter::defaultCenter().observe(
        net::kReachabilityChangedNotification, [&](const foundation::Notification& n) {
            auto* monitor = static_cast<const ReachabilityMonitor*>(n.object.get());
            // Reads the status at the moment the post is delivered, which shows what the monitor
            // reported by then.
            posts.push_back({monitor, monitor->currentStatus()});
        });
    notifying->startNotifier();
    probed->reprobe();
    // Two posts: the notifier's first probe and probed's first reprobe, both first probes and so
    // announced.
    ASSERT_TRUE(runUntil([&] { return posts.size() == 2; }));
    posts.clear();

    ReachabilityMonitor::setForcedStatus(Status::NotReachable);
    bool done = false;
    // Returns how many monitors it asked. The completion runs only after their announcements have
    // been delivered.
    const std::size_t asked = ReachabilityMonitor::reprobeAll([&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    // Every announcement was delivered before the completion ran (monitors
    // other tests left alive may announce too).
    EXPECT_GE(asked, 2u);
    std::map<const foundation::Object*, int> announced;
    for (const auto& [monitor, status] : posts) {
        EXPECT_EQ(status, Status::NotReachable);
        ++announced[monitor];
    }
    EXPECT_EQ(announced[notifying.get()], 1);
    EXPECT_EQ(announced[probed.get()], 1);
    // Reading a map entry that is missing yields 0, so this holds exactly when unused never
    // posted.
    EXPECT_EQ(announced[unused.get()], 0);
    notifying->stopNotifier();
}

TEST_F(ReachabilityMonitorTest, KeepsItselfAliveOnlyWhileNotifying)
{
    ReachabilityMonitor::setForcedStatus(Status::ReachableViaWiFi);
    auto monitor = ReachabilityMonitor::forHost("127.0.0.1", 9);
    std::weak_ptr<ReachabilityMonitor> weak = monitor;
    int posts = 0;
    auto token = foundation::NotificationCenter::defaultCenter().observe(
        net::kReachabilityChangedNotification, [&](const foundation::Notification&) { ++posts; });

    // startNotifier may fail to watch; isNotifying must then agree with what it returned.
    const bool watching = monitor->startNotifier();
    EXPECT_EQ(monitor->isNotifying(), watching);
    // The test drops its only reference, yet the first probe's post still arrives, so something
    // else keeps the monitor alive while it probes.
    monitor.reset();
    ASSERT_TRUE(runUntil([&] { return posts == 1; }));

    if (watching) {
        // Only the monitor's hold on itself is left.
        runUntilIdle();
        // held keeps the monitor alive until this block ends, even after stopNotifier lets go of
        // its hold on itself.
        auto held = weak.lock();
        ASSERT_TRUE(held);
        held->stopNotifier();
        EXPECT_FALSE(held->isNotifying());
    }
    // Once the first probe's task let go, nothing holds it: it ends, and its
    // watcher thread with it.
    EXPECT_TRUE(runUntil([&] { return weak.expired(); }));
}

TEST_F(ReachabilityMonitorTest, HostProbeConnectsOverTcp)
{
    struct Case {
        const char* name;
        bool listening;
        Status expected;
    };
    // Loopback is no mobile broadband, and no network manager answers here:
    // a working connection counts as unmetered ("Wi-Fi").
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zelvo-system-bus", 1);
    const Case cases[] = {
        {"listening port", true, Status::ReachableViaWiFi},
        {"closed port", false, Status::NotReachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new socket for each case, so the two cases use different ports.
        LocalSocket local(c.listening);
        ASSERT_NE(local.port, 0);
        auto monitor = ReachabilityMonitor::forHost("127.0.0.1", local.port);
        // Limits how long a probe of the closed port may wait.
        monitor->setConnectTimeout(2.0);
        Recorder recorder;
        recorder.attach(monitor);

        monitor->reprobe();
        // One post means the probe has finished and reported its single change.
        ASSERT_TRUE(runUntil([&] { return recorder.posts.size() == 1; }));
        EXPECT_EQ(monitor->currentStatus(), c.expected);
        auto calls = recorder.snapshot();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].reachable, c.expected != Status::NotReachable);
        // A monitor that never probed answers from a probe of its own.
        EXPECT_EQ(ReachabilityMonitor::forHost("127.0.0.1", local.port)->currentStatus(), c.expected);
    }
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(DefaultRouteInterface, ReadsTheRouteTables)
{
    const std::string ipv4Header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // The first row has an all-zero destination and mask on eth0, which is the shape of a default
    // route; the second row does not.
    const std::string ipv4Default = ipv4Header
        + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
          "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    // Two default routes; eth1's metric of 100 is lower than wlan0's 600, so eth1 is expected.
    const std::string ipv4TwoDefaults = ipv4Header
        + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
          "eth1\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    // The same row as ipv4Default's first except for the Flags column, and it gives no interface,
    // so the flags decide whether the route is used.
    const std::string ipv4DefaultDown = ipv4Header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string ipv4NoDefault = ipv4Header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    // Only the second row, on wlp2s0, has an all-zero destination and prefix length; the first, on
    // eth0, does not.
    const std::string ipv6Default =
        "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fd000000000000000000000000000001 00000400 00000002 00000000 00000003   wlp2s0\n";
    // The kernel's catch-all "unreachable" route sits on lo and rejects.
    const std::string ipv6RejectOnly =
        "00000000000000000000000000000001 80 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000000 00000002 00000000 80200001       lo\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";

    struct Case {
        const char* name;
        std::string ipv4;
        std::string ipv6;
        std::optional<std::string> expected;
    };
    // An IPv4 default wins over an IPv6 one, and IPv6 is used only when IPv4 has none. Empty texts
    // give no interface rather than an error.
    const Case cases[] = {
        {"ipv4 default", ipv4Default, ipv6RejectOnly, "eth0"},
        {"lowest metric wins", ipv4TwoDefaults, "", "eth1"},
        {"ipv4 before ipv6", ipv4Default, ipv6Default, "eth0"},
        {"ipv6 only", ipv4NoDefault, ipv6Default, "wlp2s0"},
        {"route down", ipv4DefaultDown, ipv6RejectOnly, std::nullopt},
        {"no default", ipv4NoDefault, ipv6RejectOnly, std::nullopt},
        {"unreadable tables", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(net::defaultRouteInterface(c.ipv4, c.ipv6), c.expected);
    }
}

} // namespace
