#pragma once

#include "platform/net/ReachabilityMonitor.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Keeps the app's view of whether the content platform can be reached. It
// watches the host the app talks to (the API's host and port, `--api`
// included), so the probe goes nowhere the user did not point the app at;
// the monitor that last reported a change is kept as `reachability` on the
// main thread, so code answering a kReachabilityChangedNotification already
// finds it there.
class OXReachability {
public:
    // Where a probe connects.
    struct ProbeTarget {
        std::string host;
        int port = 443;
        bool operator==(const ProbeTarget&) const = default;
    };

    // The API's host and port from an endpoint "http://HOST[:PORT][/...]" or
    // "https://..." (IPv6 literals in brackets); nothing when it names none.
    static std::optional<ProbeTarget> probeTargetForEndpoint(const std::string& endpoint);

    // The app-wide instance, made and started on first use. Its target is
    // the one set with `setProbeTarget`, else the configured API's
    // (OXConfigService), else this machine's loopback.
    static OXReachability& shared();
    // The target `shared` watches; only heeded before its first use.
    static void setProbeTarget(ProbeTarget target);
    // Tests: stops the shared instance's monitor and lets the next `shared`
    // make a new instance with the target chosen then. The old instance is
    // kept (references to it stay valid), silent.
    static void resetSharedForTesting();

    // An instance of its own (tests); nothing runs until `start`.
    explicit OXReachability(std::string host, int port = 443);
    explicit OXReachability(const ProbeTarget& target) : OXReachability(target.host, target.port) {}
    // Stops the monitor's notifier when it still runs.
    ~OXReachability();
    OXReachability(const OXReachability&) = delete;
    OXReachability& operator=(const OXReachability&) = delete;

    // Makes the host's monitor and starts its notifier; once only.
    void start();
    // Stops the monitor's notifier when it runs.
    void stop();

    // The monitor of the last report; nullptr before the first one.
    std::shared_ptr<net::ReachabilityMonitor> reachability() const;
    const std::string& host() const { return host_; }
    int port() const { return port_; }

private:
    // Shared with the monitor's blocks, which hold it weakly: a report that
    // arrives after this instance is gone finds nothing to store into.
    struct State {
        mutable std::mutex mutex;
        std::shared_ptr<net::ReachabilityMonitor> reachability;
    };

    std::string host_;
    int port_;
    std::shared_ptr<State> state_;
    std::weak_ptr<net::ReachabilityMonitor> monitor_;   // not owned: it keeps itself alive
    std::once_flag started_;
};
