#pragma once

#include "platform/net/HttpTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {
class ManagedObject;
class ObjectManager;
}

namespace net {
class HttpClient;
}

namespace rest {

using net::HttpClient;
using net::HttpError;

// The REST layer's object manager: requests through the shared HTTP client,
// answers mapped into the object store by the store's response descriptors.
class RestObjectManager {
public:
    RestObjectManager(std::shared_ptr<HttpClient> client, std::shared_ptr<store::ObjectManager> mapper)
        : client_(std::move(client)), mapper_(std::move(mapper))
    {
    }

    static std::shared_ptr<RestObjectManager> shared();
    static void setShared(std::shared_ptr<RestObjectManager> manager);

    std::shared_ptr<HttpClient> httpClient() const { return client_; }
    std::shared_ptr<store::ObjectManager> objectManager() const { return mapper_; }

    using Success = std::function<void(const std::vector<std::shared_ptr<store::ManagedObject>>& mapped)>;
    using Failure = std::function<void(const HttpError& error)>;

    // GET the path; a 2xx answer whose path matches a response descriptor is
    // mapped into the store and saved, then `success` is queued on the main
    // queue. Any other outcome (transport failure, status outside 200-299,
    // undecodable body, no descriptor, mapping or save failure) queues
    // `failure` with an error saying which.
    void getObjectsAtPath(const std::string& path, const std::optional<foundation::Dictionary>& parameters,
                          Success success, Failure failure);

private:
    std::shared_ptr<HttpClient> client_;
    std::shared_ptr<store::ObjectManager> mapper_;
};

} // namespace rest
