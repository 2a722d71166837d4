// Mapping an answer of "releases" into a fresh store: read as the app reads
// it (records mapped as they are decoded) and as one decoded value, both
// stores must hold the same rows; mapping the answer again must add none.
// The stores are SQLite's in memory and the model and mappings are read once
// a process, so that an input takes milliseconds.
#include "fuzz/FuzzTargets.h"

#include "app/api/EntityClasses.h"
#include "app/api/ZVAPIMapper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "platform/store/Context.h"
#include "platform/store/EntityMapping.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectManager.h"
#include "platform/store/ObjectModel.h"
#include "platform/store/ResponseDescriptor.h"

#include <map>
#include <memory>
#include <vector>

namespace fuzz {

namespace {

struct Setup {
    Setup()
    {
        foundation::Sandbox::setRoot(scratchFolder() + "/home");
        registerEntityClasses();
        store::EntityMapping::addDefaultDateFormat(ZVAPIMapper::kDateFormat);
        auto path = foundation::Bundle::main().pathForResource("Zelvo", "momd");
        std::string error;
        model = path ? store::ObjectModel::fromFile(*path, &error) : nullptr;
        check(model != nullptr, "no object model: " + error);
        mapping = ZVAPIMapper::buildMappings();
    }
    std::shared_ptr<store::ObjectModel> model;
    std::shared_ptr<const store::EntityMapping> mapping;
};

Setup& setup()
{
    static Setup s;
    return s;
}

// An object manager over a new, empty store in memory (SQLite's own: no
// file, no log, nothing synced), made in a fraction of a file's time.
std::shared_ptr<store::ObjectManager> freshManager()
{
    auto objectStore = std::make_shared<store::ManagedObjectStore>(setup().model);
    std::string error;
    check(objectStore->addSQLitePersistentStore(":memory:", &error), "cannot open a fresh store: " + error);
    auto manager = std::make_shared<store::ObjectManager>("http://127.0.0.1/m/zv/");
    manager->setManagedObjectStore(objectStore);
    manager->addResponseDescriptor(std::make_shared<store::ResponseDescriptor>(setup().mapping, "releases", "class"));
    return manager;
}

// Every stored record of every entity, as text, by entity: its attributes
// and, for its relationships, the places of the records it points to among
// their entity's records. Which keys the store gave the records is left out
// (a mapping undone and done again takes new ones), their order is not.
using Rows = std::map<std::string, std::vector<std::string>>;

Rows rowsOf(store::ObjectManager& manager)
{
    std::string error;
    auto context = manager.managedObjectStore()->mainQueueContext();
    check(context != nullptr && !context->hasChanges(), "the mapping left changes unsaved");
    std::map<std::string, std::vector<std::shared_ptr<store::ManagedObject>>> records;
    std::map<const store::ManagedObject*, std::size_t> places;
    for (const auto& entity : setup().model->entities()) {
        auto all = context->fetch(entity->name(), nullptr, &error);
        check(all.has_value(), "cannot fetch " + entity->name() + ": " + error);
        for (std::size_t i = 0; i < all->size(); ++i)
            places[(*all)[i].get()] = i;
        records[entity->name()] = std::move(*all);
    }
    auto placeOf = [&](const std::shared_ptr<store::ManagedObject>& object) {
        return object ? std::to_string(places.at(object.get())) : std::string("nil");
    };
    Rows rows;
    for (const auto& entity : setup().model->entities()) {
        for (const auto& object : records[entity->name()]) {
            std::string row;
            for (const auto& attribute : entity->attributes()) {
                auto value = object->valueForKey(attribute.name);
                row += attribute.name + "=" + (value ? value->description() : std::string("nil")) + "|";
            }
            for (const auto& relationship : entity->relationships()) {
                row += relationship.name + "=";
                if (relationship.toMany) {
                    for (const auto& related : object->objectsForKey(relationship.name))
                        row += placeOf(related) + ",";
                } else {
                    row += placeOf(object->objectForKey(relationship.name));
                }
                row += "|";
            }
            rows[entity->name()].push_back(std::move(row));
        }
    }
    return rows;
}

} // namespace

void mappingTarget(std::string_view input)
{
    setup();
    auto streamedManager = freshManager();
    store::ObjectManager::MappingResult result;
    const bool streamedOk = streamedManager->mapResponseText("releases", 200, input, result);
    bool wholeOk = false;
    auto wholeManager = freshManager();
    {
        store::ObjectManager::MappingResult whole;
        foundation::JsonCleaning cleaning;   // as the app reads an answer
        const auto body = foundation::parseJson(input, nullptr, &cleaning);
        wholeOk = body && (body->isDictionary() || body->isArray())
                  && wholeManager->mapResponse("releases", 200, *body, whole);
    }
    check(streamedOk == wholeOk, streamedOk ? "only the streamed mapping succeeded" : "only the whole mapping succeeded");
    const Rows streamed = rowsOf(*streamedManager);
    check(streamed == rowsOf(*wholeManager), "the streamed and the whole mapping stored different rows");

    // The same answer again over what it stored: updated, not added.
    check(streamedManager->mapResponseText("releases", 200, input, result) == streamedOk,
          "mapping the answer again had another outcome");
    const Rows again = rowsOf(*streamedManager);
    for (const auto& [table, rows] : again) {
        auto before = streamed.find(table);
        check(before != streamed.end() && rows.size() <= before->second.size(),
              "mapping the answer again added rows to " + table);
    }
}

} // namespace fuzz
