#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace net {

class OperationQueue;

// A unit of work that announces its own end: `start` begins it (on the main
// thread) and the operation calls `finish` when it is done, now or later.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation() = default;

    bool isExecuting() const { return executing_; }
    bool isFinished() const { return finished_; }
    bool isCancelled() const { return cancelled_; }
    // A cancelled operation that has not started finishes without starting;
    // a running one is told through `cancelled()` and still finishes itself.
    void cancel();
    void addDependency(std::shared_ptr<Operation> operation);
    const std::vector<std::weak_ptr<Operation>>& dependencies() const { return dependencies_; }
    // Runs on the main thread after the operation finished.
    void setCompletionBlock(std::function<void()> block) { completion_ = std::move(block); }

protected:
    virtual void start() = 0;
    virtual void cancelled() {}
    // Announces the end; the queue then starts the next operation.
    void finish();

private:
    friend class OperationQueue;
    bool ready() const;

    bool executing_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    std::vector<std::weak_ptr<Operation>> dependencies_;
    std::function<void()> completion_;
    std::weak_ptr<OperationQueue> queue_;
};

// Runs operations in the order they were added, at most
// `maxConcurrentOperationCount` at a time, each once its dependencies have
// finished. Operations start on the main run loop; one leaves the queue only
// when it announced its end. Main thread only.
class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    static std::shared_ptr<OperationQueue> create(std::string name = {});

    void setMaxConcurrentOperationCount(std::size_t count);
    std::size_t maxConcurrentOperationCount() const { return maxConcurrent_; }
    void addOperation(std::shared_ptr<Operation> operation);
    void addOperations(const std::vector<std::shared_ptr<Operation>>& operations);
    // Waiting and running operations.
    std::size_t operationCount() const { return operations_.size(); }
    std::vector<std::shared_ptr<Operation>> operations() const { return operations_; }
    void cancelAllOperations();
    void setSuspended(bool suspended);
    bool isSuspended() const { return suspended_; }

private:
    friend class Operation;
    OperationQueue() = default;
    void scheduleStart();
    void startReady();
    void operationFinished(Operation& operation);

    std::string name_;
    std::size_t maxConcurrent_ = 1;
    bool suspended_ = false;
    bool startScheduled_ = false;
    std::vector<std::shared_ptr<Operation>> operations_;
};

} // namespace net
