#include "platform/net/OperationQueue.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>

namespace net {

namespace {

// Every live queue: an operation that finishes may be what an operation in
// another queue was waiting for. Main thread only, like the queues.
std::vector<std::weak_ptr<OperationQueue>>& liveQueues()
{
    static std::vector<std::weak_ptr<OperationQueue>> queues;
    return queues;
}

} // namespace

// ---- Operation ----

void Operation::cancel()
{
    if (finished_ || cancelled_)
        return;
    cancelled_ = true;
    if (executing_) {
        cancelled();
    } else if (auto queue = queue_.lock()) {
        queue->scheduleStart();   // it leaves the queue without starting
    }
}

void Operation::addDependency(std::shared_ptr<Operation> operation)
{
    if (!operation || operation.get() == this)
        return;
    for (const auto& existing : dependencies_) {
        if (existing.lock() == operation)
            return;
    }
    dependencies_.push_back(operation);
}

bool Operation::ready() const
{
    return std::all_of(dependencies_.begin(), dependencies_.end(), [](const std::weak_ptr<Operation>& weak) {
        auto dependency = weak.lock();
        return !dependency || dependency->finished_;
    });
}

void Operation::finish()
{
    if (finished_)
        return;
    auto keepAlive = weak_from_this().lock();   // the queue may hold the last reference
    executing_ = false;
    finished_ = true;
    // The completion block goes first: it runs before whatever the end lets
    // start. The operation lives until its block ran, so the block may use it.
    if (completion_) {
        foundation::performAfterDelay(0, [keepAlive, completion = std::move(completion_)] { completion(); });
        completion_ = nullptr;
    }
    auto own = queue_.lock();
    if (own)
        own->operationFinished(*this);

    auto& queues = liveQueues();
    queues.erase(std::remove_if(queues.begin(), queues.end(), [](const auto& q) { return q.expired(); }), queues.end());
    for (const auto& weak : std::vector<std::weak_ptr<OperationQueue>>(queues)) {
        auto queue = weak.lock();
        if (queue && queue != own && !queue->operations_.empty())
            queue->scheduleStart();
    }
}

// ---- OperationQueue ----

std::shared_ptr<OperationQueue> OperationQueue::create(std::string name)
{
    std::shared_ptr<OperationQueue> queue(new OperationQueue());
    queue->name_ = std::move(name);
    liveQueues().push_back(queue);
    return queue;
}

void OperationQueue::setMaxConcurrentOperationCount(std::size_t count)
{
    maxConcurrent_ = count;
    scheduleStart();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    addOperations({std::move(operation)});
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations)
{
    for (const auto& operation : operations) {
        // An operation runs once, in one queue.
        if (!operation || operation->finished_ || operation->executing_ || !operation->queue_.expired())
            continue;
        if (std::find(operations_.begin(), operations_.end(), operation) != operations_.end())
            continue;
        operation->queue_ = weak_from_this();
        operations_.push_back(operation);
    }
    scheduleStart();
}

void OperationQueue::cancelAllOperations()
{
    for (const auto& operation : std::vector<std::shared_ptr<Operation>>(operations_))
        operation->cancel();
}

void OperationQueue::setSuspended(bool suspended)
{
    suspended_ = suspended;
    if (!suspended_)
        scheduleStart();
}

// Starting always waits for a turn of the main run loop, so adding an
// operation never runs it inside the caller.
void OperationQueue::scheduleStart()
{
    if (startScheduled_)
        return;
    startScheduled_ = true;
    foundation::performAfterDelay(0, [weak = weak_from_this()] {
        if (auto queue = weak.lock()) {
            queue->startScheduled_ = false;
            queue->startReady();
        }
    });
}

void OperationQueue::startReady()
{
    if (suspended_)
        return;
    auto keepAlive = shared_from_this();
    auto waiting = [](const Operation& op) { return !op.executing_ && !op.finished_; };

    // Cancelled operations that never started leave first, without starting.
    for (const auto& operation : std::vector<std::shared_ptr<Operation>>(operations_)) {
        if (waiting(*operation) && operation->cancelled_)
            operation->finish();
    }

    for (const auto& operation : std::vector<std::shared_ptr<Operation>>(operations_)) {
        if (suspended_)
            return;
        auto running = std::count_if(operations_.begin(), operations_.end(),
                                     [](const auto& op) { return op->executing_; });
        if (static_cast<std::size_t>(running) >= maxConcurrent_)
            return;
        // An earlier start may have finished, cancelled or removed this one.
        if (!waiting(*operation) || operation->cancelled_ || !operation->ready()
            || std::find(operations_.begin(), operations_.end(), operation) == operations_.end())
            continue;
        operation->executing_ = true;
        operation->start();
    }
}

void OperationQueue::operationFinished(Operation& operation)
{
    auto it = std::find_if(operations_.begin(), operations_.end(),
                           [&](const auto& op) { return op.get() == &operation; });
    if (it != operations_.end())
        operations_.erase(it);
    scheduleStart();
}

} // namespace net
