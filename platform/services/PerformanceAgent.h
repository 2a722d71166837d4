#pragma once

#include "platform/foundation/Dispatch.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace services {

// Measures the app's background work. Once started, each task handed to
// `dispatchAsync` and each `recordMetric` becomes one JSON line in
// <caches>/performance/metrics.jsonl. Times come from the main run loop's clock.
class PerformanceAgent {
public:
    static PerformanceAgent& shared();

    // Starts once (later calls do nothing) and records the start moment.
    void start(const std::optional<std::string>& applicationToken);
    bool isStarted() const;
    // Wall seconds of `start`.
    std::optional<double> startedAt() const;

    // Runs `task` on `queue` (asynchronously, like `queue->async`) and, when
    // started, records its name, the queue's label and how long it ran.
    // The task always runs, started or not; a null queue means the main queue.
    void dispatchAsync(std::shared_ptr<foundation::DispatchQueue> queue, std::string name, std::function<void()> task);

    // Records a named value; dropped before `start`.
    void recordMetric(const std::string& name, double value);

    static std::string metricsFilePath();

    void resetForTesting();

private:
    PerformanceAgent() = default;
    void append(const std::string& line);

    mutable std::mutex mutex_;
    bool started_ = false;
    std::optional<double> startedAt_;
    std::mutex writeMutex_;
};

} // namespace services
