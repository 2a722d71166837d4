#pragma once

#include <functional>
#include <thread>

namespace net {

// A thread that reads rtnetlink and calls `onChange` once per burst of link,
// address or route reports. A byte on the wake pipe ends it.
class NetlinkWatcher {
public:
    NetlinkWatcher() = default;
    // Stops the thread, then closes the socket and the pipe.
    ~NetlinkWatcher();
    NetlinkWatcher(const NetlinkWatcher&) = delete;
    NetlinkWatcher& operator=(const NetlinkWatcher&) = delete;

    // Opens the netlink socket and the wake pipe; false (with a log line)
    // when either cannot be made.
    bool open();
    // Starts the thread; `onChange` runs on it.
    void start(std::function<void()> onChange);
    // Wakes the thread and joins it; nothing when it never started.
    void stop();

private:
    enum class Read { Nothing, Change, Failed };

    Read drain();
    bool wait(int timeoutMs, bool& readable);
    void run(const std::function<void()>& onChange);

    int netlinkFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
};

} // namespace net
