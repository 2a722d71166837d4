/*
 * Turns timing into JSON lines that are appended to a file in the caches folder. `start` sets a
 * once-only flag under `mutex_` and writes a start record. After that, `dispatchAsync` wraps each
 * task so it is timed on its own queue, and `recordMetric` writes named values. Every record goes
 * through `append`, which serializes file access on a second mutex, `writeMutex_`, so `isStarted`
 * never waits behind a file write.
 */
#include "platform/services/PerformanceAgent.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"

#include <cstdio>
#include <filesystem>

namespace services {

namespace {

// Shows the first four characters of a key that is at least 12 characters long, followed by an
// ellipsis. A shorter key shows only the ellipsis, so a log line never carries a whole token.
std::string keyFingerprint(const std::string& key)
{
    return key.size() >= 12 ? key.substr(0, 4) + "\u2026" : std::string("\u2026");
}

} // namespace

PerformanceAgent& PerformanceAgent::shared()
{
    // Never destroyed: a timed task on another thread may still record while
    // the process exits.
    static auto* agent = new PerformanceAgent();
    return *agent;
}

void PerformanceAgent::start(const std::optional<std::string>& applicationToken)
{
    // The clock is read before the lock is taken. A caller that loses the race to another `start`
    // returns below without writing, so only the first call's moment is kept and only one start
    // record is appended.
    double now = foundation::RunLoop::main().wallNow();
    {
        std::lock_guard lock(mutex_);
        if (started_)
            return;
        started_ = true;
        startedAt_ = now;
    }
    // The token only changes what is logged; the start record is written either way.
    if (applicationToken && !applicationToken->empty())
        DIAG_NOTE("Performance agent started with token %@", keyFingerprint(*applicationToken));
    else
        DIAG_NOTE("Performance agent started without an application token; samples are kept locally");
    append(foundation::toJson(foundation::Value(foundation::Dictionary{
        {"kind", "start"},
        {"timestamp", now},
    })));
}

bool PerformanceAgent::isStarted() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

std::optional<double> PerformanceAgent::startedAt() const
{
    std::lock_guard lock(mutex_);
    return startedAt_;
}

void PerformanceAgent::dispatchAsync(std::shared_ptr<foundation::DispatchQueue> queue, std::string name,
                                     std::function<void()> task)
{
    // A null queue falls back to the main queue instead of dropping the task.
    if (!queue) {
        DIAG("No queue given for %@; running it on the main queue", name);
        queue = foundation::DispatchQueue::main();
    }
    // The label is read now, on the calling thread, and captured, so the record names the queue
    // the task was sent to.
    std::string label = queue->label();
    queue->async([this, name = std::move(name), label = std::move(label), task = std::move(task)] {
        auto& loop = foundation::RunLoop::main();
        // Two clocks are used: the duration comes from `now()`, and the record's timestamp from
        // `wallNow()`, the same wall clock that `start` and `recordMetric` stamp with.
        double began = loop.now();
        double wallBegan = loop.wallNow();
        if (task)
            task();
        double duration = loop.now() - began;
        // The flag is checked after the task has run. A task queued before `start` is still
        // recorded if it finishes after the start; one that finishes before it is not.
        if (!isStarted())
            return;
        append(foundation::toJson(foundation::Value(foundation::Dictionary{
            {"kind", "task"},
            {"name", name},
            {"queue", label},
            {"duration", duration},
            {"timestamp", wallBegan},
        })));
    });
}

void PerformanceAgent::recordMetric(const std::string& name, double value)
{
    if (!isStarted())
        return;
    append(foundation::toJson(foundation::Value(foundation::Dictionary{
        {"kind", "metric"},
        {"name", name},
        {"value", value},
        {"timestamp", foundation::RunLoop::main().wallNow()},
    })));
}

std::string PerformanceAgent::metricsFilePath()
{
    return foundation::Sandbox::caches() + "/performance/metrics.jsonl";
}

void PerformanceAgent::append(const std::string& line)
{
    // The path is built outside the lock; only the directory creation and the file write are
    // serialized.
    const std::filesystem::path file = metricsFilePath();
    bool written = false;
    {
        std::lock_guard lock(writeMutex_);
        std::error_code ec;
        // The directory is created on every append, so the file is made again if the caches folder
        // was emptied. When creation fails, the open is skipped and the failure is reported below.
        std::filesystem::create_directories(file.parent_path(), ec);
        if (std::FILE* out = ec ? nullptr : std::fopen(file.c_str(), "a")) {
            written = std::fprintf(out, "%s\n", line.c_str()) > 0;
            // A sample counts as written only if both the write and the close succeed, since a
            // failed close can mean buffered data never reached the file.
            written = std::fclose(out) == 0 && written;
        }
    }
    // The diagnostic is logged after the write lock is released.
    if (!written)
        DIAG("Could not write a performance sample to %@", file.string());
}

// Clears only the started state. Samples already in the file stay, and a later `start` appends a
// new start record.
void PerformanceAgent::resetForTesting()
{
    std::lock_guard lock(mutex_);
    started_ = false;
    startedAt_.reset();
}

} // namespace services
