#include "platform/rest/RestObjectManager.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ObjectManager.h"
#include "platform/store/SqliteStore.h"

#include <cerrno>
#include <mutex>

namespace rest {

using namespace net;

namespace {

std::mutex gSharedMutex;
std::shared_ptr<RestObjectManager> gShared;

HttpError mappingError(std::string description)
{
    return HttpError{"mapping", 0, std::move(description)};
}

// An answer that arrived whole but could not be stored: a full disk is
// told apart, so nobody blames the server for it.
HttpError storingError(std::string description, std::uint64_t answerBytes)
{
    if (!store::SqliteStore::isFullError(description))
        return mappingError(std::move(description));
    return HttpError{"posix", ENOSPC, "There is no space left on the disk to store the answer.", answerBytes};
}

} // namespace

std::shared_ptr<RestObjectManager> RestObjectManager::shared()
{
    std::lock_guard lock(gSharedMutex);
    return gShared;
}

void RestObjectManager::setShared(std::shared_ptr<RestObjectManager> manager)
{
    std::lock_guard lock(gSharedMutex);
    gShared = std::move(manager);
}

void RestObjectManager::getObjectsAtPath(const std::string& path,
                                         const std::optional<foundation::Dictionary>& parameters, Success success,
                                         Failure failure)
{
    auto fail = [failure](HttpError error) {
        foundation::dispatchMain([failure, error = std::move(error)] {
            if (failure)
                failure(error);
        });
    };
    if (!client_) {
        fail(HttpError{"transport", 0, "No HTTP client to send the request."});
        return;
    }

    auto mapper = mapper_;
    // The answer is decoded while it is mapped, not into a whole tree first.
    const bool decodeJson = false;
    client_->request("GET", path, parameters, [path, mapper, success, fail](HttpResponse& response) {
        if (response.error) {
            fail(*response.error);
            return;
        }
        if (response.status < 200 || response.status > 299) {
            fail(HttpError{"http", response.status, "The server answered with an unexpected status."});
            return;
        }
        if (!mapper) {
            auto body = response.json;
            if (!body && response.hasBody())
                body = foundation::parseJson(response.body);
            fail(mappingError(!body || !(body->isDictionary() || body->isArray())
                                  ? "The answer is not a JSON object or array."
                                  : "No object manager to map the answer."));
            return;
        }
        const std::string mappedPath = path.substr(0, path.find('?'));
        // The answer is decoded on a thread of its own and mapped a slice a
        // turn, so the main loop keeps turning; until its outcome is queued
        // it counts as a transfer still under way. Its text is handed over,
        // not copied: a large answer is megabytes.
        auto hold = std::make_shared<net::TransferHold>();
        const std::uint64_t answerBytes = response.body.size();
        mapper->mapResponseTextInSlices(
            mappedPath, response.status, std::move(response.body),
            [success, fail, hold, answerBytes](store::ObjectManager::TextMappingOutcome outcome) {
                if (!outcome.mapped)
                    fail(storingError(outcome.error, answerBytes));
                else
                    foundation::dispatchMain([success, mapped = std::move(outcome.result.objects)] {
                        if (success)
                            success(mapped);
                    });
            });
    }, decodeJson);
}

} // namespace rest
