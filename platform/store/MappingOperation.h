#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace store {

class Context;
class EntityMapping;
class ManagedObject;

// Maps a JSON value (one object or an array of objects) into the context by
// an entity mapping. Nested objects are found by their identification
// attributes or made; to-many relationships take the array's records in its
// order, replacing what was there; local-only properties (those no mapping
// names) are never touched. A value that cannot be converted to its
// property's type leaves the property unset. Does not save.
namespace detail {
class Mapper;
}

class MappingOperation {
public:
    // A text longer than this (in bytes) is kept cut there, at the start of
    // a character: far beyond any name or description the platform sends,
    // and short enough that no screen showing it waits long or fills memory.
    static constexpr std::size_t kLongestText = 256u << 10;

    // The mapped records in the JSON's order; nothing (and `error`) when the
    // value is neither an object nor an array, or the entity is unknown.
    static std::optional<std::vector<std::shared_ptr<ManagedObject>>>
    map(const foundation::Value& json, const EntityMapping& mapping, Context& context, std::string* error = nullptr);
};

// The elements of one array mapped as they come (an answer decoded while it
// is read), by the same rules as `MappingOperation::map` over the whole array:
// elements that are not objects are skipped with a log line, and the records
// are kept in order, each once. Does not save.
class MappingStream {
public:
    MappingStream(const EntityMapping& mapping, Context& context);
    ~MappingStream();
    MappingStream(const MappingStream&) = delete;
    MappingStream& operator=(const MappingStream&) = delete;

    void add(const foundation::Value& element);
    std::vector<std::shared_ptr<ManagedObject>> takeObjects();

private:
    const EntityMapping& mapping_;
    std::unique_ptr<detail::Mapper> mapper_;
    std::vector<std::shared_ptr<ManagedObject>> objects_;
    std::set<const ManagedObject*> seen_;
};

} // namespace store
