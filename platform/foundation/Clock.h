#pragma once

#include <atomic>
#include <memory>

namespace foundation {

// Time source of a run loop. `now()` is monotonic seconds; `wallNow()` is
// seconds since the Unix epoch, used for dates and stopwatches.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual double wallNow() const = 0;
    // True when the clock only moves when told to (tests).
    virtual bool isManual() const { return false; }
};

class SteadyClock final : public Clock {
public:
    double now() const override;
    double wallNow() const override;
};

// A clock that stands still until `advance` moves it. The wall time starts at
// a fixed moment so dates made in tests are reproducible.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double wallStart = 1767225600.0 /* 2026-01-01T00:00:00Z */)
        : wallStart_(wallStart) {}
    double now() const override { return elapsed_.load(); }
    double wallNow() const override { return wallStart_ + elapsed_.load(); }
    bool isManual() const override { return true; }
    void advance(double seconds)
    {
        double current = elapsed_.load();
        while (!elapsed_.compare_exchange_weak(current, current + seconds)) {
        }
    }
    void setNow(double seconds) { elapsed_.store(seconds); }

private:
    double wallStart_;
    std::atomic<double> elapsed_{0.0};
};

} // namespace foundation
