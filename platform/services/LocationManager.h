#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace services {

// A coarse location source. The position comes from $ZELVO_LOCATION
// ("LAT,LON", decimal degrees with a point) or from `setSourceForTesting`;
// without one, location services count as denied. Answers arrive on the
// main run loop, never inside `startUpdatingLocation`.
class LocationManager {
public:
    using UpdateHandler = std::function<void(double latitude, double longitude)>;
    using FailureHandler = std::function<void(const std::string& error)>;

    static constexpr const char* kDeniedError = "Location services denied";

    LocationManager();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    void onUpdate(UpdateHandler handler);
    void onFailure(FailureHandler handler);

    // Every update is delivered: no distance filter is the only kind there is.
    void setDistanceFilterNone() {}
    // Kept for callers that tune it; a single fixed source is as accurate as it is.
    void setDesiredAccuracy(double meters);
    double desiredAccuracy() const;

    // Delivers one update (or the failure) on the next turn of the main run loop.
    void startUpdatingLocation();

    // The last delivered position.
    std::optional<std::pair<double, double>> location() const;

    // Overrides $ZELVO_LOCATION for every manager; nullopt reads the variable again.
    static void setSourceForTesting(std::optional<std::pair<double, double>> source);
    // "LAT,LON" -> the position, when both are numbers in range.
    static std::optional<std::pair<double, double>> parseSource(const std::string& text);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace services
