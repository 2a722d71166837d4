#pragma once

#include "platform/foundation/Value.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace services {

struct AnalyticsConfiguration {
    std::optional<std::string> writeKey;
    // Events queued before a flush; 0 means the default (20).
    std::size_t flushAt = 20;
};

struct AnalyticsEvent {
    std::string type;   // "screen" | "track"
    std::string name;
    foundation::Dictionary properties;
    double timestamp = 0;    // wall seconds from the main run loop's clock
    std::string messageId;   // unique per event, made when it is queued
};

// Receives each flushed batch, in the order the events were queued.
class AnalyticsSink {
public:
    virtual ~AnalyticsSink() = default;
    virtual void receive(const std::vector<AnalyticsEvent>& events) = 0;
};

// Queues screen and track events in memory. When the queue holds `flushAt`
// events (or on `flush`) the batch is appended as JSON lines to
// <caches>/analytics/events.jsonl and then handed to every sink. Events sent
// before `setup` are dropped. Any thread may call.
class AnalyticsRouter {
public:
    static constexpr std::size_t kDefaultFlushAt = 20;

    static AnalyticsRouter& shared();

    // Later calls replace the configuration; the queue is kept.
    void setup(const AnalyticsConfiguration& configuration);
    bool isSetUp() const;

    void screen(const std::string& name, const foundation::Dictionary& properties = {});
    void track(const std::string& event, const foundation::Dictionary& properties = {});

    // Writes and hands out whatever is queued; nothing happens when it is empty.
    void flush();

    std::size_t queuedCount() const;
    // Events sent before `setup`.
    std::size_t droppedCount() const;
    std::size_t flushAt() const;

    void addSink(std::shared_ptr<AnalyticsSink> sink);
    void removeSink(const std::shared_ptr<AnalyticsSink>& sink);

    // Sees each event as it is queued, before any flush. Returns an id for
    // `removeEventListener`.
    int onEvent(std::function<void(const AnalyticsEvent&)> listener);
    void removeEventListener(int id);

    // The file flushed batches are appended to.
    static std::string eventsFilePath();

    // Forgets the queue, sinks, listeners, counters and the configuration.
    void resetForTesting();

private:
    AnalyticsRouter() = default;
    void enqueue(std::string type, const std::string& name, const foundation::Dictionary& properties);
    void deliver(std::vector<AnalyticsEvent> batch, std::vector<std::shared_ptr<AnalyticsSink>> sinks);

    mutable std::mutex mutex_;
    bool setUp_ = false;
    std::size_t flushAt_ = kDefaultFlushAt;
    std::vector<AnalyticsEvent> queue_;
    std::size_t dropped_ = 0;
    std::vector<std::shared_ptr<AnalyticsSink>> sinks_;
    std::map<int, std::function<void(const AnalyticsEvent&)>> listeners_;
    int nextListenerId_ = 1;
    // Keeps batches from interleaving in the file when two threads flush.
    std::mutex writeMutex_;
};

} // namespace services
