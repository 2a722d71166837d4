#pragma once

#include "platform/foundation/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectModel.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <variant>
#include <string>
#include <vector>

namespace store {

class Predicate;
class SqliteRow;
class SqliteStore;

// The one main-thread object context over a SQLite file. Objects get their
// permanent identity at insert; a save writes every pending change in one
// transaction before it returns. A failed save answers false and keeps the
// changes pending for the next try.
class Context : public std::enable_shared_from_this<Context> {
public:
    ~Context();

    // Opens (or creates) the store file. A file that SQLite cannot use
    // (corrupt, not a database) is moved aside as "<name>.corrupt-<date>" and a
    // fresh store is made, with one log line. Nothing when even a fresh file
    // cannot be made (`error` says why).
    static std::shared_ptr<Context> open(std::shared_ptr<const ObjectModel> model, const std::string& path,
                                         std::string* error = nullptr);

    // Entity classes register a factory so that the context makes objects of
    // their own class (ZVClass, Track, ...).
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;
    static void registerClass(const std::string& entity, Factory factory);

    const ObjectModel& model() const { return *model_; }
    const std::string& path() const { return path_; }

    // A new object of the entity, inserted; nothing for an unknown entity.
    std::shared_ptr<ManagedObject> insert(const std::string& entity);
    // The same by the description (one of this context's model's).
    std::shared_ptr<ManagedObject> insert(const EntityDescription& entity);
    template <class T>
    std::shared_ptr<T> insertAs(const std::string& entity)
    {
        return std::dynamic_pointer_cast<T>(insert(entity));
    }

    // Marks the object deleted (and what it owns, by the cascade rule); the
    // next save removes it from the file. Deleting an object never saved just
    // forgets it.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    // Objects of the entity that match (every object without a predicate),
    // pending changes included, deleted objects left out, in the store's
    // order followed by objects inserted since the last save. An empty list
    // when nothing matches; nothing (and a log line) when the fetch fails
    // (unknown entity or key, SQL error).
    std::optional<std::vector<std::shared_ptr<ManagedObject>>> fetch(const std::string& entity,
                                                                     const Predicate* predicate = nullptr,
                                                                     std::string* error = nullptr);

    // The object of the entity whose attribute equals the value (the first one
    // when several do), through a per-entity index kept in memory; nothing
    // when there is none. Used to find records by their identification attribute.
    std::shared_ptr<ManagedObject> findByAttribute(const std::string& entity, const std::string& attribute,
                                                   const foundation::Value& value);
    // The same by the descriptions (the attribute one of the entity's).
    std::shared_ptr<ManagedObject> findByAttribute(const EntityDescription& entity,
                                                   const AttributeDescription& attribute,
                                                   const foundation::Value& value);

    std::shared_ptr<ManagedObject> existingObject(const ObjectID& id);

    // The primary keys of what the object's relationship points to, in its
    // order, without making those objects: from the object in memory when it
    // holds the relationship (read or changed), else as stored, leaving out
    // objects deleted since. Empty for an unknown relationship. For checks
    // over many objects that only need to know which ones are reached.
    std::vector<std::int64_t> relatedKeys(const ObjectID& owner, const std::string& relationship);

    bool hasChanges() const;
    // Inside a transaction (below) the save commits what the transaction
    // wrote so far along with the changes, and the transaction goes on.
    bool save(std::string* error = nullptr);

    // One write transaction over many writes, for a large answer mapped and
    // written piece by piece. Pending changes are saved first (false, and
    // they stay pending, when that fails). Until the transaction ends, `flush`
    // writes what is pending and lets go of it: the written objects'
    // relationships become faults again (read from the file when next asked),
    // so what nobody else holds is freed. `commitTransaction` makes it all
    // permanent; when that fails, or after `rollbackTransaction`, the file
    // holds what it held before `beginTransaction`, and so do the objects
    // still held: those inserted meanwhile are forgotten (as a deleted new
    // object is), the others are read again from the file; nothing is pending.
    bool beginTransaction(std::string* error = nullptr);
    bool flush(std::string* error = nullptr);
    bool commitTransaction(std::string* error = nullptr);
    void rollbackTransaction();
    bool inTransaction() const { return inTransaction_; }

    // The file's write-ahead log copied back into it and emptied, for a
    // process about to end: its next start then opens the file without a log
    // to read through. Pending changes are not saved. False, and the log
    // stays, when another connection holds the file.
    bool foldLog();

    // Tests: make the file refuse writes (the save fails as on a read-only file).
    void setReadOnlyForTesting(bool readOnly);
    void setFullForTesting(bool full);

    // Objects currently held in memory (tests, benchmarks).
    std::size_t registeredObjectCount() const;

private:
    friend class ManagedObject;
    Context() = default;

    std::shared_ptr<ManagedObject> makeObject(const EntityDescription& entity, std::int64_t primaryKey);
    std::shared_ptr<ManagedObject> materialize(const EntityDescription& entity, std::int64_t primaryKey,
                                               const SqliteRow& row);
    void loadRelationship(const ManagedObject& object, int relationshipIndex) const;
    void objectChanged(ManagedObject& object);
    void identificationIndexChanged(ManagedObject& object, const AttributeDescription& attribute,
                                    const std::optional<foundation::Value>& oldValue);
    const Factory* factoryFor(const EntityDescription& entity);
    // Writes the pending changes into the open transaction, or hands them to
    // the store's writing thread (`later`).
    bool writeChanges(std::string* error, bool later = false);
    // Writes the pending changes into the open transaction and marks them saved.
    bool writePending(std::string* error, bool releaseRelationships, bool later = false);
    void markSaved(bool releaseRelationships);
    void revertWritten();
    void stampWritten(ManagedObject& object) const;
    // Drops the identity map's entries of objects freed since.
    void forgetFreed();
    void beginReading();
    void endReading();

    std::shared_ptr<const ObjectModel> model_;
    std::string path_;
    std::unique_ptr<SqliteStore> store_;   // the file: tables, statements, transactions

    // Identity map: one object per identity. Objects with pending changes are
    // held strongly until saved; the others only while someone holds them
    // (the entries of freed ones are dropped now and then).
    struct KeyHash {
        std::size_t operator()(const std::pair<const EntityDescription*, std::int64_t>& key) const
        {
            return std::hash<const void*>()(key.first) ^ (std::hash<std::int64_t>()(key.second) * 0x9e3779b97f4a7c15ULL);
        }
    };
    std::unordered_map<std::pair<const EntityDescription*, std::int64_t>, std::weak_ptr<ManagedObject>, KeyHash>
        registered_;
    std::map<std::pair<const EntityDescription*, std::int64_t>, std::shared_ptr<ManagedObject>> changed_;
    std::map<const EntityDescription*, std::int64_t> nextPrimaryKey_;

    // (entity, attribute) -> value -> primary keys (in order: the first is the
    // oldest), built on first use and kept current as objects change.
    struct Keys {
        std::int64_t first = 0;
        std::vector<std::int64_t> more;   // rarely any: identification values are unique
    };
    struct AttributeIndex {
        std::unordered_map<std::int64_t, Keys> byInteger;
        std::unordered_map<std::string, Keys> byText;
        void add(std::int64_t pk, const std::variant<std::int64_t, std::string>& key);
        void remove(std::int64_t pk, const std::variant<std::int64_t, std::string>& key);
        const Keys* find(const std::variant<std::int64_t, std::string>& key) const;
    };
    std::map<std::pair<const EntityDescription*, int>, AttributeIndex> indexes_;   // by attribute index
    // The same by entity, then by attribute index (null: none), for the
    // check made on every change of a value.
    std::unordered_map<const EntityDescription*, std::vector<AttributeIndex*>> indexed_;
    // The registered factory of each entity met so far (null: none).
    std::unordered_map<const EntityDescription*, const Factory*> factoryCache_;

    // The open bulk transaction (objects written in it carry its number),
    // and the deleted objects it wrote, which leave the identity map.
    bool inTransaction_ = false;
    std::uint64_t transaction_ = 0;
    std::vector<std::weak_ptr<ManagedObject>> deletedInTransaction_;
    std::size_t registeredAfterForgetting_ = 0;
};

} // namespace store
