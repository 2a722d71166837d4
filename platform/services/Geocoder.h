#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace services {

// What reverse geocoding found at a position.
struct Placemark {
    std::string country;
};

// Reverse geocoding: a position to the places there. No geocoding service is
// reachable from here, so without one given (`setServiceForTesting`) every
// request answers the error `kNoServiceError`. Answers arrive on the main
// run loop, never inside the call, and reach the completion whether or not
// the geocoder still exists (as a request once sent is answered).
class Geocoder {
public:
    using Completion = std::function<void(const std::vector<Placemark>& placemarks,
                                          const std::optional<std::string>& error)>;
    // The places at a position, or an error.
    struct Answer {
        std::vector<Placemark> placemarks;
        std::optional<std::string> error;
    };
    using Service = std::function<Answer(double latitude, double longitude)>;

    static constexpr const char* kNoServiceError = "No geocoding service is available";

    void reverseGeocodeLocation(double latitude, double longitude, Completion completion) const;

    // Tests: answer every request through this (empty: no service again).
    static void setServiceForTesting(Service service);
};

} // namespace services
