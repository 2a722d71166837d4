/*
 * Keeps named stopwatches, timed by the main run loop's wall clock. `startingTimes` holds when
 * each running key last started, and `durations` holds the sum of its finished runs. `pause` moves
 * the elapsed time into `durations`, and `resume` restarts only a paused key. An absent key is
 * ignored everywhere.
 */
#include "app/services/OXDurationService.h"

#include "platform/foundation/RunLoop.h"

OXDurationService& OXDurationService::shared()
{
    static OXDurationService service;
    return service;
}

double OXDurationService::now()
{
    return foundation::RunLoop::main().wallNow();
}

void OXDurationService::start(const std::optional<std::string>& key)
{
    if (!key)
        return;
    // Erasing first makes a restart forget any earlier total.
    durations.erase(*key);
    startingTimes[*key] = now();
}

void OXDurationService::pause(const std::optional<std::string>& key)
{
    if (!key)
        return;
    auto running = startingTimes.find(*key);
    if (running == startingTimes.end())
        return;
    // For example, starting at 10 and pausing at 25 stores 15. Resuming at 40 and pausing at 50
    // raises it to 25.
    durations[*key] += now() - running->second;
    startingTimes.erase(running);
}

void OXDurationService::resume(const std::optional<std::string>& key)
{
    // A key counts as paused only when it is not running and has a stored total. A key never
    // started, or already stopped, is not resumed.
    if (!key || startingTimes.contains(*key) || !durations.contains(*key))
        return;
    startingTimes[*key] = now();
}

double OXDurationService::duration(const std::optional<std::string>& key) const
{
    if (!key)
        return 0;
    double total = 0;
    if (auto added = durations.find(*key); added != durations.end())
        total += added->second;
    // A running key adds its current run without changing any state.
    if (auto running = startingTimes.find(*key); running != startingTimes.end())
        total += now() - running->second;
    return total;
}

double OXDurationService::stop(const std::optional<std::string>& key)
{
    // The total is read before the key's entries are erased.
    const double total = duration(key);
    if (key) {
        startingTimes.erase(*key);
        durations.erase(*key);
    }
    return total;
}

bool OXDurationService::isRunning(const std::optional<std::string>& key) const
{
    return key && startingTimes.contains(*key);
}
