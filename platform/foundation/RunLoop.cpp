/*
 * Runs one process-wide main loop that holds a queue of posted tasks and a map of timers ordered
 * by fire time, then by sequence key, both guarded by one mutex. A condition variable and an
 * optional wake handler rouse a waiting loop. Each turn swaps out the whole task batch, runs it
 * unlocked, then fires due timers. run blocks between turns, runUntil polls a condition against a
 * real-time deadline, and advance steps a manual clock from timer to timer. Each timer keeps its
 * own valid flag and callback, which invalidate and reset clear so captured state is released.
 */
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace foundation {

namespace {
constexpr int kIdleTurnLimit = 100000;   // guards against a task that re-posts itself forever
// Fire times are sums of fractions of seconds; a timer due within this much
// of a moment counts as due at that moment.
constexpr double kTimeSlack = 1e-9;
// runUntil re-checks its condition at least this often: the condition may be
// made true by another thread without posting to the loop.
constexpr double kConditionPoll = 0.005;

// Real elapsed seconds from the steady clock. runUntil's deadline uses it whatever Clock the loop
// has, so a manual clock cannot stall a timeout.
double realNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

// ---- Timer ----

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback)
{
    // A negative interval is clamped to zero. The first fire comes one interval after the loop
    // clock's now, always on the main loop.
    std::shared_ptr<Timer> timer(new Timer(interval < 0 ? 0 : interval, repeats, std::move(callback)));
    RunLoop& loop = RunLoop::main();
    loop.schedule(timer, loop.now() + timer->interval_);
    return timer;
}

void Timer::invalidate()
{
    if (!valid_)
        return;
    valid_ = false;
    // Unscheduling looks up the fireTime_ and key_ that schedule stored. A timer that
    // fireDueTimers already took out simply misses in the map.
    RunLoop::main().unschedule(*this);
    callback_ = nullptr;   // lets go of whatever the callback kept alive
}

void Timer::fire()
{
    if (!valid_)
        return;
    // keepAlive holds the timer in case the callback drops the last outside reference. The
    // callback is copied, so an invalidate inside it can clear callback_ while the copy still
    // runs.
    auto keepAlive = shared_from_this();
    Callback cb = callback_;
    if (cb)
        cb(*this);
    if (!repeats_)
        invalidate();
}

// ---- RunLoop ----

RunLoop::RunLoop() : clock_(std::make_shared<SteadyClock>()), mainThread_(std::this_thread::get_id()) {}

RunLoop& RunLoop::main()
{
    // Never destroyed: other threads may still post while the process ends.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

bool RunLoop::isMainThread()
{
    return std::this_thread::get_id() == main().mainThread_.load();
}

void RunLoop::adoptCurrentThreadAsMain()
{
    mainThread_.store(std::this_thread::get_id());
}

void RunLoop::setClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(mutex_);
    clock_ = clock ? std::move(clock) : std::make_shared<SteadyClock>();
}

std::shared_ptr<Clock> RunLoop::clock() const
{
    std::lock_guard lock(mutex_);
    return clock_;
}

double RunLoop::now() const { return clock()->now(); }
double RunLoop::wallNow() const { return clock()->wallNow(); }

std::shared_ptr<ManualClock> RunLoop::manualClock() const
{
    return std::dynamic_pointer_cast<ManualClock>(clock());
}

void RunLoop::post(std::function<void()> task)
{
    std::shared_ptr<const std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // The wake handler is copied under the lock and called after the lock is released, so the
        // handler may itself post or schedule.
        wake = wakeHandler_;
    }
    wake_.notify_all();
    // The main thread asks for pending work before it waits again.
    if (wake && !isMainThread())
        (*wake)();
}

void RunLoop::setWakeHandler(std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    wakeHandler_ = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
}

double RunLoop::secondsUntilNextWork() const
{
    std::lock_guard lock(mutex_);
    if (!tasks_.empty())
        return 0;
    if (timers_.empty())
        return std::numeric_limits<double>::infinity();
    // Zero when a task is queued, infinity when there are neither tasks nor timers, else the
    // seconds until the earliest timer, never negative.
    return std::max(0.0, timers_.begin()->first.first - clock_->now());
}

void RunLoop::performAfterDelay(double delay, std::function<void()> fn)
{
    Timer::scheduled(delay, false, [fn = std::move(fn)](Timer&) { fn(); });
}

void performAfterDelay(double delay, std::function<void()> fn)
{
    RunLoop::main().performAfterDelay(delay, std::move(fn));
}

void RunLoop::schedule(const std::shared_ptr<Timer>& timer, double fireTime)
{
    std::shared_ptr<const std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        timer->fireTime_ = fireTime;
        timer->key_ = nextKey_++;
        // Timers are ordered by fire time, then by scheduling order: two timers due at 2.0 with
        // keys 5 and 6 fire 5 first. Each schedule takes a fresh key, so a rescheduled timer gets
        // a new slot.
        timers_.emplace(std::make_pair(fireTime, timer->key_), timer);
        wake = wakeHandler_;
    }
    wake_.notify_all();
    if (wake && !isMainThread())
        (*wake)();
}

void RunLoop::unschedule(Timer& timer)
{
    std::lock_guard lock(mutex_);
    timers_.erase(std::make_pair(timer.fireTime_, timer.key_));
}

double RunLoop::nextFireTime() const
{
    std::lock_guard lock(mutex_);
    if (timers_.empty())
        return std::numeric_limits<double>::infinity();
    return timers_.begin()->first.first;
}

bool RunLoop::fireDueTimers(double upTo)
{
    std::vector<std::shared_ptr<Timer>> due;
    {
        std::lock_guard lock(mutex_);
        // Every timer due by upTo, within kTimeSlack, is taken out under the lock and fired after
        // the lock is released, so callbacks may schedule or invalidate timers. A timer that a
        // callback schedules does not fire in this round.
        for (auto it = timers_.begin(); it != timers_.end() && it->first.first <= upTo + kTimeSlack;) {
            due.push_back(it->second);
            it = timers_.erase(it);
        }
    }
    for (auto& timer : due) {
        // A timer invalidated by an earlier callback in this round is skipped.
        if (!timer->valid_)
            continue;
        Timer::Callback cb = timer->callback_;
        if (cb)
            cb(*timer);
        if (!timer->valid_)
            continue;
        if (!timer->repeats_) {
            timer->valid_ = false;
            timer->callback_ = nullptr;
            continue;
        }
        // A repeating timer keeps its rhythm and skips the fires it missed.
        double next = timer->fireTime_ + timer->interval_;
        double current = now();
        if (timer->interval_ > 0 && next < current)
            next += std::ceil((current - next) / timer->interval_) * timer->interval_;
        // A zero interval repeats at the current time, so such a timer is due again on every turn.
        if (timer->interval_ <= 0)
            next = current;
        schedule(timer, next);
    }
    return !due.empty();
}

void RunLoop::setTurnObserver(std::function<void()> observer) { turnObserver_ = std::move(observer); }

bool RunLoop::runOnce()
{
    if (turnObserver_)
        turnObserver_();
    // Tasks posted while this batch runs wait for the next turn, so a task that reposts itself
    // still lets timers fire between turns.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
    }
    for (auto& task : batch)
        task();
    bool firedTimers = fireDueTimers(now());
    // True when anything ran; runUntilIdle keeps turning on this.
    return !batch.empty() || firedTimers;
}

void RunLoop::runUntilIdle()
{
    // Stops at the first turn that did nothing, or after kIdleTurnLimit turns.
    for (int turn = 0; turn < kIdleTurnLimit && runOnce(); ++turn) {
    }
}

void RunLoop::advance(double seconds)
{
    auto manual = manualClock();
    if (!manual) {
        runUntilIdle();
        return;
    }
    // Example: manual now 0, advance(3), timers at 1 and 2.5. The clock steps to 1, then to 2.5,
    // with runUntilIdle after each step, and ends at 3. Without a manual clock, only the work
    // already due runs and no time is stepped.
    double target = manual->now() + (seconds > 0 ? seconds : 0);
    runUntilIdle();
    for (;;) {
        double next = nextFireTime();
        if (next > target + kTimeSlack)
            break;
        // An overdue timer leaves the clock where it is, so time never moves backwards.
        if (next > manual->now())
            manual->setNow(next);
        runUntilIdle();
    }
    manual->setNow(target);
    runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    const double deadline = realNow() + timeoutSeconds;
    for (;;) {
        runUntilIdle();
        if (done())
            return true;
        double remaining = deadline - realNow();
        if (remaining <= 0)
            return false;
        std::unique_lock lock(mutex_);
        // A task posted after the idle run is handled at once, without waiting.
        if (!tasks_.empty())
            continue;
        double wait = std::min(remaining, kConditionPoll);
        // With a manual clock, timers only come due when the clock is advanced, so they do not
        // shorten the wait.
        if (!clock_->isManual() && !timers_.empty())
            wait = std::min(wait, std::max(0.0, timers_.begin()->first.first - clock_->now()));
        wake_.wait_for(lock, std::chrono::duration<double>(wait));
    }
}

void RunLoop::run()
{
    {
        std::lock_guard lock(mutex_);
        // A stop made before run is called is forgotten here; only a stop during the run ends it.
        stopped_ = false;
    }
    for (;;) {
        runOnce();
        std::unique_lock lock(mutex_);
        if (stopped_)
            return;
        if (!tasks_.empty())
            continue;
        if (timers_.empty()) {
            // With no timers, the loop sleeps until a post, a schedule or stop notifies wake_.
            wake_.wait(lock, [this] { return stopped_ || !tasks_.empty() || !timers_.empty(); });
        } else {
            double wait = timers_.begin()->first.first - clock_->now();
            // A timer already due skips the wait, and the next turn fires it.
            if (wait > 0)
                wake_.wait_for(lock, std::chrono::duration<double>(wait));
        }
    }
}

void RunLoop::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

std::size_t RunLoop::timerCount() const
{
    std::lock_guard lock(mutex_);
    return timers_.size();
}

void RunLoop::reset()
{
    // Timers and tasks are swapped out under the lock, so their callbacks and tasks are destroyed
    // after the lock is released.
    std::map<std::pair<double, std::uint64_t>, std::shared_ptr<Timer>> timers;
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        timers.swap(timers_);
        tasks.swap(tasks_);
    }
    for (auto& [key, timer] : timers) {
        // Cleared timers are invalid, so a later invalidate or fire on them does nothing.
        timer->valid_ = false;
        timer->callback_ = nullptr;
    }
}

} // namespace foundation
