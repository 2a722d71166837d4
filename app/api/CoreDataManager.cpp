/*
 * Resolves the store's context, its model and saving through a singleton that lives for the whole
 * process. Each read first calls the function the application delegate installed under a mutex.
 * When that function is unset or returns nothing, the read falls back to the shared object
 * manager's store, or to the model read once from the bundle. bundleModel also registers the
 * entity classes before returning, so any store built over that model makes the app's types.
 */
#include "app/api/CoreDataManager.h"

#include "app/api/EntityClasses.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/store/Context.h"
#include "platform/store/ObjectManager.h"
#include "platform/store/ObjectModel.h"

namespace {
constexpr const char* kModelResource = "Zelvo";
constexpr const char* kModelType = "momd";
constexpr const char* kDatabaseName = "Zelvo.sqlite";

std::mutex& accessMutex()
{
    static std::mutex mutex;
    return mutex;
}

CoreDataManager::DelegateAccess& installedAccess()
{
    static CoreDataManager::DelegateAccess access;
    return access;
}
} // namespace

CoreDataManager& CoreDataManager::instance()
{
    // Heap-allocated and never deleted, so no destructor runs at exit.
    static CoreDataManager* manager = new CoreDataManager();   // kept for the whole run
    return *manager;
}

void CoreDataManager::setDelegateAccess(DelegateAccess access)
{
    std::lock_guard lock(accessMutex());
    installedAccess() = std::move(access);
}

CoreDataManager::DelegateAccess CoreDataManager::access() const
{
    std::lock_guard lock(accessMutex());
    // Returns a copy, so the functions are called outside the lock and a delegate that calls back
    // into setDelegateAccess cannot deadlock.
    return installedAccess();
}

std::shared_ptr<store::ManagedObjectStore> CoreDataManager::managedObjectStore() const
{
    auto manager = store::ObjectManager::shared();
    return manager ? manager->managedObjectStore() : nullptr;
}

std::shared_ptr<store::Context> CoreDataManager::managedObjectContext() const
{
    // An installed function that returns null falls through to the store's main-queue context,
    // just as an unset one does.
    if (auto ask = access().managedObjectContext)
        if (auto context = ask())
            return context;
    auto store = managedObjectStore();
    return store ? store->mainQueueContext() : nullptr;
}

std::shared_ptr<const store::ObjectModel> CoreDataManager::managedObjectModel() const
{
    if (auto ask = access().managedObjectModel)
        if (auto model = ask())
            return model;
    return bundleModel();
}

std::shared_ptr<const store::ObjectModel> CoreDataManager::bundleModel()
{
    static std::mutex mutex;
    static std::shared_ptr<const store::ObjectModel> model;
    // Whoever builds a store over the model gets the app's entity classes.
    registerEntityClasses();
    std::lock_guard lock(mutex);
    // A failed read leaves model empty, so a later call tries the bundle again.
    if (model)
        return model;
    auto path = foundation::Bundle::main().pathForResource(kModelResource, kModelType);
    if (!path) {
        DIAG("The object model %@.%@ is not in the bundle", kModelResource, kModelType);
        return nullptr;
    }
    std::string error;
    model = store::ObjectModel::fromFile(*path, &error);
    if (!model)
        DIAG("The object model %@ could not be read: %@", *path, error);
    return model;
}

std::string CoreDataManager::databaseName()
{
    if (!databaseName_)
        databaseName_ = kDatabaseName;
    return *databaseName_;
}

std::string CoreDataManager::modelName()
{
    if (!modelName_)
        modelName_ = appName();
    return *modelName_;
}

std::string CoreDataManager::appName() const
{
    auto name = foundation::Bundle::main().infoValue("CFBundleName");
    return name ? name->stringValue() : std::string();
}

std::string CoreDataManager::applicationDocumentsDirectory() const { return foundation::Sandbox::documents(); }

bool CoreDataManager::saveContext()
{
    // A delegate that returns false, or none installed, leads to saving the context directly; a
    // failed save is only logged and the result is still true.
    if (auto save = access().saveContext; save && save())
        return true;
    // No delegate: save the context it would have saved.
    if (auto context = managedObjectContext(); context && context->hasChanges()) {
        std::string error;
        if (!context->save(&error))
            DIAG("Saving the main context failed: %@", error);
    }
    return true;
}
