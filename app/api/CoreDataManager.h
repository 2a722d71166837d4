#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace store {
class Context;
class ManagedObjectStore;
class ObjectModel;
} // namespace store

// The access point of the object store for the active-record operations. It
// holds none of the store's parts itself: it asks the application delegate (through
// the access the delegate installs) on every read, and without a delegate
// goes to what the delegate would answer, the REST layer's shared store.
class CoreDataManager {
public:
    static CoreDataManager& instance();

    // What the application delegate answers. Each function may answer nothing
    // (no delegate yet), in which case the REST layer's store is asked.
    struct DelegateAccess {
        std::function<std::shared_ptr<store::Context>()> managedObjectContext;
        std::function<std::shared_ptr<const store::ObjectModel>()> managedObjectModel;
        std::function<bool()> saveContext;   // false: no delegate to ask
    };
    static void setDelegateAccess(DelegateAccess access);

    // The main-thread context: the shared object manager's store's context.
    // None before the API client has built the store.
    std::shared_ptr<store::Context> managedObjectContext() const;
    // The object model "Zelvo".
    std::shared_ptr<const store::ObjectModel> managedObjectModel() const;
    // The REST layer's shared object store, read anew each time.
    std::shared_ptr<store::ManagedObjectStore> managedObjectStore() const;

    // "Zelvo.sqlite" unless set.
    std::string databaseName();
    void setDatabaseName(std::string name) { databaseName_ = std::move(name); }
    // The application's name unless set.
    std::string modelName();
    void setModelName(std::string name) { modelName_ = std::move(name); }
    // The bundle's "CFBundleName".
    std::string appName() const;
    // The sandbox's Documents folder.
    std::string applicationDocumentsDirectory() const;

    // Has the application delegate save its context when it has changes.
    bool saveContext();

    // The model read from the bundle resource "Zelvo" of type "momd", read
    // once for the whole run (nothing, with a log line, while it cannot be
    // read). The application delegate's model is this one.
    static std::shared_ptr<const store::ObjectModel> bundleModel();

private:
    CoreDataManager() = default;
    DelegateAccess access() const;

    std::optional<std::string> databaseName_;
    std::optional<std::string> modelName_;
};
