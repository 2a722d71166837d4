/*
 * Answers reverse-geocoding requests through a replaceable process-wide service function,
 * computing the answer on the calling thread and delivering it to the completion on the main run
 * loop.
 */
#include "platform/services/Geocoder.h"

#include "platform/foundation/Dispatch.h"

#include <mutex>

namespace services {

namespace {

std::mutex gServiceMutex;
Geocoder::Service gService;

} // namespace

void Geocoder::reverseGeocodeLocation(double latitude, double longitude, Completion completion) const
{
    Service service;
    {
        std::lock_guard lock(gServiceMutex);
        // Copied under the lock and called outside it, so a slow service never holds up
        // setServiceForTesting.
        service = gService;
    }
    Answer answer = service ? service(latitude, longitude) : Answer{{}, std::string(kNoServiceError)};
    foundation::dispatchMain([completion = std::move(completion), answer = std::move(answer)] {
        if (completion)
            completion(answer.placemarks, answer.error);
    });
}

void Geocoder::setServiceForTesting(Service service)
{
    std::lock_guard lock(gServiceMutex);
    gService = std::move(service);
}

} // namespace services
