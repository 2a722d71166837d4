/*
 * Keeps analytics events in a queue under one mutex; once the queue reaches the flush threshold,
 * or on flush, the whole queue is swapped out and written after that lock is released. enqueue
 * copies the listeners (and, on a flush, the sink list) while locked and calls them unlocked, so a
 * listener or sink can call back into the router without deadlocking. deliver orders file appends
 * with a second mutex, then hands the batch to the sinks. setup must run first: until then each
 * event only raises the dropped count.
 */
#include "platform/services/AnalyticsRouter.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Uuid.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace services {

namespace {

// Enough of a key to tell two apart in a log, never the key itself.
std::string keyFingerprint(const std::string& key)
{
    // A key shorter than 12 characters shows only the ellipsis, so no part of it is logged;
    // "abcd1234efgh" logs as "abcd…".
    return key.size() >= 12 ? key.substr(0, 4) + "\u2026" : std::string("\u2026");
}

std::string jsonLine(const AnalyticsEvent& event)
{
    foundation::Dictionary object{
        {"type", event.type},
        {"name", event.name},
        {"properties", event.properties},
        {"timestamp", event.timestamp},
        {"messageId", event.messageId},
    };
    return foundation::toJson(foundation::Value(std::move(object)));
}

// Appends the batch; answers an error text, empty on success.
std::string appendLines(const std::vector<AnalyticsEvent>& batch)
{
    const std::filesystem::path file = AnalyticsRouter::eventsFilePath();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return ec.message();
    // Append mode creates the file when it is missing and keeps earlier batches, adding each new
    // one at the end.
    std::FILE* out = std::fopen(file.c_str(), "a");
    if (!out)
        return std::strerror(errno);
    // The batch is built into one string first so it goes out in a single fwrite.
    std::string text;
    for (const AnalyticsEvent& event : batch)
        text += jsonLine(event) + "\n";
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // errno is saved right after fwrite, before fclose can overwrite it.
    int error = errno;
    // fclose can fail while flushing buffered data; that counts only when the write itself
    // succeeded, so the first error is the one reported.
    if (std::fclose(out) != 0 && written) {
        written = false;
        error = errno;
    }
    return written ? std::string() : std::string(std::strerror(error));
}

} // namespace

AnalyticsRouter& AnalyticsRouter::shared()
{
    static AnalyticsRouter router;
    return router;
}

void AnalyticsRouter::setup(const AnalyticsConfiguration& configuration)
{
    // A configured 0 falls back to kDefaultFlushAt, giving batches of 20.
    std::size_t flushAt = configuration.flushAt == 0 ? kDefaultFlushAt : configuration.flushAt;
    {
        std::lock_guard lock(mutex_);
        setUp_ = true;
        flushAt_ = flushAt;
    }
    if (configuration.writeKey && !configuration.writeKey->empty())
        DIAG_NOTE("Analytics set up with write key %@, flushing every %@ events",
             keyFingerprint(*configuration.writeKey), flushAt);
    else
        DIAG_NOTE("Analytics set up without a write key, flushing every %@ events", flushAt);
}

bool AnalyticsRouter::isSetUp() const
{
    std::lock_guard lock(mutex_);
    return setUp_;
}

void AnalyticsRouter::screen(const std::string& name, const foundation::Dictionary& properties)
{
    enqueue("screen", name, properties);
}

void AnalyticsRouter::track(const std::string& event, const foundation::Dictionary& properties)
{
    enqueue("track", event, properties);
}

void AnalyticsRouter::enqueue(std::string type, const std::string& name, const foundation::Dictionary& properties)
{
    AnalyticsEvent event{std::move(type), name, properties, foundation::RunLoop::main().wallNow(), foundation::Uuid::make()};
    std::vector<std::function<void(const AnalyticsEvent&)>> listeners;
    std::vector<AnalyticsEvent> batch;
    std::vector<std::shared_ptr<AnalyticsSink>> sinks;
    {
        std::lock_guard lock(mutex_);
        // Dropped events are counted only; listeners never see them.
        if (!setUp_) {
            ++dropped_;
            return;
        }
        queue_.push_back(event);
        for (auto& [id, listener] : listeners_)
            listeners.push_back(listener);
        // With flushAt_ at 20, the 20th queued event makes the size 20, so this call swaps out all
        // 20 and leaves the queue empty.
        if (queue_.size() >= flushAt_) {
            batch.swap(queue_);
            sinks = sinks_;
        }
    }
    // Listeners run on copies outside the lock, so one removed in the meantime may still see this
    // event.
    for (auto& listener : listeners)
        listener(event);
    if (!batch.empty())
        deliver(std::move(batch), std::move(sinks));
}

void AnalyticsRouter::flush()
{
    std::vector<AnalyticsEvent> batch;
    std::vector<std::shared_ptr<AnalyticsSink>> sinks;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
        sinks = sinks_;
    }
    if (!batch.empty())
        deliver(std::move(batch), std::move(sinks));
}

void AnalyticsRouter::deliver(std::vector<AnalyticsEvent> batch, std::vector<std::shared_ptr<AnalyticsSink>> sinks)
{
    std::string error;
    {
        // A mutex separate from mutex_ means file I/O never blocks threads that are only queuing
        // events.
        std::lock_guard lock(writeMutex_);
        error = appendLines(batch);
    }
    if (!error.empty())
        DIAG("Could not write %@ analytics events to %@: %@", batch.size(), eventsFilePath(), error);
    // Sinks get the batch even when the append failed; the failure is only logged.
    for (auto& sink : sinks)
        sink->receive(batch);
}

std::size_t AnalyticsRouter::queuedCount() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::size_t AnalyticsRouter::droppedCount() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::size_t AnalyticsRouter::flushAt() const
{
    std::lock_guard lock(mutex_);
    return flushAt_;
}

void AnalyticsRouter::addSink(std::shared_ptr<AnalyticsSink> sink)
{
    if (!sink)
        return;
    std::lock_guard lock(mutex_);
    sinks_.push_back(std::move(sink));
}

void AnalyticsRouter::removeSink(const std::shared_ptr<AnalyticsSink>& sink)
{
    std::lock_guard lock(mutex_);
    // std::erase removes every entry equal to this pointer, so a sink added twice is removed
    // entirely.
    std::erase(sinks_, sink);
}

int AnalyticsRouter::onEvent(std::function<void(const AnalyticsEvent&)> listener)
{
    std::lock_guard lock(mutex_);
    listeners_.emplace(nextListenerId_, std::move(listener));
    // Ids start at 1 and only grow, so a removed id is never handed out again.
    return nextListenerId_++;
}

void AnalyticsRouter::removeEventListener(int id)
{
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

std::string AnalyticsRouter::eventsFilePath()
{
    return foundation::Sandbox::caches() + "/analytics/events.jsonl";
}

void AnalyticsRouter::resetForTesting()
{
    std::lock_guard lock(mutex_);
    setUp_ = false;
    flushAt_ = kDefaultFlushAt;
    // Queued events are discarded here, neither written nor passed to sinks.
    queue_.clear();
    dropped_ = 0;
    sinks_.clear();
    listeners_.clear();
}

} // namespace services
