#pragma once

#include <functional>
#include <memory>
#include <string>

namespace foundation {

// One app per home. The lock is the file Library/zelvo.lock of the home,
// locked (flock) for as long as the process that took it lives: the kernel
// lets go when it ends, however it ends, so a crash leaves nothing to clean
// up. The holder listens on a socket named after the home (in the abstract
// namespace: no file is left behind), through which a second start asks it
// to come forward instead of opening a second window on the same store.
class InstanceLock {
public:
    enum class Outcome {
        Taken,         // this process holds the home now
        HeldElsewhere, // another process holds it
        Failed,        // the lock file cannot be made or locked
    };

    // Takes the home's lock without waiting; `lock` holds it when Taken.
    static Outcome acquire(const std::string& home, std::unique_ptr<InstanceLock>& lock, std::string* why = nullptr);

    // Asks the process holding `home` to come forward; answers whether it
    // said it would (within about two seconds). Changes nothing in the home.
    static bool askToComeForward(const std::string& home);

    // Answers requests to come forward: `handler` runs on the main run loop
    // for each. Answers false when the socket cannot be opened.
    bool listen(std::function<void()> handler);

    // Lets go of the lock and stops listening.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    const std::string& home() const { return home_; }

    struct Listener;

private:
    InstanceLock() = default;
    std::string home_;
    int fd_ = -1;
    std::unique_ptr<Listener> listener_;
};

} // namespace foundation
