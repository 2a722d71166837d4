#pragma once

#include "platform/foundation/Value.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {

// Attribute storage types, numbered as the active-record layer compares them.
enum class AttributeType {
    Undefined = 0,
    Integer16 = 100,
    Integer32 = 200,
    Integer64 = 300,
    Decimal = 400,
    Double = 500,
    Float = 600,
    String = 700,
    Boolean = 800,
    Date = 900,
};

bool isIntegerType(AttributeType type);   // 16-, 32-, 64-bit and Boolean
bool isNumericType(AttributeType type);   // integers, Boolean, decimal, double, float

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::Undefined;
    std::optional<foundation::Value> defaultValue;   // nothing = nil
    int index = 0;                                    // position among the entity's attributes
};

enum class DeleteRule { Nullify, Cascade, NoAction };

class EntityDescription;

struct RelationshipDescription {
    std::string name;
    std::string destinationName;
    const EntityDescription* destination = nullptr;   // resolved when the model loads
    bool toMany = false;
    bool ordered = false;
    std::string inverseName;                          // may be empty
    DeleteRule deleteRule = DeleteRule::Nullify;
    int index = 0;                                    // position among the entity's relationships
};

class EntityDescription {
public:
    const std::string& name() const { return name_; }
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
    const AttributeDescription* attributeNamed(const std::string& name) const;
    const RelationshipDescription* relationshipNamed(const std::string& name) const;
    // Type of the attribute of that name; Undefined for a relationship or nothing.
    AttributeType attributeType(const std::string& name) const;
    // SQLite table of the entity ("Z" + upper-case name).
    const std::string& tableName() const { return tableName_; }

private:
    friend class ObjectModel;
    std::string name_;
    std::string tableName_;
    std::vector<AttributeDescription> attributes_;
    std::vector<RelationshipDescription> relationships_;
    std::map<std::string, int> attributeIndex_;
    std::map<std::string, int> relationshipIndex_;
};

// The entities of the store, read from a JSON model resource:
// {"entities": [{"name": "ZVClass",
//                "attributes": [{"name": "classId", "type": "integer64", "default": 0}, ...],
//                "relationships": [{"name": "sequences", "destination": "ClassSequence",
//                                   "toMany": true, "ordered": true, "inverse": "ofClass",
//                                   "deleteRule": "cascade"}, ...]}]}
// Types: integer16, integer32, integer64, decimal, double, float, string, boolean, date.
class ObjectModel {
public:
    static std::shared_ptr<ObjectModel> fromJson(std::string_view text, std::string* error = nullptr);
    static std::shared_ptr<ObjectModel> fromFile(const std::string& path, std::string* error = nullptr);

    const EntityDescription* entity(const std::string& name) const;
    const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return entities_; }

private:
    std::vector<std::unique_ptr<EntityDescription>> entities_;
    std::map<std::string, EntityDescription*> byName_;
};

} // namespace store
