#include "app/api/ZVAPIMapper.h"

#include "app/api/CoreDataManager.h"
#include "app/api/EntityClasses.h"
#include "app/services/OXConfigService.h"
#include "platform/foundation/Log.h"
#include "platform/store/EntityMapping.h"
#include "platform/store/ObjectManager.h"
#include "platform/store/ResponseDescriptor.h"

#include <algorithm>

std::shared_ptr<ZVAPIMapper> ZVAPIMapper::create()
{
    std::shared_ptr<ZVAPIMapper> mapper(new ZVAPIMapper());
    mapper->init();
    return mapper;
}

void ZVAPIMapper::init()
{
    waitingForUserLoading_ = false;
    initializeObjectStore();
}

std::string ZVAPIMapper::apiEndpoint() const { return OXConfigService::shared().apiEndpoint(); }

std::string ZVAPIMapper::baseURL() const { return apiEndpoint() + "/m/zv/"; }

void ZVAPIMapper::initializeObjectStore()
{
    registerEntityClasses();
    auto& coreData = CoreDataManager::instance();

    // 1. The object manager, against the API's base URL.
    auto manager = std::make_shared<store::ObjectManager>(baseURL());

    // 2. The answers' date format, for every mapping (once per process).
    auto formats = store::EntityMapping::defaultDateFormats();
    if (std::find(formats.begin(), formats.end(), kDateFormat) == formats.end())
        store::EntityMapping::addDefaultDateFormat(kDateFormat);

    // 3. The object store over the application's model.
    auto model = coreData.managedObjectModel();
    auto objectStore = std::make_shared<store::ManagedObjectStore>(model);
    manager->setManagedObjectStore(objectStore);

    // 4-7. The store file in Documents, with its main context (which keeps
    // the index that finds records by their identification attribute).
    std::string path = coreData.applicationDocumentsDirectory() + "/" + coreData.databaseName();
    DIAG("%@", path);
    std::string error;
    if (!model)
        DIAG("No object model: the store stays closed");
    else if (!objectStore->addSQLitePersistentStore(path, &error))
        DIAG("The store could not be opened: %@", error);

    // 8-10. Mappings and the answers they apply to.
    auto classMapping = buildMappings();
    manager->addResponseDescriptor(std::make_shared<store::ResponseDescriptor>(classMapping, "releases", "class"));
    manager->addResponseDescriptor(
        std::make_shared<store::ResponseDescriptor>(classMapping, "releases/:release_id", "class"));

    // 11.
    store::ObjectManager::setShared(std::move(manager));
}
