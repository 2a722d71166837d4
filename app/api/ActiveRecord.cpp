/*
 * Maps dictionaries of remote data onto store objects and finds, creates, saves and deletes them.
 * A remote key becomes a local one through a per-entity cache that starts from the mappings
 * registered for the entity and grows with each key looked up. update walks a dictionary's pairs,
 * sends nested-object rules to hydrate and the rest to setSafeValue, which converts text to the
 * attribute's type or hands objects to setRelationship. Finding builds a predicate from a
 * condition and answers nothing for an empty result. The cache and the set of reported keys are
 * shared by all threads behind one mutex.
 */
#include "app/api/ActiveRecord.h"

#include "app/api/CoreDataManager.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"

#include <cctype>
#include <map>
#include <mutex>
#include <set>

// A missing optional and the Null placeholder both count as absent; the pointer form also treats a
// null pointer as absent.
bool exists(const std::optional<foundation::Value>& value) { return value && !value->isNull(); }

bool exists(const foundation::Value* value) { return value && !value->isNull(); }

namespace activerecord {

namespace {

// Process-wide key-mapping state. Filled on first use of each entity, never
// cleared; the lock makes it safe from any thread.
struct MappingState {
    // Guards all three maps below; every access to them holds it.
    std::mutex mutex;
    // A later registration replaces an earlier one, but an entity already in the cache keeps what
    // it first read.
    std::map<std::string, MappingsProvider> providers;
    std::map<std::string, foundation::Dictionary> cache;   // entity -> remote key -> local key / rule
    std::set<std::string> reportedUnknownKeys;              // "Entity.key", logged once each
};

MappingState& mappingState()
{
    static MappingState state;
    return state;
}

// Call with the mutex held. On an entity's first lookup its provider runs once; no provider, an
// empty provider or one answering nothing caches an empty dictionary that keyForRemoteKey then
// fills. The provider runs under the lock, so it must not call back into the mapping functions
// here.
foundation::Dictionary& cacheEntryLocked(MappingState& state, const std::string& entity)
{
    auto it = state.cache.find(entity);
    if (it != state.cache.end())
        return it->second;
    foundation::Dictionary declared;
    if (auto p = state.providers.find(entity); p != state.providers.end() && p->second)
        if (auto m = p->second())
            declared = std::move(*m);
    return state.cache.emplace(entity, std::move(declared)).first->second;
}

bool hasProperty(const store::EntityDescription& entity, const std::string& name)
{
    // A name counts as a property when it is either an attribute or a relationship.
    return entity.attributeNamed(name) || entity.relationshipNamed(name);
}

void reportUnknownKey(const store::EntityDescription& entity, const std::string& key)
{
    auto& state = mappingState();
    // The set is checked under the lock and the line logged after it is released; only the first
    // report of each "Entity.key" logs.
    bool first;
    {
        std::lock_guard lock(state.mutex);
        first = state.reportedUnknownKeys.insert(entity.name() + "." + key).second;
    }
    if (first)
        DIAG("Skipping key %@ that names no property of %@", key, entity.name());
}

const foundation::DateFormatter& dateFormatter()
{
    // Built once on first use and shared by every date attribute.
    static const foundation::DateFormatter formatter(defaultDateFormat());
    return formatter;
}

// Sets a relationship from a nested object or an array of them.
void setRelationship(store::ManagedObject& object, const store::RelationshipDescription& relationship,
                     const foundation::Value& value)
{
    // A single object suits both kinds of relationship and becomes a one-element list for a
    // to-many; an array suits only a to-many. Array elements that are not objects are dropped, so
    // an array holding none sets an empty list.
    Objects objects;
    bool many = false;
    if (auto single = value.objectAs<store::ManagedObject>()) {
        objects.push_back(std::move(single));
    } else if (const foundation::Array* array = value.array()) {
        many = true;
        for (const foundation::Value& element : *array)
            if (auto o = element.objectAs<store::ManagedObject>())
                objects.push_back(std::move(o));
    } else {
        DIAG("%@.%@ takes objects, not a value of that kind", object.description(), relationship.name);
        return;
    }
    if (relationship.toMany) {
        object.setObjectsForKey(relationship.name, std::move(objects));
    } else if (!many) {
        // objects holds exactly the single object here, since !many means the first branch ran.
        object.setObjectForKey(relationship.name, objects.front());
    } else {
        DIAG("%@.%@ takes one object, not a list", object.description(), relationship.name);
    }
}

bool saveContext(store::Context& context, const store::ManagedObject& object)
{
    // No changes: nothing is written and the save counts as done.
    if (!context.hasChanges())
        return true;
    std::string error;
    if (context.save(&error))
        return true;
    // The object's identity only: its values may be private (a user's e-mail).
    DIAG("Unresolved error in saving context for entity:\n%@!\nError: %@", object.description(), error);
    return false;
}

} // namespace

const char* defaultDateFormat() { return "yyyy-MM-dd HH:mm:ss z"; }

std::shared_ptr<store::Context> defaultContext() { return CoreDataManager::instance().managedObjectContext(); }

void registerMappings(const std::string& entity, MappingsProvider provider)
{
    auto& state = mappingState();
    std::lock_guard lock(state.mutex);
    // Replaces any earlier provider; the cache rule above decides whether it is ever asked.
    state.providers[entity] = std::move(provider);
}

// --- Finding ---

std::shared_ptr<const store::Predicate> predicateFromDictionary(const foundation::Dictionary& dictionary)
{
    // Each pair becomes key == text, joined with AND in the dictionary's order: {"classId": 12,
    // "title": "A"} gives classId == "12" AND title == "A". Values other than text, number or bool
    // compare by their description; no pairs give always().
    std::shared_ptr<const store::Predicate> result;
    for (const auto& [key, value] : dictionary) {
        // Compared as text, as a quoted value in a condition would be.
        std::string text = value.isString() || value.isNumber() || value.isBool() ? value.stringValue()
                                                                                  : value.description();
        auto term = store::Predicate::compare(key, store::Predicate::Op::Equal, foundation::Value(std::move(text)));
        result = result ? store::Predicate::both(result, term) : term;
    }
    // No pairs: no restriction.
    return result ? result : store::Predicate::always();
}

std::shared_ptr<const store::Predicate> predicateFromCondition(const std::string& entity, const Condition& condition,
                                                               bool& ok)
{
    // ok starts true, so only text that fails to parse clears it. A predicate in the variant is
    // returned as it is, null included.
    ok = true;
    if (auto* predicate = std::get_if<std::shared_ptr<const store::Predicate>>(&condition))
        return *predicate;
    if (auto* dictionary = std::get_if<foundation::Dictionary>(&condition))
        return predicateFromDictionary(*dictionary);
    std::string error;
    // Text conditions take no arguments; placeholders belong to whereFormat.
    auto predicate = store::Predicate::parse(std::get<std::string>(condition), {}, &error);
    if (!predicate) {
        ok = false;
        DIAG("Could not read the condition on %@: %@", entity, error);
    }
    return predicate;
}

std::optional<Objects> fetch(const std::string& entity, const store::Predicate* predicate, store::Context& context)
{
    // An empty result and a failed fetch both become nothing, so callers cannot tell them apart.
    auto objects = context.fetch(entity, predicate);
    if (!objects || objects->empty())
        return std::nullopt;
    return objects;
}

std::optional<Objects> where(const std::string& entity, const Condition& condition, store::Context& context)
{
    bool ok = true;
    auto predicate = predicateFromCondition(entity, condition, ok);
    // A condition that did not parse finds nothing instead of reaching fetch with a null
    // predicate, which would select every object.
    if (!ok)
        return std::nullopt;
    return fetch(entity, predicate.get(), context);
}

std::optional<Objects> whereFormat(const std::string& entity, std::string_view format,
                                   const std::vector<foundation::Value>& arguments)
{
    // Always the default context; before the store exists this finds nothing.
    auto context = defaultContext();
    if (!context)
        return std::nullopt;
    std::string error;
    // The arguments are bound by the parser, not pasted into the text.
    auto predicate = store::Predicate::parse(format, arguments, &error);
    if (!predicate) {
        DIAG("Could not read the condition on %@: %@", entity, error);
        return std::nullopt;
    }
    return fetch(entity, predicate.get(), *context);
}

// --- Creating and deleting ---

std::shared_ptr<store::ManagedObject> create(const std::string& entity, const foundation::Value* dictionary,
                                             store::Context& context)
{
    // Checked before inserting, so a missing or non-dictionary value leaves no empty object in the
    // context.
    if (!exists(dictionary) || !dictionary->isDictionary())
        return nullptr;
    auto object = context.insert(entity);
    // Filled from the pairs but not saved; saving is left to the caller.
    if (object)
        update(*object, *dictionary);
    return object;
}

void deleteAll(const std::string& entity, store::Context& context)
{
    // All objects of the entity; each is deleted and its context saved in turn, one save per
    // object.
    auto objects = fetch(entity, nullptr, context);
    if (!objects)
        return;
    for (auto& object : *objects)
        deleteObject(*object);
}

void deleteObject(store::ManagedObject& object)
{
    // An object with no context is left alone; shared_from_this needs the object to be owned by a
    // shared_ptr.
    auto context = object.context();
    if (!context)
        return;
    context->deleteObject(object.shared_from_this());
    // Saved in the context it was in: one never saved may already be
    // forgotten by it.
    (void)saveContext(*context, object);
}

// --- Saving ---

bool saveTheContext(store::ManagedObject& object)
{
    // Without a context there is nothing to save, which counts as success.
    auto context = object.context();
    return context ? saveContext(*context, object) : true;
}

// --- Updating ---

std::string candidateKey(const std::string& remoteKey)
{
    // "TOTAL_TIME" splits into "TOTAL" and "TIME", becomes "TotalTime", then "totalTime"; "a__b"
    // gives "aB". An empty key, or one of only underscores, gives an empty result.
    if (remoteKey.empty())
        return remoteKey;
    // Words split at "_", each capitalised (first letter upper case, the
    // rest lower case), joined, and the first letter taken from the remote
    // key in lower case.
    std::string out;
    bool startOfWord = true;
    for (char c : remoteKey) {
        if (c == '_') {
            startOfWord = true;
            continue;
        }
        auto u = static_cast<unsigned char>(c);
        out += static_cast<char>(startOfWord ? std::toupper(u) : std::tolower(u));
        startOfWord = false;
    }
    if (out.empty())
        return out;
    out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(remoteKey[0])));
    return out;
}

foundation::Dictionary cachedMappings(const std::string& entity)
{
    auto& state = mappingState();
    // Answers a copy of the entry taken under the lock; later lookups do not change it.
    std::lock_guard lock(state.mutex);
    return cacheEntryLocked(state, entity);
}

foundation::Value keyForRemoteKey(const store::EntityDescription& entity, const std::string& remoteKey)
{
    auto& state = mappingState();
    std::lock_guard lock(state.mutex);
    // Declared mappings win. Otherwise the camel-case candidate is used when the entity has a
    // property of that name, else the remote key unchanged; either answer is stored, so the entity
    // is asked once per key. "total_time" becomes "totalTime" when that property exists, else
    // stays "total_time" and setSafeValue reports it as unknown.
    foundation::Dictionary& mappings = cacheEntryLocked(state, entity.name());
    if (auto it = mappings.find(remoteKey); it != mappings.end())
        return it->second;
    std::string candidate = candidateKey(remoteKey);
    foundation::Value local(hasProperty(entity, candidate) ? candidate : remoteKey);
    mappings.emplace(remoteKey, local);
    return local;
}

void update(store::ManagedObject& object, const foundation::Value& dictionary)
{
    // Absent values and values that are not dictionaries are ignored.
    const foundation::Dictionary* pairs = exists(&dictionary) ? dictionary.dictionary() : nullptr;
    if (!pairs)
        return;
    for (const auto& [remoteKey, value] : *pairs) {
        foundation::Value local = keyForRemoteKey(object.entity(), remoteKey);
        // A dictionary is a nested-object rule: objects of "class" are built and stored under
        // "key", or under the remote key when the rule has none.
        if (local.isDictionary()) {
            const foundation::Value* className = local.find("class");
            const foundation::Value* key = local.find("key");
            if (!className || !className->isString()) {
                DIAG("The rule for %@ of %@ names no class", remoteKey, object.entity().name());
                continue;
            }
            hydrate(object, value, className->stringValue(), key && key->isString() ? key->stringValue() : remoteKey);
        } else {
            // Anything else names the local key by its text.
            setSafeValue(object, value, local.stringValue());
        }
    }
}

void setSafeValue(store::ManagedObject& object, const std::optional<foundation::Value>& value, const std::string& key)
{
    // Absent and Null values leave the property as it was; they never clear it.
    if (!exists(value))
        return;
    const store::EntityDescription& entity = object.entity();
    // Relationships are tried before attributes.
    if (const store::RelationshipDescription* relationship = entity.relationshipNamed(key)) {
        setRelationship(object, *relationship, *value);
        return;
    }
    const store::AttributeDescription* attribute = entity.attributeNamed(key);
    if (!attribute) {
        // Unknown keys are skipped; the log line appears once per entity and key.
        reportUnknownKey(entity, key);
        return;
    }

    using store::AttributeType;
    const AttributeType type = attribute->type;
    const foundation::Value& v = *value;
    // Only text is converted by type; a number or bool for a String attribute becomes text below,
    // and every other value is stored as it comes.
    if (v.isString()) {
        const std::string text = v.stringValue();
        switch (type) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
            // All three integer widths take the text's intValue.
            object.setValueForKey(key, foundation::Value(v.intValue()));
            return;
        case AttributeType::Boolean:
            // True when the text's integer value is nonzero: "1" gives true, "0" false.
            object.setValueForKey(key, foundation::Value(v.intValue() != 0));
            return;
        case AttributeType::Date: {
            // Text that does not read as a date clears the attribute.
            auto date = dateFormatter().parse(text);
            object.setValueForKey(key, date ? std::optional<foundation::Value>(*date) : std::nullopt);
            return;
        }
        case AttributeType::Decimal:
        case AttributeType::Double:
        case AttributeType::Float:
            // Only the leading number of the text is read, for decimal, double and float alike.
            object.setValueForKey(key, foundation::Value(foundation::parseLeadingDouble(text)));
            return;
        // Other types, text included, take the text value unchanged.
        default:
            object.setValueForKey(key, v);
            return;
        }
    }
    // A number or bool arriving for a text attribute is stored as its text: 12 becomes "12".
    if (type == AttributeType::String && (v.isNumber() || v.isBool())) {
        object.setValueForKey(key, foundation::Value(v.stringValue()));
        return;
    }
    object.setValueForKey(key, v);
}

void hydrate(store::ManagedObject& object, const foundation::Value& value, const std::string& className,
             const std::string& key)
{
    // Nested objects are made in the parent's context; without one nothing is made.
    auto context = object.context();
    if (!context)
        return;
    std::optional<foundation::Value> outcome;
    // An array yields a list of objects, possibly empty; a single dictionary yields one object;
    // anything else yields nothing and leaves the key unchanged.
    if (const foundation::Array* array = value.array()) {
        // In the array's order; elements that make no object are left out.
        foundation::Array objects;
        for (const foundation::Value& element : *array)
            if (auto nested = create(className, &element, *context))
                objects.emplace_back(std::move(nested));
        outcome = foundation::Value(std::move(objects));
    } else if (auto nested = create(className, &value, *context)) {
        outcome = foundation::Value(std::move(nested));
    }
    // setSafeValue routes the outcome: a relationship key takes the objects, and an absent outcome
    // changes nothing.
    setSafeValue(object, outcome, key);
}

} // namespace activerecord
