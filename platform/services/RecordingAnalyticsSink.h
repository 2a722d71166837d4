#pragma once

#include "platform/services/AnalyticsRouter.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace services {

// Keeps every flushed event it receives (tests, diagnostics).
class RecordingAnalyticsSink final : public AnalyticsSink {
public:
    void receive(const std::vector<AnalyticsEvent>& events) override;

    std::vector<AnalyticsEvent> events() const;
    // Number of batches received.
    std::size_t batchCount() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<AnalyticsEvent> events_;
    std::size_t batches_ = 0;
};

} // namespace services
