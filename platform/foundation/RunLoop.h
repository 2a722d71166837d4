#pragma once

#include "platform/foundation/Clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace foundation {

class RunLoop;

// A timer on the main run loop. A scheduled timer is kept alive by the run
// loop (and so keeps its callback's captures alive) until it is invalidated;
// a one-shot timer invalidates itself after it fired.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // Schedules on the main run loop; the first fire is `interval` from now.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);

    bool isValid() const { return valid_; }
    void invalidate();
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    double fireTime() const { return fireTime_; }
    // Fires now, outside the schedule (a repeating timer keeps its schedule).
    void fire();

private:
    friend class RunLoop;
    Timer(double interval, bool repeats, Callback cb)
        : interval_(interval), repeats_(repeats), callback_(std::move(cb)) {}

    double interval_;
    bool repeats_;
    Callback callback_;
    bool valid_ = true;
    double fireTime_ = 0;
    std::uint64_t key_ = 0;
};

// The main thread's run loop. Tasks posted from any thread run on the main
// thread in the order they were posted; timers fire in order of their fire
// time, then of scheduling. Time comes from the clock it is given.
class RunLoop {
public:
    // The main run loop. The first caller's thread is the main thread unless
    // `adoptCurrentThreadAsMain` says otherwise.
    static RunLoop& main();
    static bool isMainThread();
    void adoptCurrentThreadAsMain();

    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;
    double now() const;
    double wallNow() const;
    // The manual clock when one is set, else nullptr.
    std::shared_ptr<ManualClock> manualClock() const;

    // Queue a task for the main thread (any thread may call).
    void post(std::function<void()> task);
    // Run `fn` once after `delay` seconds (0 = the next turn of the loop).
    void performAfterDelay(double delay, std::function<void()> fn);

    // One turn: the tasks queued before the turn, then the timers that are due.
    // Answers whether anything ran.
    bool runOnce();
    // Turns until nothing is queued and no timer is due (time stands still).
    void runUntilIdle();
    // Manual clock only: moves time forward by `seconds`, firing each timer at
    // its own moment, in order, and running the tasks in between.
    void advance(double seconds);
    // Runs turns, waiting in real time for posted work and due timers (steady
    // clock), until `done` answers true or `timeoutSeconds` of real time
    // passed. With a manual clock only posted tasks and due timers run.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    // The app's loop: runs until `stop`.
    void run();
    void stop();

    // For a loop that waits on something else than this run loop (a
    // window's event queue): called, on the posting thread, when a task is
    // posted or a timer scheduled, so that the waiting loop can wake up and
    // turn this one. The main thread itself is not woken: it asks
    // `secondsUntilNextWork` before it waits. Null: none.
    void setWakeHandler(std::function<void()> handler);
    // Seconds until work is due: 0 while tasks are queued, the time to the
    // first timer's fire time (0 when due), +inf when nothing is scheduled.
    double secondsUntilNextWork() const;
    // Called at the start of every turn, on the main thread (benchmarks:
    // how long the loop goes without turning). None by default.
    void setTurnObserver(std::function<void()> observer);

    // Number of scheduled valid timers (tests).
    std::size_t timerCount() const;
    // Drops every queued task and timer; for tests between cases.
    void reset();

private:
    friend class Timer;
    RunLoop();
    void schedule(const std::shared_ptr<Timer>& timer, double fireTime);
    void unschedule(Timer& timer);
    bool fireDueTimers(double upTo);
    double nextFireTime() const;   // +inf when none

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::map<std::pair<double, std::uint64_t>, std::shared_ptr<Timer>> timers_;
    std::uint64_t nextKey_ = 1;
    std::shared_ptr<Clock> clock_;
    std::atomic<std::thread::id> mainThread_;
    bool stopped_ = false;
    std::shared_ptr<const std::function<void()>> wakeHandler_;   // guarded by mutex_
    std::function<void()> turnObserver_;   // main thread
};

// Shorthand for RunLoop::main().performAfterDelay.
void performAfterDelay(double delay, std::function<void()> fn);

} // namespace foundation
