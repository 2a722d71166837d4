/*
 * Reads the standard steady and system clocks and turns each reading into fractional seconds since
 * that clock's epoch.
 */
#include "platform/foundation/Clock.h"

#include <chrono>

namespace foundation {

double SteadyClock::now() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SteadyClock::wallNow() const
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace foundation
