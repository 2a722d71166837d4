/*
 * Builds a read-only entity model from JSON. fromFile reads the text and passes it to fromJson,
 * which walks the "entities" array and builds each EntityDescription with its attributes and
 * relationships. Each entity is registered in byName_ before ownership moves into entities_. Name
 * lookups go through maps from name to vector position, so a position is also the description's
 * index. A second pass fills in each relationship's destination pointer once every entity exists,
 * and any bad input stops the load with a message and no model.
 */
#include "platform/store/ObjectModel.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/store/Predicate.h"

#include <cctype>
#include <set>

namespace store {

bool isIntegerType(AttributeType type)
{
    // Boolean counts as an integer type, so isNumericType treats it as numeric too.
    return type == AttributeType::Integer16 || type == AttributeType::Integer32 || type == AttributeType::Integer64
           || type == AttributeType::Boolean;
}

bool isNumericType(AttributeType type)
{
    return isIntegerType(type) || type == AttributeType::Decimal || type == AttributeType::Double
           || type == AttributeType::Float;
}

const AttributeDescription* EntityDescription::attributeNamed(const std::string& name) const
{
    auto it = attributeIndex_.find(name);
    // The map holds the attribute's position in attributes_, so the pointer addresses that vector
    // element; nullptr for an unknown name.
    return it == attributeIndex_.end() ? nullptr : &attributes_[it->second];
}

const RelationshipDescription* EntityDescription::relationshipNamed(const std::string& name) const
{
    auto it = relationshipIndex_.find(name);
    return it == relationshipIndex_.end() ? nullptr : &relationships_[it->second];
}

AttributeType EntityDescription::attributeType(const std::string& name) const
{
    const AttributeDescription* a = attributeNamed(name);
    // Relationship names are kept only in relationshipIndex_, so asking for one also yields
    // Undefined.
    return a ? a->type : AttributeType::Undefined;
}

namespace {

// Matching is case-sensitive: "Integer64" or any unknown word yields nothing, which fromJson
// reports as a bad attribute.
std::optional<AttributeType> typeNamed(const std::string& name)
{
    static const std::pair<const char*, AttributeType> kTypes[] = {
        {"integer16", AttributeType::Integer16}, {"integer32", AttributeType::Integer32},
        {"integer64", AttributeType::Integer64}, {"decimal", AttributeType::Decimal},
        {"double", AttributeType::Double},       {"float", AttributeType::Float},
        {"string", AttributeType::String},       {"boolean", AttributeType::Boolean},
        {"date", AttributeType::Date},
    };
    for (const auto& [n, t] : kTypes)
        if (name == n)
            return t;
    return std::nullopt;
}

// Writes the message only when the caller passed a place for it, and always returns false so
// callers can end with it.
bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

// Accepts identifiers only: a letter or underscore first, then letters, digits or underscores; "",
// "2x" and "a-b" are rejected.
bool isName(const std::string& s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::shared_ptr<ObjectModel> ObjectModel::fromJson(std::string_view text, std::string* error)
{
    std::string parseError;
    auto json = foundation::parseJson(text, &parseError);
    if (!json) {
        fail(error, "the model is not JSON: " + parseError);
        return nullptr;
    }
    const foundation::Value* list = json->find("entities");
    if (!list || !list->isArray()) {
        fail(error, "the model has no \"entities\" list");
        return nullptr;
    }
    auto model = std::make_shared<ObjectModel>();
    for (const foundation::Value& e : *list->array()) {
        auto entity = std::make_unique<EntityDescription>();
        // A missing name becomes "", which isName rejects below.
        entity->name_ = e.find("name") ? e.find("name")->stringValue() : "";
        // The byName_ check rejects a second entity with the same name.
        if (!isName(entity->name_) || model->byName_.count(entity->name_)) {
            fail(error, "bad or repeated entity name \"" + entity->name_ + "\"");
            return nullptr;
        }
        // An entity "Note" gets the table "ZNOTE".
        entity->tableName_ = "Z" + upper(entity->name_);
        // Collects the column names of attributes and to-one relationships, so names that differ
        // only in case collide: "total" and "Total" both map to "ZTOTAL".
        std::set<std::string> columns;
        if (const foundation::Value* attrs = e.find("attributes"); attrs && attrs->isArray()) {
            for (const foundation::Value& a : *attrs->array()) {
                AttributeDescription attribute;
                attribute.name = a.find("name") ? a.find("name")->stringValue() : "";
                auto type = typeNamed(a.find("type") ? a.find("type")->stringValue() : "");
                // A false second from insert means another attribute already produced that column.
                if (!isName(attribute.name) || !type || !columns.insert(columnName(attribute.name)).second) {
                    fail(error, entity->name_ + ": bad attribute \"" + attribute.name + "\"");
                    return nullptr;
                }
                attribute.type = *type;
                // A JSON null default counts as no default.
                if (const foundation::Value* d = a.find("default"); d && !d->isNull())
                    attribute.defaultValue = *d;
                // The index is taken before push_back, so attributeIndex_ and attributes_ stay in
                // step.
                attribute.index = static_cast<int>(entity->attributes_.size());
                entity->attributeIndex_[attribute.name] = attribute.index;
                entity->attributes_.push_back(std::move(attribute));
            }
        }
        if (const foundation::Value* rels = e.find("relationships"); rels && rels->isArray()) {
            for (const foundation::Value& r : *rels->array()) {
                RelationshipDescription rel;
                rel.name = r.find("name") ? r.find("name")->stringValue() : "";
                rel.destinationName = r.find("destination") ? r.find("destination")->stringValue() : "";
                // A missing "toMany" means to-one, and "ordered" is kept only for to-many
                // relationships.
                rel.toMany = r.find("toMany") && r.find("toMany")->boolValue();
                rel.ordered = rel.toMany && r.find("ordered") && r.find("ordered")->boolValue();
                rel.inverseName = r.find("inverse") ? r.find("inverse")->stringValue() : "";
                // A missing rule means nullify, which is already the struct's default, so that
                // case needs no assignment.
                std::string rule = r.find("deleteRule") ? r.find("deleteRule")->stringValue() : "nullify";
                if (rule == "cascade")
                    rel.deleteRule = DeleteRule::Cascade;
                else if (rule == "noAction")
                    rel.deleteRule = DeleteRule::NoAction;
                else if (rule != "nullify") {
                    fail(error, entity->name_ + "." + rel.name + ": unknown delete rule " + rule);
                    return nullptr;
                }
                // A relationship name may not repeat an attribute or an earlier relationship; only
                // to-one relationships claim a column, so to-many ones skip that check.
                if (!isName(rel.name) || entity->attributeIndex_.count(rel.name) || entity->relationshipIndex_.count(rel.name)
                    || (!rel.toMany && !columns.insert(columnName(rel.name)).second)) {
                    fail(error, entity->name_ + ": bad relationship \"" + rel.name + "\"");
                    return nullptr;
                }
                rel.index = static_cast<int>(entity->relationships_.size());
                entity->relationshipIndex_[rel.name] = rel.index;
                entity->relationships_.push_back(std::move(rel));
            }
        }
        // The raw pointer stays valid because moving the unique_ptr into entities_ does not move
        // the entity itself.
        model->byName_[entity->name_] = entity.get();
        model->entities_.push_back(std::move(entity));
    }
    // Destinations are resolved only after every entity is registered, so a relationship may name
    // a later entity or its own.
    for (auto& entity : model->entities_) {
        for (auto& rel : entity->relationships_) {
            auto it = model->byName_.find(rel.destinationName);
            if (it == model->byName_.end()) {
                fail(error, entity->name_ + "." + rel.name + ": unknown destination " + rel.destinationName);
                return nullptr;
            }
            rel.destination = it->second;
        }
    }
    return model;
}

// A read failure is reported with the path; parse and model errors come from fromJson.
std::shared_ptr<ObjectModel> ObjectModel::fromFile(const std::string& path, std::string* error)
{
    auto text = foundation::Files::readFile(path);
    if (!text) {
        fail(error, "cannot read the model " + path);
        return nullptr;
    }
    return fromJson(*text, error);
}

// nullptr for a name the model does not have.
const EntityDescription* ObjectModel::entity(const std::string& name) const
{
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

} // namespace store
