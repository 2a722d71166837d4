#include "platform/store/ObjectManager.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/store/EntityMapping.h"
#include "platform/store/MappingOperation.h"
#include "platform/store/ResponseDescriptor.h"

#include <mutex>

namespace store {

bool ManagedObjectStore::addSQLitePersistentStore(const std::string& path, std::string* error)
{
    auto context = Context::open(model_, path, error);
    if (!context) {
        DIAG("Could not open the object store");
        return false;
    }
    path_ = path;
    context_ = std::move(context);
    return true;
}

namespace {

std::mutex& sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ObjectManager>& sharedManager()
{
    static std::shared_ptr<ObjectManager> manager;
    return manager;
}

} // namespace

std::shared_ptr<ObjectManager> ObjectManager::shared()
{
    std::lock_guard lock(sharedMutex());
    return sharedManager();
}

void ObjectManager::setShared(std::shared_ptr<ObjectManager> manager)
{
    std::lock_guard lock(sharedMutex());
    sharedManager() = std::move(manager);
}

bool ObjectManager::mapResponse(const std::string& path, int statusCode, const foundation::Value& body,
                                MappingResult& result, std::string* error)
{
    result.objects.clear();
    auto fail = [&](std::string message) {
        DIAG("%@", message);
        if (error)
            *error = std::move(message);
        return false;
    };

    const ResponseDescriptor* descriptor = nullptr;
    for (const auto& candidate : descriptors_) {
        if (candidate && candidate->matches(path, statusCode)) {
            descriptor = candidate.get();
            break;
        }
    }
    if (!descriptor)
        return fail(foundation::format("No response descriptor matches %@ (status %d)", path, statusCode));
    if (!descriptor->mapping())
        return fail(foundation::format("The response descriptor for %@ has no mapping", descriptor->pathPattern()));

    const foundation::Value* value = descriptor->keyPath().empty() ? &body : body.findPath(descriptor->keyPath());
    if (!value)
        return fail(foundation::format("No value at key path \"%@\" in the answer to %@", descriptor->keyPath(), path));

    std::shared_ptr<Context> context = store_ ? store_->mainQueueContext() : nullptr;
    if (!context)
        return fail(foundation::format("No object store to map the answer to %@ into", path));

    std::string mappingError;
    auto objects = MappingOperation::map(*value, *descriptor->mapping(), *context, &mappingError);
    if (!objects)
        return fail(foundation::format("Mapping the answer to %@ failed: %@", path, mappingError));

    std::string saveError;
    if (!context->save(&saveError))
        return fail(foundation::format("Saving the answer to %@ failed: %@", path, saveError));

    result.objects = std::move(*objects);
    return true;
}

} // namespace store
