/*
 * Turns parsed JSON into records of a context according to an EntityMapping. For each mapping, a
 * Mapper builds a plan once: the model's attributes and relationships, and the slot each source
 * key fills. For each JSON object it gathers the source values into those slots, derives the
 * identity, finds or inserts the record, converts and sets the attributes, then maps relationships
 * by recursing into nested mappings. Conversion helpers turn JSON values into each attribute type
 * and reject what does not fit. MappingOperation::map handles one object or an array in a single
 * call, while MappingStream feeds elements one at a time through one Mapper and lists each record
 * once.
 */
#include "platform/store/MappingOperation.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/store/EntityMapping.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>

namespace store {

using foundation::Value;

namespace {

using Objects = std::vector<std::shared_ptr<ManagedObject>>;

// from_chars takes no "+": "+5" reads as "5"; "+-5" and "++5" stay malformed.
std::string_view withoutPlusSign(std::string_view text)
{
    // Example: "+5" becomes "5", while a lone "+" is kept and so fails to parse.
    if (text.size() > 1 && text.front() == '+' && text[1] != '+' && text[1] != '-')
        text.remove_prefix(1);
    return text;
}

// The whole text as a finite number ("12", "-3.5", "1e3"); nothing for
// "12abc", "abc", "" or "inf".
std::optional<double> numberFromText(std::string_view text)
{
    // Surrounding whitespace is trimmed first, so " 7 " reads as 7.
    text = withoutPlusSign(foundation::trimWhitespace(text));
    if (text.empty())
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Three checks: a parse error or overflow, trailing text such as "12abc", and "inf" or "nan",
    // which from_chars accepts.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The whole text as an integer, exactly ("9007199254740993" keeps its last digit).
std::optional<std::int64_t> integerFromText(std::string_view text)
{
    text = withoutPlusSign(foundation::trimWhitespace(text));
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A fraction or exponent stops the parse early, so "1.5" and "1e3" fail here and are left to
    // numberFromText. Text beyond the int64 range fails with an error code.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::pair<std::int64_t, std::int64_t> integerRange(AttributeType type)
{
    switch (type) {
    case AttributeType::Integer16: return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    case AttributeType::Integer32: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    // Integer64 and every other type get the full 64-bit range.
    default: return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    }
}

// A double truncated towards zero, when it fits the integer type.
std::optional<std::int64_t> truncated(double value, AttributeType type)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // Example: 3.9 gives 3 and -3.9 gives -3, while 40000.5 gives nothing for an Integer16.
    double whole = std::trunc(value);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
        return std::nullopt;
    // The cast comes after the bound check because converting a double outside the int64 range is
    // undefined behavior.
    auto result = static_cast<std::int64_t>(whole);
    auto [low, high] = integerRange(type);
    if (result < low || result > high)
        return std::nullopt;
    return result;
}

std::optional<Value> toInteger(const Value& value, AttributeType type)
{
    std::optional<std::int64_t> result;
    switch (value.kind()) {
    case Value::Kind::Bool: result = value.boolValue() ? 1 : 0; break;
    case Value::Kind::Int: result = value.intValue(); break;
    // A UInt never converts here, so such numbers are rejected.
    case Value::Kind::UInt: break;   // only numbers beyond 64-bit signed are stored as UInt
    case Value::Kind::Double: result = truncated(value.doubleValue(), type); break;
    case Value::Kind::String: {
        const std::string text = *value.string();
        // Exact integer text is tried first so that large values keep every digit. Otherwise
        // "12.7" becomes 12 and "1e3" becomes 1000.
        if (auto exact = integerFromText(text))
            result = exact;
        else if (auto number = numberFromText(text))
            result = truncated(*number, type);
        break;
    }
    default: break;
    }
    if (!result)
        return std::nullopt;
    // Int, Bool and exact text never pass through truncated's range check, so the range is checked
    // here: 70000 fails for an Integer16.
    auto [low, high] = integerRange(type);
    if (*result < low || *result > high)
        return std::nullopt;
    return Value(*result);
}

std::optional<Value> toBoolean(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::UInt:
    case Value::Kind::Double: return Value(value.boolValue());
    case Value::Kind::String: {
        // Matching ignores surrounding whitespace and ASCII case, so " YES " is true.
        std::string text(foundation::trimWhitespace(*value.string()));
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (text == "true" || text == "yes")
            return Value(true);
        if (text == "false" || text == "no")
            return Value(false);
        // Numeric text is true unless it is zero: "0" is false and "2.5" is true. Any other text
        // is rejected.
        if (auto number = numberFromText(text))
            return Value(*number != 0);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

std::optional<Value> toDouble(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::UInt:
    // Numbers and booleans use the Value's own double reading.
    case Value::Kind::Double: return Value(value.doubleValue());
    case Value::Kind::String:
        if (auto number = numberFromText(*value.string()))
            return Value(*number);
        return std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<Value> toString(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::String: return value;
    // Booleans become "1" and "0", not "true" and "false".
    case Value::Kind::Bool: return Value(value.boolValue() ? "1" : "0");
    case Value::Kind::Int: return Value(std::to_string(value.intValue()));
    case Value::Kind::UInt: return Value(std::to_string(value.uintValue()));
    case Value::Kind::Double:
        if (!std::isfinite(value.doubleValue()))
            return std::nullopt;
        // Infinite and NaN doubles have no text form and are rejected.
        return Value(foundation::formatNumber(value.doubleValue()));
    default: return std::nullopt;
    }
}

// A property's text, cut to the longest kept before the character that
// would pass it.
std::optional<Value> toText(const Value& value)
{
    const std::string* text = value.stringPointer();
    // Non-text values, and text within kLongestText bytes, convert as usual with no cut.
    if (!text || text->size() <= MappingOperation::kLongestText)
        return toString(value);
    std::size_t end = MappingOperation::kLongestText;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so end moves back to the start of the
    // character that crosses the limit. substr then drops that whole character instead of
    // splitting it.
    while (end > 0 && (static_cast<unsigned char>((*text)[end]) & 0xc0) == 0x80)
        --end;
    return Value(text->substr(0, end));
}

} // namespace

namespace detail {

class Mapper {
public:
    // The process-wide default formats are copied once here, so patterns added later do not reach
    // this mapper.
    explicit Mapper(Context& context) : context_(context), defaultDateFormats_(EntityMapping::defaultDateFormats()) {}

    std::shared_ptr<ManagedObject> mapObject(const Value& json, const EntityMapping& mapping)
    {
        // An unknown entity still yields a cached plan, with a null entity.
        const Plan& plan = planFor(mapping);
        if (!plan.entity) {
            DIAG("No entity %@ in the model; object not mapped", mapping.entityName());
            return nullptr;
        }
        const EntityDescription* entity = plan.entity;
        // This must come after the plan and before identify: it reads every source value of this
        // object onto the mapper's slot stack.
        const Sources sources(*this, json, plan);
        // The identity is done with before nested records are mapped: one
        // buffer serves them all.
        if (!identify(sources, mapping, plan, identity_))
            return nullptr;   // skipped, and said so
        auto object = findOrInsert(identity_, *entity);
        if (!object) {
            DIAG("Could not make a record of %@", entity->name());
            return nullptr;
        }
        // Attributes go first, then relationships, whose nested records may recurse into mapObject
        // and reuse identity_.
        mapAttributes(sources, mapping, plan, *object);
        mapRelationships(sources, mapping, plan, *object);
        return object;
    }

    // Each object element of the array, in order, every record once.
    Objects mapArray(const foundation::Array& array, const EntityMapping& mapping)
    {
        Objects objects;
        for (const Value& element : array) {
            // Non-objects are skipped with a log line; the others are mapped in array order.
            if (!element.isDictionary()) {
                DIAG("Skipping an element of %@ that is not an object", mapping.entityName());
                continue;
            }
            // Two elements with the same identity map to one record. Both update it, and it is
            // listed once, at its first position.
            if (auto object = mapObject(element, mapping))
                appendOnce(objects, std::move(object));
        }
        return objects;
    }

private:
    static void appendOnce(Objects& objects, std::shared_ptr<ManagedObject> object)
    {
        // This is a linear search, so each append costs the length of the list so far.
        for (const auto& existing : objects)
            if (existing == object)
                return;
        objects.push_back(std::move(object));
    }

    std::optional<Value> convert(const Value& value, AttributeType type, const EntityMapping& mapping)
    {
        // Decimal and Float convert through double, like Double.
        switch (type) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64: return toInteger(value, type);
        case AttributeType::Boolean: return toBoolean(value);
        case AttributeType::Decimal:
        case AttributeType::Double:
        case AttributeType::Float: return toDouble(value);
        case AttributeType::String: return toText(value);
        case AttributeType::Date: return toDate(value, mapping);
        case AttributeType::Undefined: return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<Value> toDate(const Value& value, const EntityMapping& mapping)
    {
        if (value.isDate())
            return value;
        // Numbers are taken as seconds, the unit foundation::Date holds.
        if (value.kind() == Value::Kind::Int || value.kind() == Value::Kind::UInt || value.kind() == Value::Kind::Double) {
            double seconds = value.doubleValue();
            if (!std::isfinite(seconds))
                return std::nullopt;
            return Value(foundation::Date{seconds});
        }
        if (!value.isString())
            return std::nullopt;
        const std::string text = *value.string();
        // The mapping's own formats are tried before the defaults, and the first pattern that
        // parses wins.
        for (const auto* formats : {&mapping.dateFormats(), &defaultDateFormats_})
            for (const auto& pattern : *formats)
                if (auto date = formatter(pattern).parse(text))
                    return Value(*date);
        return std::nullopt;
    }

    const foundation::DateFormatter& formatter(const std::string& pattern)
    {
        // Each pattern's formatter is made once per mapper and reused. std::map keeps the returned
        // reference valid as more formatters are added.
        auto it = formatters_.find(pattern);
        if (it == formatters_.end())
            it = formatters_.emplace(pattern, foundation::DateFormatter(pattern)).first;
        return it->second;
    }

    static const AttributeMapping* mappingForProperty(const EntityMapping& mapping, const std::string& property)
    {
        // The first attribute mapping with that property wins.
        for (const auto& attribute : mapping.attributeMappings())
            if (attribute.property == property)
                return &attribute;
        return nullptr;
    }

    static bool sameValue(const std::optional<Value>& a, const std::optional<Value>& b)
    {
        if (!a || !b)
            return !a && !b;
        // Values of different kinds count as different even when they compare equal, so a change
        // of kind is still written.
        return a->kind() == b->kind() && *a == *b;
    }

    // What a mapping needs of the model, looked up once per mapping: its
    // entity, the attribute of each attribute mapping (null for a name the
    // entity lacks), and the attribute and source of each identification
    // attribute (null when it is not a mapped attribute).
    struct Plan {
        struct IdentityPart {
            // Points into the mapping's identification list, so that list must outlive the plan.
            const std::string* name;
            const AttributeDescription* attribute;
            const AttributeMapping* source;
            // The slot is 0 when source is null; identify rejects that part before reading it.
            std::size_t slot;   // the source's: its attribute mapping's position
        };
        // A plain source key and the slot its value goes to.
        struct Key {
            // These are views into the mapping's source key strings. Plans are keyed by the
            // mapping's address, so the mapping must outlive the mapper.
            std::string_view key;
            std::size_t slot;
        };
        // The same for a dotted key path.
        struct Path {
            const std::string* keyPath;
            std::size_t slot;
        };
        const EntityDescription* entity = nullptr;
        // Runs parallel to the mapping's attribute mappings, index for index.
        std::vector<const AttributeDescription*> attributes;
        std::vector<const RelationshipDescription*> relationships;   // per relationship mapping
        std::vector<IdentityPart> identity;
        // One slot per attribute mapping, then one per relationship mapping;
        // the plain keys in key order, for one pass over a record's keys,
        // and the dotted key paths, walked on their own.
        std::size_t slots = 0;
        std::vector<Key> keys;
        std::vector<Path> paths;
    };

    // The source value of each of a plan's slots in one JSON object (null
    // when absent): the plain keys found in one pass over its keys (which a
    // dictionary keeps in order) rather than one search per key, the dotted
    // paths walked once each. Slots live on the mapper's stack, so that
    // nested records (mapped while these are still read) keep their own.
    class Sources {
    public:
        Sources(Mapper& mapper, const Value& json, const Plan& plan) : mapper_(mapper), base_(mapper.slots_.size())
        {
            // base_ is the stack's size on entry, so this object's slots sit above those of every
            // record still being mapped.
            auto& slots = mapper.slots_;
            // New slots start null, which means the key is absent.
            slots.resize(base_ + plan.slots, nullptr);
            const foundation::Dictionary* dictionary = json.dictionary();
            // A non-dictionary leaves every slot absent.
            if (!dictionary)
                return;
            auto at = dictionary->begin();
            const auto end = dictionary->end();
            // Merges two sorted sequences: plan.keys and the dictionary's keys. Example: plan keys
            // "id", "name", "title" against dictionary keys "album", "id", "title". "album" is
            // passed over, "id" matches, "name" stops at "title" and stays absent, and "title"
            // matches. Equal plan keys all match the same entry, because at does not advance on a
            // match.
            for (const auto& key : plan.keys) {
                while (at != end && std::string_view(at->first) < key.key)
                    ++at;
                // Once the dictionary is exhausted, the remaining keys stay absent.
                if (at == end)
                    break;
                if (std::string_view(at->first) == key.key)
                    slots[base_ + key.slot] = &at->second;
            }
            // Dotted paths are looked up one by one with findPath, because the merge only reaches
            // top-level keys.
            for (const auto& path : plan.paths)
                slots[base_ + path.slot] = json.findPath(*path.keyPath);
        }
        // Pops exactly this object's slots. Nested Sources, created and destroyed within this
        // one's lifetime, have already popped theirs.
        ~Sources() { mapper_.slots_.resize(base_); }
        Sources(const Sources&) = delete;
        Sources& operator=(const Sources&) = delete;

        // Reads by index each time, because a nested object's resize can reallocate the stack and
        // invalidate pointers into it.
        const Value* find(std::size_t slot) const { return mapper_.slots_[base_ + slot]; }

    private:
        Mapper& mapper_;
        const std::size_t base_;
    };

    const Plan& planFor(const EntityMapping& mapping)
    {
        // Plans are cached by the mapping's address.
        auto it = plans_.find(&mapping);
        if (it != plans_.end())
            return it->second;
        Plan plan;
        plan.entity = context_.model().entity(mapping.entityName());
        if (plan.entity) {
            // Each source key gets the next slot number: attribute mappings take 0 to n-1 in
            // order, and relationship mappings follow from n.
            auto addKey = [&plan](const std::string& keyPath) {
                if (keyPath.find('.') == std::string::npos)
                    plan.keys.push_back({keyPath, plan.slots++});
                else
                    plan.paths.push_back({&keyPath, plan.slots++});
            };
            for (const auto& attributeMapping : mapping.attributeMappings()) {
                plan.attributes.push_back(plan.entity->attributeNamed(attributeMapping.property));
                addKey(attributeMapping.sourceKeyPath);
            }
            for (const auto& relationshipMapping : mapping.relationshipMappings()) {
                plan.relationships.push_back(plan.entity->relationshipNamed(relationshipMapping.relationship));
                addKey(relationshipMapping.sourceKeyPath);
            }
            // The merge in Sources needs the keys in ascending order. The sort is stable, so equal
            // keys keep their mapping order.
            std::stable_sort(plan.keys.begin(), plan.keys.end(),
                             [](const Plan::Key& a, const Plan::Key& b) { return a.key < b.key; });
            for (const auto& name : mapping.identificationAttributes()) {
                const AttributeMapping* source = mappingForProperty(mapping, name);
                // The source's position among the attribute mappings, which is also its slot
                // because attributes are numbered first.
                const std::size_t slot = source ? static_cast<std::size_t>(source - mapping.attributeMappings().data()) : 0;
                plan.identity.push_back({&name, plan.entity->attributeNamed(name), source, slot});
            }
        }
        // A plan with a null entity is cached too, so the model is not searched again for that
        // mapping.
        return plans_.emplace(&mapping, std::move(plan)).first->second;
    }

    using Identity = std::vector<std::pair<const AttributeDescription*, Value>>;

    // The identification values of a JSON object, converted exactly to their
    // attributes' types (empty for a mapping without identification). An
    // object whose identification is absent, null or does not fit gets
    // nothing and one line in the log: made anew, its record could never be
    // found again and another would come on every fetch.
    bool identify(const Sources& sources, const EntityMapping& mapping, const Plan& plan, Identity& identity)
    {
        const EntityDescription& entity = *plan.entity;
        // Cleared first so that values from the previous record never carry over.
        identity.clear();
        for (const auto& part : plan.identity) {
            const AttributeDescription* attribute = part.attribute;
            const AttributeMapping* source = part.source;
            if (!attribute || !source) {
                DIAG("Identification attribute %@ of %@ is not a mapped attribute; record skipped", *part.name,
                     entity.name());
                // Any failing part skips the whole record, and later parts are not examined.
                return false;
            }
            const Value* raw = sources.find(part.slot);
            // An absent key gives nothing, as does a value identityValue rejects; unusable then
            // says which case it was.
            std::optional<Value> value = raw ? identityValue(*raw, attribute->type, mapping) : std::nullopt;
            if (!value) {
                DIAG("Skipping a record of %@ whose %@ is %@", entity.name(), source->sourceKeyPath, unusable(raw));
                return false;
            }
            identity.emplace_back(attribute, std::move(*value));
        }
        return true;
    }

    // An identifying value as its attribute's type with nothing lost: an
    // integer in the attribute's range (a whole number, or the text of one);
    // for a text attribute text or an integer; other types convert as any
    // attribute does. Null never identifies.
    std::optional<Value> identityValue(const Value& raw, AttributeType type, const EntityMapping& mapping)
    {
        switch (type) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64: {
            std::optional<std::int64_t> whole;
            // Only Int, a whole Double and integer text are accepted. "12", 12 and 12.0 give 12,
            // while 12.5, "12.0", true and UInt values give nothing.
            if (raw.kind() == Value::Kind::Int)
                whole = raw.intValue();
            else if (raw.kind() == Value::Kind::Double && std::trunc(raw.doubleValue()) == raw.doubleValue())
                whole = truncated(raw.doubleValue(), type);
            else if (raw.kind() == Value::Kind::String)
                whole = integerFromText(*raw.string());
            // The range check follows the attribute type, so 40000 fails as an Integer16 identity.
            auto [low, high] = integerRange(type);
            if (!whole || *whole < low || *whole > high)
                return std::nullopt;
            return Value(*whole);
        }
        case AttributeType::String:
            // Text identities accept text and integers, so 42 becomes "42"; doubles and booleans
            // are rejected. The value goes through toString, so a long text identity is not cut.
            if (raw.kind() == Value::Kind::String || raw.kind() == Value::Kind::Int || raw.kind() == Value::Kind::UInt)
                return toString(raw);
            return std::nullopt;
        default:
            // Other types reject null, then convert as an ordinary attribute would.
            return raw.isNull() ? std::nullopt : convert(raw, type, mapping);
        }
    }

    // What an unusable identifying value was, short enough for one log line.
    static std::string unusable(const Value* raw)
    {
        if (!raw)
            return "missing";
        // Text is quoted so that an empty or blank value is visible in the log.
        std::string text = raw->isString() ? "\"" + *raw->string() + "\"" : raw->description();
        // Text longer than 40 characters keeps 37 and adds "...", for 40 in all.
        if (text.size() > 40)
            text = text.substr(0, 37) + "...";
        return text;
    }

    // The record the identity names, else a new one. The identification
    // values are set on a new record at once, so that the same identity
    // later in this mapping finds it.
    std::shared_ptr<ManagedObject> findOrInsert(const Identity& identity, const EntityDescription& entity)
    {
        // An empty identity always makes a new record.
        if (!identity.empty()) {
            // The store is searched by the first identification attribute only, and the remaining
            // parts are checked against the record found.
            auto found = context_.findByAttribute(entity, *identity.front().first, identity.front().second);
            // A deleted match is not reused; a new record is inserted instead.
            if (found && !found->isDeleted()) {
                bool all = true;
                for (std::size_t i = 1; i < identity.size() && all; ++i) {
                    const auto& current = found->storedValue(*identity[i].first);
                    // One unequal or nil part rejects the match, and a new record is made with no
                    // further search.
                    all = current && *current == identity[i].second;
                }
                if (all)
                    return found;
            }
        }

        auto object = context_.insert(entity);
        if (object)
            for (const auto& [attribute, value] : identity)
                object->setValue(*attribute, value);
        return object;
    }

    void mapAttributes(const Sources& sources, const EntityMapping& mapping, const Plan& plan, ManagedObject& object)
    {
        const EntityDescription& entity = *plan.entity;
        const auto& attributes = plan.attributes;
        // position steps through plan.attributes in step with the attribute mappings and also
        // serves as the slot number.
        std::size_t position = 0;
        for (const auto& attributeMapping : mapping.attributeMappings()) {
            const std::size_t slot = position;
            const AttributeDescription* attribute = attributes[position++];
            if (!attribute) {
                DIAG("%@ has no attribute %@; mapping skipped", entity.name(), attributeMapping.property);
                continue;
            }
            const Value* raw = sources.find(slot);
            // A JSON null leaves value empty, which clears the attribute below.
            std::optional<Value> value;
            if (!raw) {
                // An absent key leaves the attribute as it is, unless the mapping asks for
                // defaults.
                if (!mapping.assignsDefaultValueForMissingAttributes())
                    continue;
                // The model's default is converted like JSON input; if it cannot be converted, it
                // is used as it is.
                value = attribute->defaultValue;
                if (value && !value->isNull())
                    if (auto converted = convert(*value, attribute->type, mapping))
                        value = std::move(converted);
            } else if (!raw->isNull()) {
                value = convert(*raw, attribute->type, mapping);
                if (!value) {
                    DIAG("Cannot convert the value for %@.%@; left unchanged", entity.name(), attribute->name);
                    continue;
                }
            }
            // Only changes are written. onChange runs first, and only when the record already had
            // a value, including when the new value clears it. Example: a stored "a" replaced by
            // "b" or by null runs the handler, but nil replaced by "b" does not.
            if (!sameValue(object.storedValue(*attribute), value)) {
                if (attributeMapping.onChange && object.storedValue(*attribute))
                    attributeMapping.onChange(object);
                object.setValue(*attribute, std::move(value));
            }
        }
    }

    static void setToOne(ManagedObject& object, const std::string& name, std::shared_ptr<ManagedObject> target)
    {
        // The comparison reads the relationship, which loads it first, and an unchanged
        // relationship is not written.
        if (object.objectForKey(name) != target)
            object.setObjectForKey(name, std::move(target));
    }

    static void setToMany(ManagedObject& object, const std::string& name, Objects targets)
    {
        if (object.objectsForKey(name) != targets)
            object.setObjectsForKey(name, std::move(targets));
    }

    void mapRelationships(const Sources& sources, const EntityMapping& mapping, const Plan& plan,
                          ManagedObject& object)
    {
        const EntityDescription& entity = *plan.entity;
        std::size_t position = 0;
        for (const auto& relationshipMapping : mapping.relationshipMappings()) {
            // Relationship slots come after the attribute slots.
            const std::size_t slot = plan.attributes.size() + position;
            const RelationshipDescription* relationship = plan.relationships[position++];
            if (!relationship) {
                DIAG("%@ has no relationship %@; mapping skipped", entity.name(), relationshipMapping.relationship);
                continue;
            }
            if (!relationshipMapping.mapping) {
                DIAG("Relationship %@.%@ has no mapping; skipped", entity.name(), relationship->name);
                continue;
            }
            const EntityMapping& nested = *relationshipMapping.mapping;
            // The nested mapping must target the relationship's destination entity, matched by
            // name.
            if (nested.entityName() != relationship->destinationName) {
                DIAG("Relationship %@.%@ leads to %@ but is mapped as %@; skipped", entity.name(), relationship->name,
                     relationship->destinationName, nested.entityName());
                continue;
            }

            const Value* raw = sources.find(slot);
            // An absent key leaves the relationship as it is, unless the mapping asks for nil.
            if (!raw && !mapping.assignsNilForMissingRelationships())
                continue;
            // Both an absent key (when the flag is set) and a JSON null clear the relationship.
            if (!raw || raw->isNull()) {
                if (relationship->toMany)
                    setToMany(object, relationship->name, {});
                else
                    setToOne(object, relationship->name, nullptr);
                continue;
            }

            if (relationship->toMany) {
                if (raw->isArray()) {
                    // The array's records replace the whole relationship, in array order and each
                    // once. Elements that fail to map are left out.
                    setToMany(object, relationship->name, mapArray(*raw->array(), nested));
                } else if (raw->isDictionary()) {
                    // A single object given for a to-many becomes a one-element list. If it fails
                    // to map, the relationship is emptied.
                    Objects one;
                    if (auto target = mapObject(*raw, nested))
                        one.push_back(std::move(target));
                    setToMany(object, relationship->name, std::move(one));
                } else {
                    DIAG("Relationship %@.%@ expects an array; left unchanged", entity.name(), relationship->name);
                }
            } else {
                if (raw->isDictionary()) {
                    // A nested object that fails to map leaves the to-one relationship unchanged.
                    if (auto target = mapObject(*raw, nested))
                        setToOne(object, relationship->name, std::move(target));
                } else {
                    DIAG("Relationship %@.%@ expects an object; left unchanged", entity.name(), relationship->name);
                }
            }
        }
    }

    Context& context_;
    // A snapshot of the process-wide defaults, taken at construction.
    const std::vector<std::string> defaultDateFormats_;
    std::map<std::string, foundation::DateFormatter> formatters_;
    std::unordered_map<const EntityMapping*, Plan> plans_;
    std::vector<const Value*> slots_;   // the Sources of the records being mapped, innermost last
    // A reused buffer holding the identity of the record currently being looked up.
    Identity identity_;
};

} // namespace detail

using detail::Mapper;

std::optional<std::vector<std::shared_ptr<ManagedObject>>>
MappingOperation::map(const Value& json, const EntityMapping& mapping, Context& context, std::string* error)
{
    // Failures are logged and, when error is given, also reported through it; the result is then
    // empty.
    auto fail = [&](std::string message) -> std::optional<Objects> {
        DIAG("%@", message);
        if (error)
            *error = std::move(message);
        return std::nullopt;
    };
    // Checked before mapping, so an unknown top-level entity is an error rather than a skipped
    // record.
    if (!context.model().entity(mapping.entityName()))
        return fail(foundation::format("Cannot map into unknown entity %@", mapping.entityName()));

    Mapper mapper(context);
    if (json.isDictionary()) {
        Objects objects;
        if (auto object = mapper.mapObject(json, mapping))
            objects.push_back(std::move(object));
        // A skipped object still counts as success and returns an empty list.
        return objects;
    }
    if (json.isArray())
        return mapper.mapArray(*json.array(), mapping);
    // Scalars and null at the top level are errors.
    return fail(foundation::format("Cannot map %@: the value is neither an object nor an array", mapping.entityName()));
}

} // namespace store

namespace store {

// One mapper serves the whole stream, so plans and date formatters are built once and reused
// across add calls.
MappingStream::MappingStream(const EntityMapping& mapping, Context& context)
    : mapping_(mapping), mapper_(std::make_unique<Mapper>(context))
{
}

MappingStream::~MappingStream() = default;

void MappingStream::add(const Value& element)
{
    if (!element.isDictionary()) {
        DIAG("Skipping an element of %@ that is not an object", mapping_.entityName());
        return;
    }
    // seen_ tracks records by address, so a record mapped again is updated but listed only at its
    // first position.
    if (auto object = mapper_->mapObject(element, mapping_))
        if (seen_.insert(object.get()).second)
            objects_.push_back(std::move(object));
}

std::vector<std::shared_ptr<ManagedObject>> MappingStream::takeObjects()
{
    // Clearing seen_ starts a new batch: a record listed before this call is listed again if it is
    // added again.
    seen_.clear();
    return std::move(objects_);
}

} // namespace store
