#pragma once

#include "platform/net/ReachabilityMonitor.h"

#include <memory>
#include <mutex>
#include <string>

// Keeps the app's view of whether the web can be reached. It watches one
// public host; the monitor that last reported a change is kept as
// `reachability` on the main thread, so code answering a
// kReachabilityChangedNotification already finds it there.
class OXReachability {
public:
    static constexpr const char* kDefaultProbeHost = "example.com";

    // The app-wide instance, made and started on first use.
    static OXReachability& shared();
    // The host `shared` watches; only heeded before its first use.
    static void setProbeHost(std::string host);

    // An instance of its own (tests); nothing runs until `start`.
    explicit OXReachability(std::string host = kDefaultProbeHost);
    // Stops the monitor's notifier when it still runs.
    ~OXReachability();
    OXReachability(const OXReachability&) = delete;
    OXReachability& operator=(const OXReachability&) = delete;

    // Makes the host's monitor and starts its notifier; once only.
    void start();

    // The monitor of the last report; nullptr before the first one.
    std::shared_ptr<net::ReachabilityMonitor> reachability() const;
    const std::string& host() const { return host_; }

private:
    // Shared with the monitor's blocks, which hold it weakly: a report that
    // arrives after this instance is gone finds nothing to store into.
    struct State {
        mutable std::mutex mutex;
        std::shared_ptr<net::ReachabilityMonitor> reachability;
    };

    std::string host_;
    std::shared_ptr<State> state_;
    std::weak_ptr<net::ReachabilityMonitor> monitor_;   // not owned: it keeps itself alive
    std::once_flag started_;
};
