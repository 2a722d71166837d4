#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

class Context;
class ManagedObject;
class ObjectModel;
class ResponseDescriptor;

// The object store of the REST layer: the model, the SQLite file and the one
// main-thread context over it.
class ManagedObjectStore {
public:
    explicit ManagedObjectStore(std::shared_ptr<const ObjectModel> model) : model_(std::move(model)) {}

    std::shared_ptr<const ObjectModel> model() const { return model_; }
    // Opens the store file (moving a corrupt one aside). False with `error`
    // when no store could be opened; the context then stays absent.
    bool addSQLitePersistentStore(const std::string& path, std::string* error = nullptr);
    const std::string& persistentStorePath() const { return path_; }
    // The main-thread context; absent until a store was added.
    std::shared_ptr<Context> mainQueueContext() const { return context_; }

private:
    std::shared_ptr<const ObjectModel> model_;
    std::string path_;
    std::shared_ptr<Context> context_;
};

// The REST layer's object manager: base URL, object store and response
// descriptors. The HTTP side (requests and their callbacks) sits on top of
// `mapResponse`.
class ObjectManager {
public:
    explicit ObjectManager(std::string baseURL) : baseURL_(std::move(baseURL)) {}

    static std::shared_ptr<ObjectManager> shared();
    static void setShared(std::shared_ptr<ObjectManager> manager);

    const std::string& baseURL() const { return baseURL_; }
    void setBaseURL(std::string url) { baseURL_ = std::move(url); }

    std::shared_ptr<ManagedObjectStore> managedObjectStore() const { return store_; }
    void setManagedObjectStore(std::shared_ptr<ManagedObjectStore> store) { store_ = std::move(store); }

    void addResponseDescriptor(std::shared_ptr<const ResponseDescriptor> descriptor)
    {
        descriptors_.push_back(std::move(descriptor));
    }
    const std::vector<std::shared_ptr<const ResponseDescriptor>>& responseDescriptors() const { return descriptors_; }

    struct MappingResult {
        std::vector<std::shared_ptr<ManagedObject>> objects;
    };

    // Maps one answer: the first descriptor that matches the path and status
    // maps the value at its key path into the main context, which is then
    // saved. False with `error` when no descriptor matches, the key path is
    // absent, the mapping fails or the save fails (mapped changes then stay
    // pending in the context).
    bool mapResponse(const std::string& path, int statusCode, const foundation::Value& body, MappingResult& result,
                     std::string* error = nullptr);

    // The same from the answer's text. When the key path leads to an array,
    // its records are decoded, mapped and written one by one in a single
    // transaction, so the whole answer never sits in memory as values and
    // records at once; a text that turns out malformed on the way leaves the
    // store and its objects as they were. Any other answer, and a write that
    // fails (whose changes then stay pending), go the way of `mapResponse`.
    // `notJson` is set when the text is not a JSON object or array.
    bool mapResponseText(const std::string& path, int statusCode, std::string_view text, MappingResult& result,
                         std::string* error = nullptr, bool* notJson = nullptr);

private:
    const ResponseDescriptor* descriptorFor(const std::string& path, int statusCode) const;

    std::string baseURL_;
    std::shared_ptr<ManagedObjectStore> store_;
    std::vector<std::shared_ptr<const ResponseDescriptor>> descriptors_;
};

} // namespace store
