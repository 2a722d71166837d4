#include "platform/store/ObjectManager.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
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

const ResponseDescriptor* ObjectManager::descriptorFor(const std::string& path, int statusCode) const
{
    for (const auto& candidate : descriptors_)
        if (candidate && candidate->matches(path, statusCode))
            return candidate.get();
    return nullptr;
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

    const ResponseDescriptor* descriptor = descriptorFor(path, statusCode);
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

bool ObjectManager::mapResponseText(const std::string& path, int statusCode, std::string_view text,
                                    MappingResult& result, std::string* error, bool* notJson)
{
    result.objects.clear();
    if (notJson)
        *notJson = false;
    // The whole answer as values, mapped as `mapResponse` does.
    auto mapWhole = [&]() {
        auto body = foundation::parseJson(text);
        if (!body || !(body->isDictionary() || body->isArray())) {
            if (notJson)
                *notJson = true;
            if (error)
                *error = "The answer is not a JSON object or array.";
            return false;
        }
        return mapResponse(path, statusCode, *body, result, error);
    };

    const ResponseDescriptor* descriptor = descriptorFor(path, statusCode);
    std::shared_ptr<Context> context = store_ ? store_->mainQueueContext() : nullptr;
    // Changes already pending would be written with the first record: the
    // usual way keeps them out of a failed answer's fate.
    if (!descriptor || !descriptor->mapping() || descriptor->keyPath().empty() || !context || context->inTransaction()
        || context->hasChanges())
        return mapWhole();
    if (!context->beginTransaction())
        return mapWhole();

    MappingStream stream(*descriptor->mapping(), *context);
    bool writeFailed = false;
    bool superseded = false;
    std::string why;
    auto document = foundation::parseJsonStreaming(
        text, descriptor->keyPath(),
        [&](foundation::Value&& element) {
            stream.add(element);
            if (context->flush(&why))
                return true;
            writeFailed = true;
            return false;
        },
        &why, &superseded);

    if (document && superseded && (document->isDictionary() || document->isArray())) {
        // A later member of the same key replaced the records mapped as they
        // came: the last one counts, so the answer is mapped as one value.
        context->rollbackTransaction();
        return mapResponse(path, statusCode, *document, result, error);
    }

    const foundation::Value* records = document ? document->findPath(descriptor->keyPath()) : nullptr;
    if (!document || !(records && records->isArray())) {
        // Malformed, or no array at the key path after all (one object, or
        // nothing): put everything back and take the usual way, which says
        // what went wrong or maps the one object.
        context->rollbackTransaction();
        if (!document && !writeFailed) {
            if (notJson)
                *notJson = true;
            std::string message = "The answer is not a JSON object or array.";
            DIAG("Decoding the answer to %@ failed: %@", path, why);
            if (error)
                *error = std::move(message);
            return false;
        }
        if (document && (document->isDictionary() || document->isArray()))
            return mapResponse(path, statusCode, *document, result, error);   // nothing was handed out
        return mapWhole();
    }
    if (!context->commitTransaction(&why)) {
        DIAG("Writing the answer to %@ failed: %@; mapping it again to keep its changes", path, why);
        return mapWhole();
    }
    result.objects = stream.takeObjects();
    return true;
}

} // namespace store
