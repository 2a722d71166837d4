#include "platform/foundation/Dispatch.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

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

// The threads every queue but the main one runs its tasks on. A thread is
// made only when a queue has work and none is free, so queues seldom busy
// together (those a start makes) share one. Threads are never taken back: a
// queue that was busy once is likely to be busy again.
class Threads {
public:
    static Threads& shared()
    {
        static auto* threads = new Threads;   // lives as long as the process: tasks may run while it exits
        return *threads;
    }

    void run(std::function<void()> job)
    {
        bool startThread = false;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            // More jobs wait than threads wait for them: one more thread. (A
            // busy thread may yet take a job first; the new one then waits.)
            startThread = jobs_.size() > idle_;
        }
        if (startThread) {
            std::thread thread([this] { loop(); });
            thread.detach();
        } else {
            wake_.notify_one();
        }
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                wake_.wait(lock, [&] { return !jobs_.empty(); });
                --idle_;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;   // threads waiting for a job
};

// A queue's tasks, shared with the jobs that run them, so that a queue that
// goes away still runs what it was given.
struct QueueState {
    explicit QueueState(int width) : width(width) {}
    const int width;   // at most this many of its tasks run at once
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    int running = 0;   // jobs on the shared threads running its tasks
};

thread_local const QueueState* tCurrentQueue = nullptr;

// One of a queue's jobs: runs its tasks, one after another, until none is left.
void runTasks(const std::shared_ptr<QueueState>& state)
{
    tCurrentQueue = state.get();   // a thread runs one job at a time
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(state->mutex);
            if (state->tasks.empty()) {
                --state->running;
                break;
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        task();
    }
    tCurrentQueue = nullptr;
}

// A queue whose tasks run on the shared threads, at most `width` at once; a
// width of one runs them in order, one at a time (a serial queue). Each
// running task holds a thread of its own, so a task that blocks, or waits for
// another queue, holds up only its own queue.
class SharedThreadsQueue final : public DispatchQueue {
public:
    SharedThreadsQueue(std::string label, int width)
        : label_(std::move(label)), state_(std::make_shared<QueueState>(width))
    {
    }
    void async(std::function<void()> task) override
    {
        bool startJob = false;
        {
            std::lock_guard lock(state_->mutex);
            state_->tasks.push_back(std::move(task));
            if (state_->running < state_->width) {
                ++state_->running;
                startJob = true;
            }
        }
        if (startJob)
            Threads::shared().run([state = state_] { runTasks(state); });
    }
    bool isCurrent() const override { return tCurrentQueue == state_.get(); }
    const std::string& label() const override { return label_; }

private:
    std::string label_;
    std::shared_ptr<QueueState> state_;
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
    static auto* defaultQueue
        = new std::shared_ptr<DispatchQueue>(std::make_shared<SharedThreadsQueue>("global.default", 2));
    static auto* backgroundQueue
        = new std::shared_ptr<DispatchQueue>(std::make_shared<SharedThreadsQueue>("global.background", 1));
    return priority == Priority::Background ? *backgroundQueue : *defaultQueue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(const std::string& label)
{
    return std::make_shared<SharedThreadsQueue>(label, 1);
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(const std::string& label, int threads)
{
    return std::make_shared<SharedThreadsQueue>(label, std::max(1, threads));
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
