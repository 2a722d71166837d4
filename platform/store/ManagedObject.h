#pragma once

#include "platform/foundation/Value.h"
#include "platform/store/ObjectModel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {

class Context;
namespace detail {
class Mapper;
}

// A permanent identity: the entity and the row's primary key, given at insert.
struct ObjectID {
    const EntityDescription* entity = nullptr;
    std::int64_t primaryKey = 0;
    bool operator==(const ObjectID&) const = default;
    std::string description() const;   // "ZVClass/12"
};

// One record of an entity. Entity classes derive from it and add typed
// accessors. Main thread only.
//
// A deleted object stays readable by whoever holds it; writes to it are
// ignored. Relationships load lazily from the store on first read.
class ManagedObject : public foundation::Object, public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *entity_; }
    ObjectID objectID() const { return {entity_, primaryKey_}; }
    // The context that holds it: none before insert and after its deletion was saved.
    std::shared_ptr<Context> context() const { return context_.lock(); }

    bool isInserted() const { return inserted_; }    // inserted, not yet saved
    bool isDeleted() const { return deleted_; }      // deleted (saved or not)
    bool hasChanges() const { return inserted_ || deleted_ || dirty_; }

    // Attributes by name. Nothing = nil. Unknown names read nothing and are
    // ignored on write (with a log line).
    std::optional<foundation::Value> valueForKey(const std::string& key) const;
    void setValueForKey(const std::string& key, std::optional<foundation::Value> value);

    std::optional<std::int64_t> integerForKey(const std::string& key) const;
    std::optional<double> doubleForKey(const std::string& key) const;
    std::optional<bool> boolForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<foundation::Date> dateForKey(const std::string& key) const;

    // To-one relationship.
    std::shared_ptr<ManagedObject> objectForKey(const std::string& relationship) const;
    void setObjectForKey(const std::string& relationship, std::shared_ptr<ManagedObject> object);
    template <class T>
    std::shared_ptr<T> objectForKeyAs(const std::string& relationship) const
    {
        return std::dynamic_pointer_cast<T>(objectForKey(relationship));
    }

    // To-many relationship: ordered ones in their order; unordered ones in the
    // order they were added (a set: no object twice).
    std::vector<std::shared_ptr<ManagedObject>> objectsForKey(const std::string& relationship) const;
    void setObjectsForKey(const std::string& relationship, std::vector<std::shared_ptr<ManagedObject>> objects);
    template <class T>
    std::vector<std::shared_ptr<T>> objectsForKeyAs(const std::string& relationship) const
    {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : objectsForKey(relationship))
            if (auto t = std::dynamic_pointer_cast<T>(o))
                out.push_back(std::move(t));
        return out;
    }

    // "ZVClass/12" for logs: never the record's values.
    std::string description() const { return objectID().description(); }

private:
    friend class Context;
    friend class detail::Mapper;

    // By the attribute's description (one of this entity's), as setValueForKey.
    void setValue(const AttributeDescription& attribute, std::optional<foundation::Value> value);
    const std::optional<foundation::Value>& storedValue(const AttributeDescription& attribute) const
    {
        return attributes_[attribute.index];
    }

    struct RelationshipSlot {
        bool loaded = false;
        bool dirty = false;
        std::vector<std::shared_ptr<ManagedObject>> objects;   // one entry at most for to-one
    };

    const RelationshipSlot* slot(const std::string& relationship, bool toMany) const;
    void markDirty();

    std::weak_ptr<Context> context_;
    const EntityDescription* entity_ = nullptr;
    std::int64_t primaryKey_ = 0;
    bool inserted_ = false;
    bool deleted_ = false;
    bool dirty_ = false;
    // The context's bulk transaction it was last written in, and whether it
    // was new in that one (to put it back when the transaction is rolled back).
    bool insertedInTransaction_ = false;
    std::uint64_t transaction_ = 0;
    std::vector<std::optional<foundation::Value>> attributes_;
    mutable std::vector<RelationshipSlot> relationships_;
};

} // namespace store
