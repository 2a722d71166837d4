/*
 * Watches rtnetlink for link, route and IPv4 address changes on a thread of its own and turns each
 * burst into one onChange call. open must succeed before start, since the thread polls the socket
 * and pipe that open creates. run waits on both, drains the socket, and keeps draining through a
 * 250 ms window before calling onChange. stop writes a byte to the pipe, which wait checks first,
 * and then joins the thread.
 */
#include "platform/net/NetlinkWatcher.h"

#include "platform/foundation/Log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

// Link and route changes come in bursts (an interface going up brings its
// addresses and routes along); reports this close together make one probe.
constexpr int kCoalesceWindowMs = 250;

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string errnoText(int error)
{
    return std::strerror(error);
}

} // namespace

NetlinkWatcher::~NetlinkWatcher()
{
    stop();
    // stop joins the thread first, so the thread never polls a descriptor while it is being
    // closed.
    for (int fd : {netlinkFd_, wakeRead_, wakeWrite_})
        if (fd >= 0)
            close(fd);
}

bool NetlinkWatcher::open()
{
    netlinkFd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (netlinkFd_ < 0) {
        DIAG("Cannot open a netlink socket: %s", errnoText(errno));
        return false;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR;
    if (bind(netlinkFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        DIAG("Cannot listen to rtnetlink: %s", errnoText(errno));
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        DIAG("Cannot make the netlink wake pipe: %s", errnoText(errno));
        return false;
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    return true;
}

void NetlinkWatcher::start(std::function<void()> onChange)
{
    thread_ = std::thread([this, onChange = std::move(onChange)] { run(onChange); });
}

void NetlinkWatcher::stop()
{
    if (!thread_.joinable())
        return;
    const char byte = 1;
    // The write is retried only when a signal interrupts it. The byte is never read back.
    while (write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
}

// Drains every queued message; answers whether one came from the kernel.
NetlinkWatcher::Read NetlinkWatcher::drain()
{
    bool changed = false;
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        ssize_t got = recvfrom(netlinkFd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got >= 0) {
            // Messages are counted, not parsed. Any non-empty message whose sender port is 0 (the
            // kernel) means a change. An empty read, or a message from a user process, is skipped.
            if (got > 0 && from.nl_pid == 0)
                changed = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == ENOBUFS) {   // reports were lost: something changed
            changed = true;
            continue;
        }
        // Once the non-blocking socket is empty it reports EAGAIN, and that is the only way out of
        // the loop with a result other than Failed.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return changed ? Read::Change : Read::Nothing;
        DIAG("Reading rtnetlink failed: %s", errnoText(errno));
        return Read::Failed;
    }
}

// Waits for the wake pipe or the socket; answers false when told to end.
bool NetlinkWatcher::wait(int timeoutMs, bool& readable)
{
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {netlinkFd_, POLLIN, 0}};
    for (;;) {
        int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            DIAG("Waiting for rtnetlink failed: %s", errnoText(errno));
            return false;
        }
        // The wake pipe is checked first, so a stop request wins over pending reports. On a
        // timeout both revents are zero, and wait returns true with readable false.
        if (fds[0].revents)
            return false;
        readable = (fds[1].revents & POLLIN) != 0;
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // An overrun shows up as POLLERR and is read as ENOBUFS.
            readable = true;
        }
        return true;
    }
}

void NetlinkWatcher::run(const std::function<void()>& onChange)
{
    for (;;) {
        bool readable = false;
        if (!wait(-1, readable))
            return;
        if (!readable)
            continue;
        Read first = drain();
        if (first == Read::Failed)
            return;
        if (first == Read::Nothing)
            continue;
        // Fold the rest of the burst into the same probe.
        const double windowEnd = steadySeconds() + kCoalesceWindowMs / 1000.0;
        for (;;) {
            // For example, a change read at t ends the window at t+0.25 s. Reports at t+0.1 and
            // t+0.2 are drained inside it, and a single onChange follows once the remaining time
            // truncates to 0 ms.
            int remainingMs = static_cast<int>((windowEnd - steadySeconds()) * 1000);
            if (remainingMs <= 0)
                break;
            bool more = false;
            if (!wait(remainingMs, more))
                return;
            if (more && drain() == Read::Failed)
                return;
        }
        // onChange runs on this thread. A failed read or a stop request inside the window ends the
        // loop without a call for that burst.
        onChange();
    }
}

} // namespace net
