#include "platform/foundation/Dispatch.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace foundation {

namespace {

class MainQueue final : public DispatchQueue {
public:
    void async(std::function<void()> task) override { RunLoop::main().post(std::move(task)); }
    bool isCurrent() const override { return RunLoop::isMainThread(); }
    const std::string& label() const override { return label_; }

private:
    std::string label_ = "main";
};

// Worker threads share this state, so a queue that goes away while its
// threads still run leaves nothing dangling.
struct WorkerState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
};

thread_local const WorkerState* tCurrentWorker = nullptr;

void workerLoop(std::shared_ptr<WorkerState> state)
{
    tCurrentWorker = state.get();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->tasks.empty())
                return;
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        task();
    }
}

class WorkerQueue final : public DispatchQueue {
public:
    WorkerQueue(std::string label, int threads) : label_(std::move(label)), state_(std::make_shared<WorkerState>())
    {
        for (int i = 0; i < threads; ++i) {
            std::thread thread(workerLoop, state_);
            thread.detach();
        }
    }
    ~WorkerQueue() override
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;   // queued tasks still run, then the threads end
        }
        state_->wake.notify_all();
    }
    void async(std::function<void()> task) override
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->tasks.push_back(std::move(task));
        }
        state_->wake.notify_one();
    }
    bool isCurrent() const override { return tCurrentWorker == state_.get(); }
    const std::string& label() const override { return label_; }

private:
    std::string label_;
    std::shared_ptr<WorkerState> state_;
};

} // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::main()
{
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(Priority priority)
{
    // Made once and never torn down: tasks may still run while the process exits.
    static auto* defaultQueue = new std::shared_ptr<DispatchQueue>(std::make_shared<WorkerQueue>("global.default", 2));
    static auto* backgroundQueue = new std::shared_ptr<DispatchQueue>(std::make_shared<WorkerQueue>("global.background", 1));
    return priority == Priority::Background ? *backgroundQueue : *defaultQueue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(const std::string& label)
{
    return std::make_shared<WorkerQueue>(label, 1);
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(const std::string& label, int threads)
{
    return std::make_shared<WorkerQueue>(label, std::max(1, threads));
}

void DispatchQueue::sync(const std::function<void()>& task)
{
    if (isCurrent()) {
        task();
        return;
    }
    // The waiter is released when the task has run, and also when a queue
    // drops the task without running it (a run loop reset between tests).
    struct Release {
        std::promise<void> done;
        ~Release() { done.set_value(); }
    };
    auto release = std::make_shared<Release>();
    auto finished = release->done.get_future();
    async([&task, release]() mutable {
        task();
        release.reset();
    });
    release.reset();
    finished.wait();
}

void dispatchMain(std::function<void()> task)
{
    RunLoop::main().post(std::move(task));
}

void dispatchSyncMain(const std::function<void()>& task)
{
    DispatchQueue::main()->sync(task);
}

} // namespace foundation
