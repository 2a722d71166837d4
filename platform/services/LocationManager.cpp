/*
 * Resolves one coarse position per start request, from the test override first and else the
 * environment variable, and delivers it, or the denial error, to the manager's handlers on the
 * main run loop. Handlers, desired accuracy and the last delivered position live in a shared State
 * behind its own mutex, and the queued delivery holds only a weak reference to it. The position is
 * chosen when startUpdatingLocation is called, not when it is delivered.
 */
#include "platform/services/LocationManager.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace services {

namespace {

std::mutex gSourceMutex;
std::optional<std::pair<double, double>> gTestSource;

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The whole text as a finite number; from_chars never looks at the locale.
std::optional<double> parseNumber(std::string_view text)
{
    text = trim(text);
    // from_chars takes no leading '+', so one is dropped unless a '-' follows: " +12.5 " trims to
    // "+12.5" and parses as 12.5, while "+-1" keeps its '+' and fails.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Partial parses, infinities and NaN are refused: "12abc" stops before "abc", and "inf" parses
    // but is not finite.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

struct LocationManager::State {
    std::mutex mutex;
    UpdateHandler onUpdate;
    FailureHandler onFailure;
    double desiredAccuracy = 3000;   // coarse: about a town
    std::optional<std::pair<double, double>> location;
};

LocationManager::LocationManager() : state_(std::make_shared<State>()) {}
LocationManager::~LocationManager() = default;

void LocationManager::onUpdate(UpdateHandler handler)
{
    std::lock_guard lock(state_->mutex);
    state_->onUpdate = std::move(handler);
}

void LocationManager::onFailure(FailureHandler handler)
{
    std::lock_guard lock(state_->mutex);
    state_->onFailure = std::move(handler);
}

void LocationManager::setDesiredAccuracy(double meters)
{
    std::lock_guard lock(state_->mutex);
    state_->desiredAccuracy = meters;
}

double LocationManager::desiredAccuracy() const
{
    std::lock_guard lock(state_->mutex);
    return state_->desiredAccuracy;
}

void LocationManager::startUpdatingLocation()
{
    std::optional<std::pair<double, double>> source;
    {
        std::lock_guard lock(gSourceMutex);
        source = gTestSource;
    }
    if (!source) {
        // An empty variable counts as unset and gives the denial, with no diagnostic.
        if (const char* text = std::getenv("ZELVO_LOCATION"); text && *text) {
            source = parseSource(text);
            if (!source)
                DIAG("Ignoring ZELVO_LOCATION, not \"LAT,LON\": %@", text);
        }
    }

    // A manager destroyed before the loop turns answers nobody.
    std::weak_ptr<State> weak = state_;
    foundation::dispatchMain([weak, source] {
        auto state = weak.lock();
        if (!state)
            return;
        if (source) {
            UpdateHandler handler;
            {
                // Handlers are copied out under the lock and called after it is released, so a
                // handler may call location() or set handlers on this manager without deadlocking
                // on the non-recursive mutex.
                std::lock_guard lock(state->mutex);
                state->location = source;
                handler = state->onUpdate;
            }
            if (handler)
                handler(source->first, source->second);
        } else {
            FailureHandler handler;
            {
                std::lock_guard lock(state->mutex);
                handler = state->onFailure;
            }
            if (handler)
                handler(kDeniedError);
        }
    });
}

std::optional<std::pair<double, double>> LocationManager::location() const
{
    std::lock_guard lock(state_->mutex);
    return state_->location;
}

void LocationManager::setSourceForTesting(std::optional<std::pair<double, double>> source)
{
    std::lock_guard lock(gSourceMutex);
    gTestSource = source;
}

std::optional<std::pair<double, double>> LocationManager::parseSource(const std::string& text)
{
    auto comma = text.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    auto latitude = parseNumber(std::string_view(text).substr(0, comma));
    auto longitude = parseNumber(std::string_view(text).substr(comma + 1));
    // Both halves must parse whole and lie within ±90 and ±180, ends included: "48.2,16.4" gives
    // (48.2, 16.4), while "48,16,3" fails because "16,3" does not parse to its end.
    if (!latitude || !longitude || std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180)
        return std::nullopt;
    return std::make_pair(*latitude, *longitude);
}

} // namespace services
