#include "app/services/OXReachability.h"

#include "app/services/OXConfigService.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <charconv>
#include <vector>

namespace {

struct Shared {
    std::mutex mutex;
    std::optional<OXReachability::ProbeTarget> chosen;   // by setProbeTarget
    OXReachability* instance = nullptr;                  // never torn down
    // Instances a test set aside: stopped, kept (a report may still be on
    // its way), and still reachable, so not taken for leaks.
    std::vector<OXReachability*> retired;
};

Shared& sharedState()
{
    // Never destroyed, as the monitor it holds: a report may arrive while
    // the process exits.
    static Shared* state = new Shared;
    return *state;
}

// The configured API's host, else this machine's: the probe never leaves
// for a host the app was not pointed at.
OXReachability::ProbeTarget configuredTarget()
{
    if (auto target = OXReachability::probeTargetForEndpoint(OXConfigService::shared().apiEndpoint()))
        return *target;
    return {"127.0.0.1", 443};
}

} // namespace

std::optional<OXReachability::ProbeTarget> OXReachability::probeTargetForEndpoint(const std::string& endpoint)
{
    ProbeTarget target;
    std::string_view rest = endpoint;
    if (rest.starts_with("https://")) {
        rest.remove_prefix(8);
        target.port = 443;
    } else if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
        target.port = 80;
    } else {
        return std::nullopt;
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    std::string_view port;
    if (rest.starts_with("[")) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        target.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return std::nullopt;
        if (!rest.empty())
            port = rest.substr(1);
    } else {
        const auto colon = rest.find(':');
        target.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos)
            port = rest.substr(colon + 1);
    }
    if (target.host.empty())
        return std::nullopt;
    if (!port.empty()) {
        int value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (error != std::errc() || end != port.data() + port.size() || value <= 0 || value > 65535)
            return std::nullopt;
        target.port = value;
    }
    return target;
}

OXReachability& OXReachability::shared()
{
    auto& state = sharedState();
    std::lock_guard lock(state.mutex);
    if (!state.instance) {
        // Never torn down: the monitor may still report while the process exits.
        state.instance = new OXReachability(state.chosen ? *state.chosen : configuredTarget());
        state.instance->start();
    }
    return *state.instance;
}

void OXReachability::setProbeTarget(ProbeTarget target)
{
    auto& state = sharedState();
    std::lock_guard lock(state.mutex);
    if (state.instance) {
        DIAG("The reachability host is already %@; ignoring %@", state.instance->host(), target.host);
        return;
    }
    state.chosen = std::move(target);
}

void OXReachability::resetSharedForTesting()
{
    auto& state = sharedState();
    std::lock_guard lock(state.mutex);
    if (state.instance) {
        state.instance->stop();
        state.retired.push_back(state.instance);
    }
    state.instance = nullptr;
    state.chosen.reset();
}

OXReachability::OXReachability(std::string host, int port)
    : host_(std::move(host)), port_(port), state_(std::make_shared<State>())
{
}

OXReachability::~OXReachability() { stop(); }

void OXReachability::stop()
{
    if (auto monitor = monitor_.lock())
        monitor->stopNotifier();
}

void OXReachability::start()
{
    std::call_once(started_, [this] {
        auto monitor = net::ReachabilityMonitor::forHost(host_, port_);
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
