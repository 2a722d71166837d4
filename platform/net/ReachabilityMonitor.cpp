#include "platform/net/ReachabilityMonitor.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/MeteredNetwork.h"
#include "platform/net/NetlinkWatcher.h"
#include "platform/net/RouteTable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

using Status = ReachabilityMonitor::Status;

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- forced status ----

std::optional<Status> statusFromName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "offline")
        return Status::NotReachable;
    if (name == "wifi")
        return Status::ReachableViaWiFi;
    if (name == "wired")
        return Status::ReachableViaWWAN;
    return std::nullopt;
}

struct ForcedState {
    std::mutex mutex;
    std::optional<Status> status;
};

ForcedState& forcedState()
{
    // Never torn down: serial queues may still probe while the process exits.
    static ForcedState* state = [] {
        auto* made = new ForcedState;
        if (const char* value = std::getenv("ZELVO_REACHABILITY"); value && *value) {
            made->status = statusFromName(value);
            if (!made->status)
                DIAG("Ignoring ZELVO_REACHABILITY=%s (expected offline, wifi or wired)", value);
        }
        return made;
    }();
    return *state;
}

// ---- live monitors ----

// Every monitor made in the process, held weakly, for `reprobeAll`.
struct LiveMonitors {
    std::mutex mutex;
    std::vector<std::weak_ptr<ReachabilityMonitor>> monitors;

    void add(const std::shared_ptr<ReachabilityMonitor>& monitor)
    {
        std::lock_guard lock(mutex);
        std::erase_if(monitors, [](const auto& weak) { return weak.expired(); });
        monitors.push_back(monitor);
    }

    std::vector<std::shared_ptr<ReachabilityMonitor>> snapshot()
    {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<ReachabilityMonitor>> alive;
        for (const auto& weak : monitors)
            if (auto monitor = weak.lock())
                alive.push_back(std::move(monitor));
        return alive;
    }
};

LiveMonitors& liveMonitors()
{
    // Never torn down, like the forced state.
    static auto* live = new LiveMonitors;
    return *live;
}

// ---- probes ----

// "Wi-Fi" unless the connection is metered.
Status statusForInterface(const std::optional<std::string>& iface)
{
    const LinkKind kind = iface ? linkKindOf(*iface) : LinkKind::Wired;
    return isMetered(networkManagerMetered(), kind) ? Status::ReachableViaWWAN : Status::ReachableViaWiFi;
}

// The interface that owns the local address of a connected socket.
std::optional<std::string> interfaceOfSocket(int fd)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return std::nullopt;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* it = list; it && !found; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != local.ss_family)
            continue;
        if (local.ss_family == AF_INET) {
            auto* a = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
            auto* b = reinterpret_cast<const sockaddr_in*>(&local);
            if (a->sin_addr.s_addr == b->sin_addr.s_addr)
                found = it->ifa_name;
        } else if (local.ss_family == AF_INET6) {
            auto* a = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
            auto* b = reinterpret_cast<const sockaddr_in6*>(&local);
            if (std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0)
                found = it->ifa_name;
        }
    }
    freeifaddrs(list);
    return found;
}

// Connects without blocking and waits for the outcome until `deadline`.
bool connectBefore(const addrinfo& address, double deadline, std::optional<std::string>& iface)
{
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return false;
    bool connected = false;
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        for (;;) {
            double remaining = deadline - steadySeconds();
            if (remaining <= 0)
                break;
            pollfd waitFor{fd, POLLOUT, 0};
            int ready = poll(&waitFor, 1, static_cast<int>(std::ceil(remaining * 1000)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready > 0) {
                int error = 0;
                socklen_t size = sizeof error;
                connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
            }
            break;
        }
    }
    if (connected)
        iface = interfaceOfSocket(fd);
    close(fd);
    return connected;
}

// ---- change reports ----

// One netlink thread hears the network's changes for every monitor that
// watches them (each with a thread of its own would cost a thread per
// monitor at start). Never torn down: serial queues may still probe while
// the process exits.
struct ChangeWatch {
    std::mutex mutex;   // guards both; held while the reports are handed out
    std::vector<std::pair<const void*, std::function<void()>>> listeners;
    std::unique_ptr<NetlinkWatcher> watcher;
};

ChangeWatch& changeWatch()
{
    static auto* watch = new ChangeWatch;
    return *watch;
}

// `onChange` runs on the netlink thread once per burst of changes until
// `stopWatchingChanges(key)`; false (with a log line) when netlink cannot be
// read.
bool watchChanges(const void* key, std::function<void()> onChange)
{
    auto& watch = changeWatch();
    std::lock_guard lock(watch.mutex);
    if (!watch.watcher) {
        auto watcher = std::make_unique<NetlinkWatcher>();
        if (!watcher->open())
            return false;
        watcher->start([&watch] {
            std::lock_guard reporting(watch.mutex);
            for (const auto& listener : watch.listeners)
                listener.second();
        });
        watch.watcher = std::move(watcher);
    }
    watch.listeners.emplace_back(key, std::move(onChange));
    return true;
}

// After it returns, the key's `onChange` never runs again. The last one to
// stop ends the thread.
void stopWatchingChanges(const void* key)
{
    auto& watch = changeWatch();
    std::unique_ptr<NetlinkWatcher> ended;
    {
        std::lock_guard lock(watch.mutex);
        std::erase_if(watch.listeners, [key](const auto& listener) { return listener.first == key; });
        if (watch.listeners.empty())
            ended = std::move(watch.watcher);
    }
    // ~NetlinkWatcher joins the thread, outside the lock its reports take.
}

} // namespace

// ---- monitor ----

ReachabilityMonitor::ReachabilityMonitor(std::string host, int port)
    : host_(std::move(host)),
      port_(port),
      queue_(foundation::DispatchQueue::serial("net.reachability." + (host_.empty() ? std::string("internet") : host_)))
{
}

std::shared_ptr<ReachabilityMonitor> ReachabilityMonitor::forHost(std::string host, int port)
{
    std::shared_ptr<ReachabilityMonitor> monitor(new ReachabilityMonitor(std::move(host), port));
    liveMonitors().add(monitor);
    return monitor;
}

std::shared_ptr<ReachabilityMonitor> ReachabilityMonitor::forInternetConnection()
{
    std::shared_ptr<ReachabilityMonitor> monitor(new ReachabilityMonitor(std::string(), 0));
    liveMonitors().add(monitor);
    return monitor;
}

std::size_t ReachabilityMonitor::reprobeAll(std::function<void()> whenDone)
{
    std::vector<std::shared_ptr<ReachabilityMonitor>> asked;
    for (auto& monitor : liveMonitors().snapshot())
        if (monitor->hasProbed_.load() || monitor->isNotifying())
            asked.push_back(std::move(monitor));
    if (whenDone && asked.empty())
        foundation::RunLoop::main().post(std::move(whenDone));
    // The serial queue runs the marker after the probe, whose announcement
    // reaches the main queue first.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(asked.size());
    auto done = std::make_shared<std::function<void()>>(std::move(whenDone));
    for (auto& monitor : asked) {
        monitor->reprobe();
        monitor->queue_->async([remaining, done] {
            if (remaining->fetch_sub(1) == 1 && *done)
                foundation::RunLoop::main().post(*done);
        });
    }
    return asked.size();
}

ReachabilityMonitor::~ReachabilityMonitor()
{
    // Probes and the watcher thread hold no strong reference, so this never
    // runs on the watcher thread and joining it cannot wait on itself.
    stopWatcher();
}

void ReachabilityMonitor::setReachableBlock(Block block)
{
    std::lock_guard lock(mutex_);
    reachableBlock_ = std::move(block);
}

void ReachabilityMonitor::setUnreachableBlock(Block block)
{
    std::lock_guard lock(mutex_);
    unreachableBlock_ = std::move(block);
}

void ReachabilityMonitor::setForcedStatus(std::optional<Status> status)
{
    auto& state = forcedState();
    std::lock_guard lock(state.mutex);
    state.status = status;
}

std::optional<ReachabilityMonitor::Status> ReachabilityMonitor::forcedStatus()
{
    auto& state = forcedState();
    std::lock_guard lock(state.mutex);
    return state.status;
}

void ReachabilityMonitor::setConnectTimeout(double seconds)
{
    connectTimeout_.store(seconds > 0 ? seconds : 0);
}

ReachabilityMonitor::Status ReachabilityMonitor::probe() const
{
    if (auto forced = forcedStatus())
        return *forced;
    if (host_.empty()) {
        auto iface = systemDefaultRouteInterface();
        return iface ? statusForInterface(iface) : Status::NotReachable;
    }
    return probeHost();
}

ReachabilityMonitor::Status ReachabilityMonitor::probeHost() const
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port_);
    if (getaddrinfo(host_.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return Status::NotReachable;

    const double deadline = steadySeconds() + connectTimeout_.load();
    std::optional<std::string> iface;
    bool connected = false;
    for (addrinfo* it = found; it && !connected && steadySeconds() < deadline; it = it->ai_next)
        connected = connectBefore(*it, deadline, iface);
    freeaddrinfo(found);

    if (!connected)
        return Status::NotReachable;
    if (!iface)
        iface = systemDefaultRouteInterface();
    return statusForInterface(iface);
}

ReachabilityMonitor::Status ReachabilityMonitor::currentStatus() const
{
    if (!hasProbed_.load()) {
        Status status = probe();
        if (!hasProbed_.load()) {
            probed_.store(status);
            hasProbed_.store(true);
        }
    }
    return probed_.load();
}

void ReachabilityMonitor::probeAndReport()
{
    const Status status = probe();
    probed_.store(status);
    hasProbed_.store(true);
    if (reported_ == status)
        return;
    reported_ = status;

    Block block;
    {
        std::lock_guard lock(mutex_);
        block = status == Status::NotReachable ? unreachableBlock_ : reachableBlock_;
    }
    auto self = shared_from_this();
    if (block)
        block(self);
    // Through the main queue, which keeps the probes' order. The probe's
    // thread does not wait for the delivery: it goes back to the shared
    // threads at once instead of idling until the main thread comes round
    // (while other work would need a thread of its own).
    foundation::dispatchMain([self] {
        foundation::NotificationCenter::defaultCenter().post(
            foundation::Notification{kReachabilityChangedNotification, self, {}});
    });
}

void ReachabilityMonitor::reprobe()
{
    queue_->async([self = shared_from_this()] { self->probeAndReport(); });
}

void ReachabilityMonitor::queueProbe()
{
    // Called on the netlink thread; the destructor stops the reports first: `this` is alive.
    // One queued probe answers every change reported before it starts.
    if (probeQueued_.exchange(true))
        return;
    queue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->probeQueued_.store(false);
            self->probeAndReport();
        }
    });
}

bool ReachabilityMonitor::startWatcher()
{
    // Reports stop before this monitor ends (its destructor stops them).
    if (!watchChanges(this, [this] { queueProbe(); }))
        return false;
    watching_ = true;
    return true;
}

void ReachabilityMonitor::stopWatcher()
{
    bool watching = false;
    {
        std::lock_guard lock(mutex_);
        watching = std::exchange(watching_, false);
    }
    if (watching)
        stopWatchingChanges(this);
}

bool ReachabilityMonitor::startNotifier()
{
    auto self = shared_from_this();
    std::lock_guard lock(mutex_);
    if (self_)
        return true;
    const bool watching = startWatcher();
    if (watching)
        self_ = self;
    else
        DIAG_NOTE("Reachability of %@: no change watching, probing once", host_.empty() ? std::string("the internet") : host_);
    queue_->async([self] { self->probeAndReport(); });
    return watching;
}

void ReachabilityMonitor::stopNotifier()
{
    std::shared_ptr<ReachabilityMonitor> released;   // dropped last: it may end this monitor
    {
        std::lock_guard lock(mutex_);
        released = std::move(self_);
    }
    stopWatcher();
}

bool ReachabilityMonitor::isNotifying() const
{
    std::lock_guard lock(mutex_);
    return self_ != nullptr;
}

} // namespace net
