#pragma once

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/net/RouteTable.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace net {

class NetlinkWatcher;

// Posted on the main thread, with the monitor as object, after every change
// of a notifying monitor's status.
inline constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";

// Watches whether the network, or one host on it, can be reached.
//
// A host monitor probes by looking the name up (getaddrinfo) and opening a
// TCP connection to the port, giving up after the connect time-out. An
// internet monitor answers reachable when a default route exists (IPv4 or
// IPv6, read from /proc/net/route and /proc/net/ipv6_route). Reachable
// counts as "via Wi-Fi" unless the connection is metered (MeteredNetwork.h:
// NetworkManager's verdict, else mobile broadband is and the rest is not).
//
// Probes run on the monitor's own serial queue. After `startNotifier` the
// monitor probes once and then again whenever the kernel reports a link,
// address or route change (rtnetlink); bursts of such reports are folded
// into one probe. Every change of status - the first probe counts as one - is
// announced exactly once: first the matching block runs on the serial queue,
// then kReachabilityChangedNotification is handed to the main queue, which
// posts it on the main thread in the order of the probes (the serial queue
// does not wait for the delivery). A probe that finds the status it last
// announced announces nothing.
//
// Demo and test override: `setForcedStatus` replaces real probing for every
// monitor in the process. The first time the override is consulted it is
// taken from the environment variable ZELVO_REACHABILITY:
//   "offline" -> NotReachable, "wifi" -> ReachableViaWiFi,
//   "wired"   -> ReachableViaWWAN; unset or anything else -> real probing.
class ReachabilityMonitor final : public foundation::Object,
                                  public std::enable_shared_from_this<ReachabilityMonitor> {
public:
    // On Linux ReachableViaWWAN means "reachable over a metered connection"
    // (a mobile data plan); ReachableViaWiFi means reachable over one that is
    // not metered, wired or wireless.
    enum class Status { NotReachable, ReachableViaWiFi, ReachableViaWWAN };

    using Block = std::function<void(std::shared_ptr<ReachabilityMonitor>)>;

    static constexpr double kDefaultConnectTimeout = 5.0;

    static std::shared_ptr<ReachabilityMonitor> forHost(std::string host, int port = 443);
    static std::shared_ptr<ReachabilityMonitor> forInternetConnection();

    ~ReachabilityMonitor() override;
    ReachabilityMonitor(const ReachabilityMonitor&) = delete;
    ReachabilityMonitor& operator=(const ReachabilityMonitor&) = delete;

    // Called on the serial queue when a change makes the monitor reachable,
    // respectively not reachable. May be set at any time from any thread.
    void setReachableBlock(Block block);
    void setUnreachableBlock(Block block);

    // Probes once on the serial queue, then watches rtnetlink for changes.
    // Answers true when change watching runs; the monitor then keeps itself
    // alive until `stopNotifier`. Answers false when the netlink socket could
    // not be opened: the first probe is still made and announced, but no
    // change is watched and the monitor is not kept alive beyond that probe.
    // Starting a notifying monitor again does nothing and answers true.
    bool startNotifier();
    // Stops watching and lets go of the monitor's hold on itself. A probe
    // already queued may still be announced. Never waits for the serial queue,
    // so it is safe from the main thread while a notification is on its way.
    void stopNotifier();
    bool isNotifying() const;

    // Queues a probe on the serial queue now, notifier or not; a change is
    // announced as described above.
    void reprobe();

    // The status of the last probe. When the monitor never probed, probes on
    // the calling thread first (a host probe can take up to the lookup and
    // connect time-outs); that probe updates the answer but announces nothing.
    Status currentStatus() const;
    bool isReachable() const { return currentStatus() != Status::NotReachable; }
    bool isReachableViaWiFi() const { return currentStatus() == Status::ReachableViaWiFi; }

    // Process-wide override of every probe; nullopt returns to real probing.
    static void setForcedStatus(std::optional<Status> status);
    static std::optional<Status> forcedStatus();
    // Re-probes every live monitor that already probed or notifies (after
    // `setForcedStatus`, so each announces the new status). `whenDone` runs
    // on the main run loop once every one of those probes was announced.
    // Answers how many monitors were asked.
    static std::size_t reprobeAll(std::function<void()> whenDone = nullptr);

    // Seconds a host probe waits for its TCP connection (all addresses together).
    void setConnectTimeout(double seconds);

    // Empty for the internet monitor.
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    // The serial queue blocks and probes run on.
    std::shared_ptr<foundation::DispatchQueue> queue() const { return queue_; }

private:
    ReachabilityMonitor(std::string host, int port);
    Status probe() const;
    Status probeHost() const;
    void probeAndReport();
    void queueProbe();
    bool startWatcher();
    void stopWatcher();

    const std::string host_;   // empty = internet connection
    const int port_;
    std::atomic<double> connectTimeout_{kDefaultConnectTimeout};
    const std::shared_ptr<foundation::DispatchQueue> queue_;

    // Last probe, from whichever thread made it.
    mutable std::atomic<Status> probed_{Status::NotReachable};
    mutable std::atomic<bool> hasProbed_{false};
    std::atomic<bool> probeQueued_{false};   // a watcher-triggered probe waits on the queue
    // Last announced status; touched only on the serial queue.
    std::optional<Status> reported_;

    mutable std::mutex mutex_;   // guards the blocks, self_ and watching_
    Block reachableBlock_;
    Block unreachableBlock_;
    std::shared_ptr<ReachabilityMonitor> self_;   // set while notifying
    bool watching_ = false;                       // hears the network's change reports
};

} // namespace net
