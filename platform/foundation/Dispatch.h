#pragma once

#include <functional>
#include <memory>
#include <string>

namespace foundation {

// A queue of tasks: the main queue (the main run loop), the global queues
// (a few tasks at once per priority) and serial labelled queues (one task at
// a time). All but the main queue run their tasks on threads they share.
class DispatchQueue {
public:
    enum class Priority { Default, Background };

    virtual ~DispatchQueue() = default;

    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global(Priority priority = Priority::Default);
    // A new serial queue: tasks run one at a time, in order, each on one of
    // the threads serial queues share (not always the same one).
    static std::shared_ptr<DispatchQueue> serial(const std::string& label);
    // A new queue that runs up to `threads` of its tasks at once, in no order.
    static std::shared_ptr<DispatchQueue> concurrent(const std::string& label, int threads);

    virtual void async(std::function<void()> task) = 0;
    // Runs the task on the queue and waits for it. Runs it at once when the
    // caller is already on this queue (never deadlocks on itself).
    void sync(const std::function<void()>& task);
    // True when the calling thread is running this queue's tasks.
    virtual bool isCurrent() const = 0;
    virtual const std::string& label() const = 0;
};

// async on the main queue.
void dispatchMain(std::function<void()> task);
// Runs at once on the main thread, else hops there and waits until done.
void dispatchSyncMain(const std::function<void()>& task);

} // namespace foundation
