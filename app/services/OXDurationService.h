#pragma once

#include <map>
#include <optional>
#include <string>

// Named stopwatches for play times ("video_%d", "track_%d"). Times are
// seconds of the main run loop's wall clock. Main thread only.
class OXDurationService {
public:
    static OXDurationService& shared();

    OXDurationService() = default;

    // Starts the key's stopwatch afresh: any time it added up is forgotten.
    void start(const std::optional<std::string>& key);
    // Stops a running stopwatch, keeping the time it ran. A paused or unknown
    // key is left as it is.
    void pause(const std::optional<std::string>& key);
    // Runs a paused stopwatch again, keeping the time it added up so far.
    void resume(const std::optional<std::string>& key);
    // The time the key ran so far (0 for an unknown or absent key); changes nothing.
    double duration(const std::optional<std::string>& key) const;
    // The key's duration; afterwards the key is forgotten.
    double stop(const std::optional<std::string>& key);

    // True while the key's stopwatch runs.
    bool isRunning(const std::optional<std::string>& key) const;

private:
    static double now();

    std::map<std::string, double> startingTimes;   // running keys: when they (re)started
    std::map<std::string, double> durations;       // time added up by earlier runs
};
