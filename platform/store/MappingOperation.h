#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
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
class MappingOperation {
public:
    // The mapped records in the JSON's order; nothing (and `error`) when the
    // value is neither an object nor an array, or the entity is unknown.
    static std::optional<std::vector<std::shared_ptr<ManagedObject>>>
    map(const foundation::Value& json, const EntityMapping& mapping, Context& context, std::string* error = nullptr);
};

} // namespace store
