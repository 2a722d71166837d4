/*
 * Keeps an object graph in memory on top of an `SqliteStore`. `registered_` is an identity map of
 * weak pointers keyed by entity and primary key, so each stored row has at most one live object.
 * `changed_` holds strong pointers to inserted, modified and deleted objects until a save writes
 * them in one store transaction. `fetch` merges stored rows with those unsaved changes.
 * `findByAttribute` builds per-attribute indexes lazily, and `identificationIndexChanged` keeps
 * them current as values change. A long transaction, opened by `beginTransaction` and ended by
 * `commitTransaction`, writes in pieces through `save` or `flush`. It stamps each written object
 * with `transaction_`, so `revertWritten` can undo exactly those objects when the store rolls
 * back.
 */
#include "platform/store/Context.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/AttributeValues.h"
#include "platform/store/Predicate.h"
#include "platform/store/SqliteStore.h"

#include <algorithm>
#include <mutex>

namespace store {

namespace {

// Guards the process-wide factory map, which `registerClass` and every context's `factoryFor`
// share across threads.
std::mutex gFactoriesMutex;
std::map<std::string, Context::Factory>& factories()
{
    static std::map<std::string, Context::Factory> f;
    return f;
}

// Stores the message only when the caller asked for one, and always answers false so failure paths
// can `return fail(...)`.
bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

} // namespace

// ---- opening ----

Context::~Context() = default;

void Context::registerClass(const std::string& entity, Factory factory)
{
    std::lock_guard lock(gFactoriesMutex);
    // Registering an entity again replaces its factory.
    factories()[entity] = std::move(factory);
}

std::shared_ptr<Context> Context::open(std::shared_ptr<const ObjectModel> model, const std::string& path,
                                       std::string* error)
{
    // A null model fails here, before any store is opened.
    if (!model) {
        fail(error, "no object model");
        return nullptr;
    }
    std::shared_ptr<Context> context(new Context());
    // `model_` takes its copy before the model is moved into the store below; the reverse order
    // would leave `model_` null.
    context->model_ = model;
    context->path_ = path;
    // On failure, `error` carries whatever `SqliteStore::open` reported, and the half-made context
    // is freed.
    context->store_ = SqliteStore::open(std::move(model), path, error);
    if (!context->store_)
        return nullptr;
    return context;
}

// ---- objects ----

std::shared_ptr<ManagedObject> Context::makeObject(const EntityDescription& entity, std::int64_t primaryKey)
{
    std::shared_ptr<ManagedObject> object;
    if (const Factory* factory = factoryFor(entity))
        object = (*factory)();
    // A factory that returns null falls back to a plain `ManagedObject`, just as a missing factory
    // does.
    if (!object)
        object = std::make_shared<ManagedObject>();
    object->context_ = weak_from_this();
    object->entity_ = &entity;
    object->primaryKey_ = primaryKey;
    // Slots are sized to the entity, with attributes unset and relationships empty and not loaded.
    // `insert` or `materialize` fills them afterwards.
    object->attributes_.assign(entity.attributes().size(), std::nullopt);
    object->relationships_.assign(entity.relationships().size(), ManagedObject::RelationshipSlot{});
    // The identity map holds only a weak pointer and overwrites any earlier entry for the same
    // key.
    registered_[{&entity, primaryKey}] = object;
    return object;
}

// Factories are registered once at start-up and never removed, so a pointer
// to one stays good.
const Context::Factory* Context::factoryFor(const EntityDescription& entity)
{
    // The per-context cache also remembers "no factory" as null. The global lock is taken once per
    // entity, and a class registered after this context first needed the entity is not seen by it.
    auto cached = factoryCache_.find(&entity);
    if (cached != factoryCache_.end())
        return cached->second;
    const Factory* factory = nullptr;
    {
        std::lock_guard lock(gFactoriesMutex);
        auto it = factories().find(entity.name());
        if (it != factories().end() && it->second)
            factory = &it->second;
    }
    factoryCache_.emplace(&entity, factory);
    return factory;
}

std::shared_ptr<ManagedObject> Context::insert(const std::string& entityName)
{
    // An unknown entity name is logged and answers null.
    const EntityDescription* entity = model_->entity(entityName);
    if (!entity) {
        DIAG("No entity named %@", entityName);
        return nullptr;
    }
    return insert(*entity);
}

std::shared_ptr<ManagedObject> Context::insert(const EntityDescription& description)
{
    const EntityDescription* entity = &description;
    // The next key per entity is asked of the store once, then counted in memory. For example,
    // with stored maximum 41, inserts get 42, then 43, even before anything is saved.
    auto next = nextPrimaryKey_.find(entity);
    if (next == nextPrimaryKey_.end())
        next = nextPrimaryKey_.emplace(entity, store_->maxPrimaryKey(*entity) + 1).first;
    auto object = makeObject(*entity, next->second++);
    for (const auto& a : entity->attributes())
        if (a.defaultValue)
            object->attributes_[a.index] = normalizeForAttribute(a.type, *a.defaultValue);
    // A new object has no stored relations, so its slots count as loaded and are never read from
    // the store.
    for (auto& slot : object->relationships_)
        slot.loaded = true;
    object->inserted_ = true;
    // `changed_` holds the only strong reference besides the caller's, until a save.
    changed_[{entity, object->primaryKey_}] = object;
    for (const auto& a : entity->attributes())
        if (object->attributes_[a.index])
            identificationIndexChanged(*object, a, std::nullopt);
    return object;
}

std::shared_ptr<ManagedObject> Context::materialize(const EntityDescription& entity, std::int64_t primaryKey,
                                                    const SqliteRow& row)
{
    // A live object wins over the row: its in-memory values, saved or not, are kept, and the row
    // is ignored.
    auto key = std::make_pair(&entity, primaryKey);
    if (auto it = registered_.find(key); it != registered_.end())
        if (auto existing = it->second.lock())
            return existing;
    auto object = makeObject(entity, primaryKey);
    // Only attributes come from the row; relationships stay unloaded until read.
    for (const auto& a : entity.attributes())
        object->attributes_[a.index] = row.attribute(a);
    return object;
}

std::shared_ptr<ManagedObject> Context::existingObject(const ObjectID& id)
{
    if (!id.entity)
        return nullptr;
    // A registered object that has expired falls through to the store, like one never seen.
    auto key = std::make_pair(id.entity, id.primaryKey);
    if (auto it = registered_.find(key); it != registered_.end())
        if (auto existing = it->second.lock())
            return existing->deleted_ ? nullptr : existing;
    beginReading();
    std::shared_ptr<ManagedObject> object;
    // When no row exists, the callback never runs and the answer is null.
    store_->selectRow(*id.entity, id.primaryKey,
                      [&](const SqliteRow& row) { object = materialize(*id.entity, id.primaryKey, row); });
    return object;
}

std::vector<std::int64_t> Context::relatedKeys(const ObjectID& owner, const std::string& relationship)
{
    std::vector<std::int64_t> keys;
    const RelationshipDescription* rel = owner.entity ? owner.entity->relationshipNamed(relationship) : nullptr;
    if (!rel)
        return keys;
    std::shared_ptr<ManagedObject> held;
    if (auto it = registered_.find({owner.entity, owner.primaryKey}); it != registered_.end())
        held = it->second.lock();
    // An object deleted in memory has no related keys, even if its row still exists.
    if (held && held->deleted_)
        return keys;
    // A new object or a loaded slot is answered from memory, so unsaved relationship changes
    // count. Destinations deleted in memory are left out.
    if (held && (held->inserted_ || held->relationships_[rel->index].loaded)) {
        for (const auto& destination : held->relationships_[rel->index].objects)
            if (destination && !destination->deleted_)
                keys.push_back(destination->primaryKey_);
        return keys;
    }
    beginReading();
    // Otherwise, stored keys are used, minus destinations deleted in memory but not yet saved.
    for (std::int64_t pk : store_->relatedKeys(*owner.entity, *rel, owner.primaryKey)) {
        if (auto it = registered_.find({rel->destination, pk}); it != registered_.end())
            if (auto destination = it->second.lock(); destination && destination->deleted_)
                continue;
        keys.push_back(pk);
    }
    return keys;
}

void Context::loadRelationship(const ManagedObject& object, int relationshipIndex) const
{
    // The method is const for readers of an object, but reading opens a read transaction and may
    // register objects, which needs the context itself.
    auto* self = const_cast<Context*>(this);
    const EntityDescription& entity = *object.entity_;
    const RelationshipDescription& rel = entity.relationships()[relationshipIndex];
    ManagedObject::RelationshipSlot& slot = object.relationships_[relationshipIndex];
    // The slot is emptied first, so a new object, which has nothing stored, ends with no
    // destinations.
    slot.objects.clear();
    if (object.inserted_)
        return;
    self->beginReading();
    // Destinations are resolved through `existingObject`, so they share identity with objects
    // already live. Missing or in-memory-deleted ones are skipped.
    for (std::int64_t pk : store_->relatedKeys(entity, rel, object.primaryKey_))
        if (auto destination = self->existingObject({rel.destination, pk}))
            slot.objects.push_back(std::move(destination));
}

void Context::objectChanged(ManagedObject& object)
{
    // Keyed by identity, so marking the same object again keeps a single entry, and the strong
    // pointer keeps it alive until saved.
    changed_[{object.entity_, object.primaryKey_}] = object.shared_from_this();
}

void Context::deleteObject(const std::shared_ptr<ManagedObject>& object)
{
    // Null, already deleted, or belonging to another context: nothing happens.
    if (!object || object->deleted_ || object->context_.lock().get() != this)
        return;
    // The object and everything it owns by the cascade rule.
    std::vector<std::shared_ptr<ManagedObject>> doomed;
    std::vector<std::shared_ptr<ManagedObject>> pending{object};
    // A work list instead of recursion. `deleted_` is set before an object's owned objects are
    // queued, so a cycle of cascade rules reaches each object once.
    while (!pending.empty()) {
        auto next = std::move(pending.back());
        pending.pop_back();
        if (next->deleted_ || next->context_.lock().get() != this)
            continue;
        // Load what it points to, so whoever still holds it can read it, and
        // so that what it owns can follow it.
        for (const auto& rel : next->entity_->relationships())
            next->slot(rel.name, rel.toMany);
        // Setting the flag before the index pass below makes `identificationIndexChanged` only
        // remove entries, never re-add them.
        next->deleted_ = true;
        // Only Cascade relationships pull their destinations into the deletion; other rules leave
        // them alive and merely unlinked below.
        for (const auto& rel : next->entity_->relationships())
            if (rel.deleteRule == DeleteRule::Cascade)
                for (auto& owned : next->relationships_[rel.index].objects)
                    pending.push_back(owned);
        doomed.push_back(std::move(next));
    }
    for (auto& gone : doomed) {
        const EntityDescription& entity = *gone->entity_;
        auto key = std::make_pair(&entity, gone->primaryKey_);
        for (const auto& a : entity.attributes())
            if (gone->attributes_[a.index])
                identificationIndexChanged(*gone, a, gone->attributes_[a.index]);
        // An object inserted and deleted before any save leaves no trace; a stored one stays in
        // `changed_`, so the save removes its row.
        if (gone->inserted_) {
            changed_.erase(key);
            registered_.erase(key);
        } else {
            changed_[key] = gone;
        }
    }
    // One pass: nothing alive in memory points to them any more (a deleted
    // owner keeps what it pointed to, for its readers); forgotten identities go.
    std::set<const ManagedObject*> gone;
    for (auto& o : doomed)
        gone.insert(o.get());
    // The sweep also drops expired identity entries while it walks the map.
    for (auto it = registered_.begin(); it != registered_.end();) {
        auto other = it->second.lock();
        if (!other) {
            it = registered_.erase(it);
            continue;
        }
        ++it;
        // Deleted objects keep their own slots, so anyone still holding one can read what it
        // pointed to.
        if (other->deleted_)
            continue;
        for (auto& slot : other->relationships_)
            std::erase_if(slot.objects, [&](const auto& o) { return gone.count(o.get()) != 0; });
    }
    // Detached last: a new object that never reached the store no longer belongs to this context.
    for (auto& o : doomed)
        if (o->inserted_)
            o->context_.reset();
}

// ---- fetching ----

std::optional<std::vector<std::shared_ptr<ManagedObject>>> Context::fetch(const std::string& entityName,
                                                                          const Predicate* predicate, std::string* error)
{
    const EntityDescription* entity = model_->entity(entityName);
    std::string why;
    // Every failure below leaves its reason in `why` and falls through to the single logging and
    // error path at the end.
    if (!entity) {
        why = "no entity named " + entityName;
    } else if (predicate && !predicate->validate(*entity, &why)) {
        // why is set
    } else {
        std::string condition;
        std::vector<foundation::Value> binds;
        if (predicate && !predicate->toSql(*entity, condition, binds, &why))
            entity = nullptr;
        if (entity) {
            beginReading();
            std::vector<std::shared_ptr<ManagedObject>> result;
            std::set<std::int64_t> seen;
            auto each = [&](const SqliteRow& row) {
                std::int64_t pk = row.primaryKey();
                // Every stored key the query returned is noted, even a deleted one, so the second
                // pass does not add it again.
                seen.insert(pk);
                auto changed = changed_.find({entity, pk});
                // A changed object's row matched on its stored values, so its in-memory values are
                // tested again. For example, stored name "b" changed to "a" is returned by SQL for
                // name == "b" but dropped here.
                if (changed != changed_.end()) {
                    auto& object = changed->second;
                    if (!object->deleted_ && (!predicate || predicate->evaluate(*object)))
                        result.push_back(object);
                    return;
                }
                result.push_back(materialize(*entity, pk, row));
            };
            if (store_->selectRows(*entity, condition, binds, each, &why)) {
                // Changed objects whose stored row did not match, and new ones.
                for (auto& [key, object] : changed_) {
                    if (key.first != entity || seen.count(key.second) || object->deleted_)
                        continue;
                    if (!predicate || predicate->evaluate(*object))
                        result.push_back(object);
                }
                // The store's order; new objects have the highest keys.
                std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
                    return a->primaryKey_ < b->primaryKey_;
                });
                return result;
            }
        }
    }
    DIAG("Fetch of %@ failed: %@", entityName, why);
    if (error)
        *error = why;
    return std::nullopt;
}

// ---- the in-memory index of an attribute ----

std::shared_ptr<ManagedObject> Context::findByAttribute(const std::string& entityName, const std::string& attribute,
                                                        const foundation::Value& value)
{
    const EntityDescription* entity = model_->entity(entityName);
    const AttributeDescription* a = entity ? entity->attributeNamed(attribute) : nullptr;
    // An unknown entity or attribute answers null.
    if (!a)
        return nullptr;
    return findByAttribute(*entity, *a, value);
}

std::shared_ptr<ManagedObject> Context::findByAttribute(const EntityDescription& description,
                                                        const AttributeDescription& attribute,
                                                        const foundation::Value& value)
{
    const EntityDescription* entity = &description;
    const AttributeDescription* a = &attribute;
    const std::string& entityName = entity->name();
    // The value is normalized first, so the text "12" finds an integer attribute holding 12. A
    // value the attribute cannot keep matches nothing.
    auto normalized = normalizeForAttribute(a->type, value);
    if (!normalized)
        return nullptr;
    // An index built before is in the per-entity table; else it is built now.
    const AttributeIndex* index = nullptr;
    // `indexed_` maps an entity to one index pointer per attribute index; null means not built
    // yet.
    if (auto byEntity = indexed_.find(entity); byEntity != indexed_.end())
        index = byEntity->second[static_cast<std::size_t>(a->index)];
    if (!index) {
        AttributeIndex built;
        beginReading();
        std::string why;
        auto each = [&](std::int64_t pk, std::optional<foundation::Value> v) {
            // Stored values of changed objects are skipped; their current values are added from
            // memory below.
            if (changed_.count({entity, pk}))
                return;   // its current value is in memory
            if (v)
                built.add(pk, indexKey(*v));
        };
        if (!store_->selectAttribute(*entity, *a, each, &why)) {
            // A half-built index would answer "none" for records that exist.
            DIAG("Cannot look up %@ by %@: %@", entityName, a->name, why);
            return nullptr;
        }
        // Deleted objects are left out, and so are objects inserted since the last save, which the
        // store cannot know.
        for (auto& [key, object] : changed_) {
            if (key.first != entity || object->deleted_)
                continue;
            if (const auto& v = object->attributes_[a->index])
                built.add(key.second, indexKey(*v));
        }
        AttributeIndex& kept = indexes_.emplace(std::make_pair(entity, a->index), std::move(built)).first->second;
        auto& byAttribute = indexed_[entity];
        // The per-entity table is sized to the entity's attribute count on first use, so any
        // attribute index can be read from it later.
        byAttribute.resize(entity->attributes().size(), nullptr);
        byAttribute[static_cast<std::size_t>(a->index)] = &kept;
        index = &kept;
    }
    const Keys* found = index->find(indexKey(*normalized));
    if (!found)
        return nullptr;
    // With one key, the answer is whatever `existingObject` finds, which is null if the record was
    // deleted or no longer has a row.
    if (found->more.empty())
        return existingObject({entity, found->first});
    const Keys keys = *found;   // a copy: reading records may touch the index
    // Several records share the value: the oldest that still exists wins. For example, with keys 3
    // and {7, 9}, if 3 is gone, the answer is 7.
    if (auto object = existingObject({entity, keys.first}))
        return object;
    for (std::int64_t pk : keys.more)
        if (auto object = existingObject({entity, pk}))
            return object;
    return nullptr;
}

// Keys keeps the smallest primary key in `first` and the rest ascending in `more`, without
// duplicates. For example, adding 7, 3, 9, 3 gives first 3 and more [7, 9]: the 3 swaps with 7,
// and the second 3 is ignored.
void Context::AttributeIndex::add(std::int64_t pk, const IndexKey& key)
{
    auto insert = [](Keys& keys, bool made, std::int64_t pk) {
        if (made) {
            keys.first = pk;
            return;
        }
        // Kept in order: the first is the oldest.
        if (pk < keys.first)
            std::swap(keys.first, pk);
        // After a swap, `pk` holds the old first, which is then placed into `more` in order.
        if (pk != keys.first && std::find(keys.more.begin(), keys.more.end(), pk) == keys.more.end())
            keys.more.insert(std::upper_bound(keys.more.begin(), keys.more.end(), pk), pk);
    };
    if (const auto* integer = std::get_if<std::int64_t>(&key)) {
        auto [it, made] = byInteger.try_emplace(*integer);
        insert(it->second, made, pk);
    } else {
        auto [it, made] = byText.try_emplace(std::get<std::string>(key));
        insert(it->second, made, pk);
    }
}

void Context::AttributeIndex::remove(std::int64_t pk, const IndexKey& key)
{
    // Removing `first` promotes the smallest of `more`. A key not present changes nothing.
    auto take = [pk](Keys& keys) {   // true when nothing is left
        if (keys.first == pk) {
            if (keys.more.empty())
                return true;
            keys.first = keys.more.front();
            keys.more.erase(keys.more.begin());
        } else {
            std::erase(keys.more, pk);
        }
        return false;
    };
    if (const auto* integer = std::get_if<std::int64_t>(&key)) {
        auto it = byInteger.find(*integer);
        // An emptied entry is erased, so `find` never answers an empty Keys.
        if (it != byInteger.end() && take(it->second))
            byInteger.erase(it);
    } else {
        auto it = byText.find(std::get<std::string>(key));
        if (it != byText.end() && take(it->second))
            byText.erase(it);
    }
}

// Null when no record has the key.
const Context::Keys* Context::AttributeIndex::find(const IndexKey& key) const
{
    if (const auto* integer = std::get_if<std::int64_t>(&key)) {
        auto it = byInteger.find(*integer);
        return it == byInteger.end() ? nullptr : &it->second;
    }
    auto it = byText.find(std::get<std::string>(key));
    return it == byText.end() ? nullptr : &it->second;
}

void Context::identificationIndexChanged(ManagedObject& object, const AttributeDescription& attribute,
                                         const std::optional<foundation::Value>& oldValue)
{
    // Cheap exit for the common case, where nothing has been looked up by attribute.
    if (indexed_.empty())
        return;
    auto byAttribute = indexed_.find(object.entity_);
    if (byAttribute == indexed_.end())
        return;
    AttributeIndex* index = byAttribute->second[static_cast<std::size_t>(attribute.index)];
    if (!index)
        return;
    // Callers pass the value before the change: none for an insert, and the current value for a
    // deletion.
    if (oldValue)
        index->remove(object.primaryKey_, indexKey(*oldValue));
    // A deleted object is only removed; an unset value has no key to add.
    if (!object.deleted_ && object.attributes_[attribute.index])
        index->add(object.primaryKey_, indexKey(*object.attributes_[attribute.index]));
}

// ---- saving ----

bool Context::hasChanges() const { return !changed_.empty(); }

std::size_t Context::registeredObjectCount() const
{
    std::size_t n = 0;
    // Expired entries stay in the map until `forgetFreed` or a deletion sweeps them, so they are
    // not counted.
    for (const auto& [key, weak] : registered_)
        n += weak.expired() ? 0 : 1;
    return n;
}

// Reads share one transaction until the run loop's next turn or the next
// save, instead of taking and dropping the file's lock for every statement.
void Context::beginReading()
{
    // A schedule is made only when the store answers true; a read inside an already open read
    // transaction schedules nothing more.
    if (!store_->beginReading())
        return;
    std::weak_ptr<Context> weakSelf = weak_from_this();
    // The weak pointer keeps a pending end from prolonging the context's life; a context already
    // gone ends nothing.
    foundation::performAfterDelay(0, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->endReading();
    });
}

void Context::endReading() { store_->endReading(); }

bool Context::foldLog() { return store_->foldLog(); }

void Context::setReadOnlyForTesting(bool readOnly) { store_->setReadOnly(readOnly); }

void Context::setFullForTesting(bool full) { store_->setFull(full); }

bool Context::save(std::string* error)
{
    // No changes answers true without touching the store.
    if (changed_.empty())
        return true;
    if (inTransaction_) {
        // A save while a large answer is written over several turns of the
        // run loop is as durable as any other: what the transaction holds so
        // far is committed with it, and the transaction goes on from there.
        if (!writePending(error, false))
            return false;
        // The store has already rolled back, so every object written in the transaction, not only
        // this save's, is reverted.
        if (!store_->commit(error)) {   // rolled back by the store
            revertWritten();
            return false;
        }
        // Bumping the number means `revertWritten` leaves alone the objects this commit made
        // durable.
        ++transaction_;   // what was written so far is no longer the transaction's
        deletedInTransaction_.clear();
        // If writing cannot resume, the context leaves transaction mode, and later changes are
        // saved by plain saves.
        if (!store_->beginWriting(nullptr))
            inTransaction_ = false;   // the rest is saved as it comes
        return true;
    }
    if (!store_->beginWriting(error))
        return false;
    std::string why;
    // On failure, the store is rolled back but `changed_` is kept, so a later save tries the same
    // changes again.
    if (!writeChanges(&why)) {
        store_->rollback();
        return fail(error, why);
    }
    // A failed commit also keeps `changed_` for a retry.
    if (!store_->commit(error))
        return false;
    markSaved(false);
    // Forget identities nobody holds any more.
    if (registered_.size() > 4096)
        forgetFreed();
    return true;
}

void Context::markSaved(bool releaseRelationships)
{
    // Taken out first: letting go of an object may free others, which leave
    // the identity map as they go.
    auto saved = std::move(changed_);
    // A moved-from map is only valid in an unspecified state; clearing it guarantees later changes
    // start from an empty map.
    changed_.clear();
    for (auto& [key, object] : saved) {
        // Inside a transaction, every written object is stamped so a rollback can find it. Deleted
        // ones are kept in a weak list because they leave the identity map just below.
        if (inTransaction_) {
            stampWritten(*object);
            if (object->deleted_)
                deletedInTransaction_.push_back(object);
        }
        // A saved deletion detaches the object and drops its identity; a holder can still read it.
        if (object->deleted_) {
            object->context_.reset();
            registered_.erase(key);
            continue;
        }
        object->inserted_ = false;
        object->dirty_ = false;
        for (auto& slot : object->relationships_) {
            slot.dirty = false;
            // Releasing slots during a large transaction lets destination objects be freed; the
            // slots are marked unloaded, so the next read loads them again from the store.
            if (releaseRelationships) {
                slot.objects.clear();
                slot.loaded = false;
            }
        }
    }
}

bool Context::writePending(std::string* error, bool releaseRelationships, bool later)
{
    std::string why;
    // On failure, `changed_` is untouched and the transaction stays open.
    if (!writeChanges(&why, later))
        return fail(error, why);   // the transaction stays open for the caller to roll back
    markSaved(releaseRelationships);
    // Records written and let go of are freed as they go: their entries are
    // dropped whenever the map has doubled since the last time.
    if (registered_.size() > 2 * registeredAfterForgetting_ + 4096)
        forgetFreed();
    return true;
}

bool Context::beginTransaction(std::string* error)
{
    // Transactions do not nest.
    if (inTransaction_)
        return fail(error, "a transaction is already open");
    // Earlier unsaved changes are saved on their own first, so the transaction holds only what
    // comes after it.
    if (!save(error))
        return false;
    if (!store_->beginWriting(error))
        return false;
    inTransaction_ = true;
    // A new number, so stamps from earlier transactions do not count as written in this one.
    ++transaction_;
    deletedInTransaction_.clear();
    return true;
}

bool Context::flush(std::string* error)
{
    // Outside a transaction, a flush is a plain save.
    if (!inTransaction_)
        return save(error);
    // Written on the store's thread while the caller maps what comes next; a
    // failure there is answered here at the next flush, and by the commit.
    if (store_->writesFailed(error))
        return false;
    // Rows go to the store's deferred writer, and slots are released so memory stays bounded while
    // mapping continues.
    return changed_.empty() || writePending(error, true, true);
}

bool Context::commitTransaction(std::string* error)
{
    if (!inTransaction_)
        return save(error);
    // A failed final write rolls back everything the transaction wrote, not only these changes.
    if (!changed_.empty() && !writePending(error, false)) {
        rollbackTransaction();
        return false;
    }
    if (!store_->commit(error)) {   // rolled back by the store
        revertWritten();
        return false;
    }
    inTransaction_ = false;
    deletedInTransaction_.clear();
    return true;
}

void Context::rollbackTransaction()
{
    if (!inTransaction_)
        return;
    // Outside a transaction this is a no-op; inside, memory is brought back to what the store
    // holds after its rollback.
    store_->rollback();
    revertWritten();
}

void Context::revertWritten()
{
    // Cleared first: once the transaction is undone, later changes go through plain saves.
    inTransaction_ = false;
    // Changes made since the last write go the same way.
    for (auto& [key, object] : changed_)
        stampWritten(*object);
    // What was written and is still held: in the identity map, or deleted.
    std::vector<std::shared_ptr<ManagedObject>> alive;
    std::set<const ManagedObject*> inserted, seen;
    auto take = [&](std::shared_ptr<ManagedObject> object) {
        // Objects are taken only with the current transaction's stamp, once each, even when they
        // appear in more than one of the three sources.
        if (!object || object->transaction_ != transaction_ || !seen.insert(object.get()).second)
            return;
        if (object->insertedInTransaction_)
            inserted.insert(object.get());
        alive.push_back(std::move(object));
    };
    for (auto& [key, weak] : registered_)
        take(weak.lock());
    for (auto& [key, object] : changed_)
        take(object);
    for (auto& weak : deletedInTransaction_)
        take(weak.lock());
    deletedInTransaction_.clear();
    // The indexes are rebuilt from the file on their next use. Primary keys
    // are not handed out twice: objects forgotten here keep theirs.
    indexes_.clear();
    indexed_.clear();
    for (auto& object : alive) {
        auto key = std::make_pair(object->entity_, object->primaryKey_);
        // An object created in the transaction no longer has a row. It ends up deleted and
        // detached, and its identity entry is removed only if that entry still points at this
        // object.
        if (inserted.count(object.get())) {
            object->deleted_ = true;
            object->context_.reset();
            if (auto it = registered_.find(key); it != registered_.end() && it->second.lock() == object)
                registered_.erase(it);
            continue;
        }
        // Any other object is reattached, with its flags cleared, its relationships unloaded, and
        // its attributes read again from the stored row.
        object->context_ = weak_from_this();
        object->deleted_ = false;
        object->inserted_ = false;
        object->dirty_ = false;
        registered_[key] = object;
        for (auto& slot : object->relationships_)
            slot = ManagedObject::RelationshipSlot{};
        beginReading();
        store_->selectRow(*object->entity_, object->primaryKey_, [&](const SqliteRow& row) {
            for (const auto& a : object->entity_->attributes())
                object->attributes_[a.index] = row.attribute(a);
        });
    }
    // Changes not yet written are discarded along with the written ones.
    changed_.clear();
}

void Context::stampWritten(ManagedObject& object) const
{
    // The first stamp in a new transaction resets the flag. For example, an object inserted in
    // transaction 4 and committed by a mid-transaction save is later changed under number 5. It is
    // not marked inserted, so a rollback rereads it instead of discarding it.
    if (object.transaction_ != transaction_) {
        object.transaction_ = transaction_;
        object.insertedInTransaction_ = false;
    }
    if (object.inserted_)
        object.insertedInTransaction_ = true;
}

void Context::forgetFreed()
{
    // Erases expired entries, then records the size for `writePending`'s threshold.
    for (auto it = registered_.begin(); it != registered_.end();)
        it = it->second.expired() ? registered_.erase(it) : std::next(it);
    registeredAfterForgetting_ = registered_.size();
}

bool Context::writeChanges(std::string* error, bool later)
{
    SqliteStore::Rows written;
    // A deferred write fills the store's own buffer; otherwise rows go into a local buffer written
    // right away.
    SqliteStore::Rows& rows = later ? store_->rowsToWriteLater() : written;
    for (auto& [key, object] : changed_) {
        if (object->deleted_) {
            // A deleted object contributes only its removal.
            rows.remove(*key.first, key.second);
            continue;
        }
        const bool isNew = object->inserted_;
        rows.add(*key.first, key.second, isNew, object->attributes_);
        for (const auto& rel : key.first->relationships()) {
            const auto& slot = object->relationships_[rel.index];
            if (!rel.toMany) {
                // A new row carries every to-one relationship; a changed row
                // only those that changed.
                if (isNew || slot.dirty)
                    rows.addToOne(rel.index, slot.objects.empty() ? std::nullopt
                                                                  : std::optional(slot.objects.front()->primaryKey_));
                continue;
            }
            // An unloaded to-many slot says nothing about the stored set, and an unchanged one on
            // an existing row needs no rewrite; both are skipped.
            if (!slot.loaded || (!slot.dirty && !isNew))
                continue;
            rows.addToMany(rel);
            for (const auto& destination : slot.objects)
                rows.addDestination(destination->primaryKey_);
        }
    }
    if (later) {
        // A deferred write reports success at once; its failure surfaces later through
        // `writesFailed` in `flush`, or at the commit.
        store_->writeLater();
        return true;
    }
    return store_->write(rows, error);
}

} // namespace store
