#include "platform/rest/RestObjectManager.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ObjectManager.h"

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
    client_->request("GET", path, parameters, [path, mapper, success, fail](const HttpResponse& response) {
        if (response.error) {
            fail(*response.error);
            return;
        }
        if (response.status < 200 || response.status > 299) {
            fail(HttpError{"http", response.status, "The server answered with an unexpected status."});
            return;
        }
        std::optional<foundation::Value> body = response.json;
        if (!body && response.hasBody())
            body = foundation::parseJson(response.body);
        if (!body || !(body->isDictionary() || body->isArray())) {
            fail(mappingError("The answer is not a JSON object or array."));
            return;
        }
        if (!mapper) {
            fail(mappingError("No object manager to map the answer."));
            return;
        }
        store::ObjectManager::MappingResult result;
        std::string error;
        if (!mapper->mapResponse(path.substr(0, path.find('?')), response.status, *body, result, &error)) {
            fail(mappingError(error));
            return;
        }
        foundation::dispatchMain([success, mapped = std::move(result.objects)] {
            if (success)
                success(mapped);
        });
    });
}

} // namespace rest
