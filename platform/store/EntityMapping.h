#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace store {

class EntityMapping;
class ManagedObject;

struct AttributeMapping {
    std::string sourceKeyPath;   // JSON key (may be a dotted path)
    std::string property;        // attribute name
    // Runs when a record that held a value for the attribute is given
    // another one, before it is set (see EntityMapping::setChangeHandler).
    std::function<void(ManagedObject&)> onChange;
};

struct RelationshipMapping {
    std::string sourceKeyPath;   // JSON key or dotted path ("playlist.tracks")
    std::string relationship;    // relationship name
    std::shared_ptr<const EntityMapping> mapping;
};

// How JSON objects become records of one entity.
class EntityMapping {
public:
    explicit EntityMapping(std::string entityName) : entityName_(std::move(entityName)) {}
    static std::shared_ptr<EntityMapping> forEntity(std::string entityName)
    {
        return std::make_shared<EntityMapping>(std::move(entityName));
    }

    const std::string& entityName() const { return entityName_; }

    // The record whose identification attributes equal the JSON's values is
    // found in the store and updated, instead of a second one being made.
    void setIdentificationAttributes(std::vector<std::string> attributes) { identification_ = std::move(attributes); }
    const std::vector<std::string>& identificationAttributes() const { return identification_; }

    // JSON key -> property, in order.
    void addAttributeMappings(const std::vector<std::pair<std::string, std::string>>& keyToProperty)
    {
        for (const auto& [key, property] : keyToProperty)
            attributes_.push_back({key, property, {}});
    }
    const std::vector<AttributeMapping>& attributeMappings() const { return attributes_; }

    // `handler` runs, while an answer is mapped (main thread, inside the
    // mapping's transaction), for each record whose mapped `property` held a
    // value and is given a different one, before the new value is set: what
    // was derived from the old value can be let go in the same commit. The
    // property must have been added with addAttributeMappings.
    void setChangeHandler(const std::string& property, std::function<void(ManagedObject&)> handler)
    {
        for (auto& attribute : attributes_)
            if (attribute.property == property)
                attribute.onChange = handler;
    }

    // An attribute whose key is absent from the JSON object gets the model's
    // default value (else it keeps its value).
    void setAssignsDefaultValueForMissingAttributes(bool on) { defaultForMissingAttributes_ = on; }
    bool assignsDefaultValueForMissingAttributes() const { return defaultForMissingAttributes_; }

    // A relationship whose key is absent is set to nil / emptied (else kept).
    void setAssignsNilForMissingRelationships(bool on) { nilForMissingRelationships_ = on; }
    bool assignsNilForMissingRelationships() const { return nilForMissingRelationships_; }

    void addRelationshipMapping(std::string sourceKeyPath, std::string relationship,
                                std::shared_ptr<const EntityMapping> mapping)
    {
        relationships_.push_back({std::move(sourceKeyPath), std::move(relationship), std::move(mapping)});
    }
    const std::vector<RelationshipMapping>& relationshipMappings() const { return relationships_; }

    // Date formats tried in order for text going into date attributes, before
    // the process-wide default formats.
    void setDateFormats(std::vector<std::string> formats) { dateFormats_ = std::move(formats); }
    const std::vector<std::string>& dateFormats() const { return dateFormats_; }

    // Process-wide default date formats of all mappings.
    static void addDefaultDateFormat(const std::string& pattern);
    static std::vector<std::string> defaultDateFormats();
    static void resetDefaultDateFormatsForTesting();

private:
    std::string entityName_;
    std::vector<std::string> identification_;
    std::vector<AttributeMapping> attributes_;
    std::vector<RelationshipMapping> relationships_;
    std::vector<std::string> dateFormats_;
    bool defaultForMissingAttributes_ = false;
    bool nilForMissingRelationships_ = false;
};

} // namespace store
