/*
 * Collects every event handed to `receive`, in arrival order, behind one mutex, and counts the
 * calls. `events` returns a copy, so a reader never sees a batch half appended.
 */
#include "platform/services/RecordingAnalyticsSink.h"

namespace services {

void RecordingAnalyticsSink::receive(const std::vector<AnalyticsEvent>& events)
{
    std::lock_guard lock(mutex_);
    events_.insert(events_.end(), events.begin(), events.end());
    // Each call counts as one batch, an empty one included.
    ++batches_;
}

std::vector<AnalyticsEvent> RecordingAnalyticsSink::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

std::size_t RecordingAnalyticsSink::batchCount() const
{
    std::lock_guard lock(mutex_);
    return batches_;
}

void RecordingAnalyticsSink::clear()
{
    std::lock_guard lock(mutex_);
    events_.clear();
    batches_ = 0;
}

} // namespace services
