#include "app/services/OXReachability.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

namespace {

struct ProbeHost {
    std::mutex mutex;
    std::string host = OXReachability::kDefaultProbeHost;
    bool used = false;
};

ProbeHost& probeHost()
{
    static ProbeHost state;
    return state;
}

} // namespace

OXReachability& OXReachability::shared()
{
    // Never torn down: the monitor may still report while the process exits.
    static OXReachability* instance = [] {
        std::string host;
        {
            auto& chosen = probeHost();
            std::lock_guard lock(chosen.mutex);
            chosen.used = true;
            host = chosen.host;
        }
        auto* made = new OXReachability(std::move(host));
        made->start();
        return made;
    }();
    return *instance;
}

void OXReachability::setProbeHost(std::string host)
{
    auto& chosen = probeHost();
    std::lock_guard lock(chosen.mutex);
    if (chosen.used) {
        DIAG("The reachability host is already %@; ignoring %@", chosen.host, host);
        return;
    }
    chosen.host = std::move(host);
}

OXReachability::OXReachability(std::string host) : host_(std::move(host)), state_(std::make_shared<State>()) {}

OXReachability::~OXReachability()
{
    if (auto monitor = monitor_.lock())
        monitor->stopNotifier();
}

void OXReachability::start()
{
    std::call_once(started_, [this] {
        auto monitor = net::ReachabilityMonitor::forHost(host_);
        // Both blocks run on the monitor's queue; the store happens on the
        // main thread, ahead of the change notification the monitor posts there.
        auto store = [weak = std::weak_ptr<State>(state_)](std::shared_ptr<net::ReachabilityMonitor> reporter) {
            foundation::dispatchMain([weak, reporter = std::move(reporter)] {
                if (auto state = weak.lock()) {
                    std::lock_guard lock(state->mutex);
                    state->reachability = reporter;
                }
            });
        };
        monitor->setReachableBlock(store);
        monitor->setUnreachableBlock(store);
        monitor_ = monitor;
        monitor->startNotifier();
    });
}

std::shared_ptr<net::ReachabilityMonitor> OXReachability::reachability() const
{
    std::lock_guard lock(state_->mutex);
    return state_->reachability;
}
