#pragma once

#include "platform/foundation/Value.h"
#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Predicate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// True for a value that is there and is not the Null placeholder. An empty
// text, a zero and an empty dictionary all exist.
bool exists(const std::optional<foundation::Value>& value);
bool exists(const foundation::Value* value);

namespace activerecord {

// What `where` selects by:
// - a predicate, used as it is (a null one selects every object);
// - text, read as a predicate without arguments ("classId == 12");
// - a dictionary, every key equal to its value (AND). Each value is bound
//   as its text, so it compares as quoted text would; text that is a
//   well-formed number still matches numeric attributes.
using Condition = std::variant<std::shared_ptr<const store::Predicate>, std::string, foundation::Dictionary>;
using Objects = std::vector<std::shared_ptr<store::ManagedObject>>;

// The main-thread context every operation without an explicit context uses
// (the application delegate's main object context); none before the store
// exists.
std::shared_ptr<store::Context> defaultContext();

// The predicate for a condition. `ok` is false (and a line logged) when text
// does not parse; a null predicate then means "nothing", else "every object".
std::shared_ptr<const store::Predicate> predicateFromCondition(const std::string& entity, const Condition& condition,
                                                               bool& ok);
std::shared_ptr<const store::Predicate> predicateFromDictionary(const foundation::Dictionary& dictionary);

// Objects of the entity that match; nothing when none do or the fetch fails.
std::optional<Objects> fetch(const std::string& entity, const store::Predicate* predicate, store::Context& context);
std::optional<Objects> where(const std::string& entity, const Condition& condition, store::Context& context);
std::optional<Objects> whereFormat(const std::string& entity, std::string_view format,
                                   const std::vector<foundation::Value>& arguments);

// A new object inserted into the context and filled from the dictionary.
// Nothing (and nothing inserted) when the value does not exist or is not a
// dictionary.
std::shared_ptr<store::ManagedObject> create(const std::string& entity, const foundation::Value* dictionary,
                                             store::Context& context);
void deleteAll(const std::string& entity, store::Context& context);

// Object-level operations (see ActiveRecord below).
void update(store::ManagedObject& object, const foundation::Value& dictionary);
void setSafeValue(store::ManagedObject& object, const std::optional<foundation::Value>& value,
                  const std::string& key);
void hydrate(store::ManagedObject& object, const foundation::Value& value, const std::string& className,
             const std::string& key);
bool saveTheContext(store::ManagedObject& object);
void deleteObject(store::ManagedObject& object);

// The local key for a remote key: a String naming the property, or a
// nested-object rule (a Dictionary with "class" and optionally "key").
foundation::Value keyForRemoteKey(const store::EntityDescription& entity, const std::string& remoteKey);
// "first_name" -> "firstName", "total_time" -> "totalTime", "userID" -> "userid".
std::string candidateKey(const std::string& remoteKey);
// The entity's entry of the process-wide key-mapping cache.
foundation::Dictionary cachedMappings(const std::string& entity);

// Each entity class names its declared mappings (remote key -> local key or
// nested-object rule) here; `registerEntityClass` does it.
using MappingsProvider = std::function<std::optional<foundation::Dictionary>()>;
void registerMappings(const std::string& entity, MappingsProvider provider);

// The date format of text going into date attributes.
const char* defaultDateFormat();   // "yyyy-MM-dd HH:mm:ss z"

// Arguments of `whereFormat` as bound values.
template <class A>
foundation::Value formatArgument(const A& arg)
{
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, foundation::Value>)
        return arg;
    else if constexpr (std::is_same_v<D, bool>)
        return foundation::Value(arg);
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>)
        return foundation::Value(static_cast<long long>(arg));
    else if constexpr (std::is_integral_v<D>)
        return foundation::Value(static_cast<unsigned long long>(arg));
    else if constexpr (std::is_floating_point_v<D>)
        return foundation::Value(static_cast<double>(arg));
    else if constexpr (std::is_array_v<A>)
        return foundation::Value(std::string(arg));
    else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>)
        return arg ? foundation::Value(std::string(arg)) : foundation::Value();
    else if constexpr (std::is_convertible_v<const A&, std::string_view>)
        return foundation::Value(std::string(std::string_view(arg)));
    else if constexpr (std::is_same_v<D, foundation::Date>)
        return foundation::Value(arg);
    else
        return arg ? formatArgument(*arg) : foundation::Value();   // std::optional
}

// Typed property access for entity classes.
template <class T>
std::optional<foundation::Value> toValue(const std::optional<T>& v)
{
    if (!v)
        return std::nullopt;
    return foundation::Value(*v);
}

template <class N>
std::optional<N> narrow(std::optional<std::int64_t> v)
{
    if (!v)
        return std::nullopt;
    return static_cast<N>(*v);
}

template <class T>
Objects upcast(const std::vector<std::shared_ptr<T>>& objects)
{
    return Objects(objects.begin(), objects.end());
}

template <class T>
std::optional<std::vector<std::shared_ptr<T>>> downcast(std::optional<Objects> objects)
{
    if (!objects)
        return std::nullopt;
    std::vector<std::shared_ptr<T>> out;
    out.reserve(objects->size());
    for (auto& o : *objects)
        if (auto t = std::dynamic_pointer_cast<T>(o))
            out.push_back(std::move(t));
    if (out.empty())
        return std::nullopt;
    return out;
}

// Makes the context build objects of T for its entity and records T's
// declared mappings.
template <class T>
void registerEntityClass()
{
    store::Context::registerClass(T::entityName(), [] { return std::make_shared<T>(); });
    registerMappings(T::entityName(), [] { return T::mappings(); });
}

} // namespace activerecord

// Finding, creating, updating, saving and deleting records of one entity
// class. `T` derives from store::ManagedObject and from ActiveRecord<T> and
// has `static const char* entityName()`. The forms without a context work in
// the default (main) context; results that would be empty are absent.
template <class T>
class ActiveRecord {
public:
    using Condition = activerecord::Condition;
    using Objects = std::vector<std::shared_ptr<T>>;

    static std::optional<Objects> all()
    {
        auto context = activerecord::defaultContext();
        return context ? all(*context) : std::nullopt;
    }
    static std::optional<Objects> all(store::Context& context)
    {
        return activerecord::downcast<T>(activerecord::fetch(T::entityName(), nullptr, context));
    }

    static std::optional<Objects> where(const Condition& condition)
    {
        auto context = activerecord::defaultContext();
        return context ? where(condition, *context) : std::nullopt;
    }
    static std::optional<Objects> where(const Condition& condition, store::Context& context)
    {
        return activerecord::downcast<T>(activerecord::where(T::entityName(), condition, context));
    }

    // The format is read as a predicate whose placeholders (%d, %@, ...) are
    // bound to the arguments: "userId == %d" with 7 finds what
    // "userId == 7" finds, and a quote in a text argument is just a quote.
    template <class... A>
    static std::optional<Objects> whereFormat(std::string_view format, const A&... args)
    {
        return activerecord::downcast<T>(activerecord::whereFormat(
            T::entityName(), format, std::vector<foundation::Value>{activerecord::formatArgument(args)...}));
    }

    static std::shared_ptr<T> create()
    {
        auto context = activerecord::defaultContext();
        return context ? create(*context) : nullptr;
    }
    static std::shared_ptr<T> create(store::Context& context) { return context.insertAs<T>(T::entityName()); }

    static std::shared_ptr<T> create(const foundation::Value& dictionary) { return create(&dictionary); }
    static std::shared_ptr<T> create(const foundation::Value* dictionary)
    {
        auto context = activerecord::defaultContext();
        return context ? create(dictionary, *context) : nullptr;
    }
    static std::shared_ptr<T> create(const foundation::Value& dictionary, store::Context& context)
    {
        return create(&dictionary, context);
    }
    static std::shared_ptr<T> create(const foundation::Value* dictionary, store::Context& context)
    {
        return std::dynamic_pointer_cast<T>(activerecord::create(T::entityName(), dictionary, context));
    }

    static void deleteAll()
    {
        if (auto context = activerecord::defaultContext())
            deleteAll(*context);
    }
    static void deleteAll(store::Context& context) { activerecord::deleteAll(T::entityName(), context); }

    // Remote key -> local key or nested-object rule ({"class": "Asset",
    // "key": "artwork"}). None for the app's entities; a class may hide this.
    static std::optional<foundation::Dictionary> mappings() { return std::nullopt; }
    static foundation::Dictionary cachedMappings() { return activerecord::cachedMappings(T::entityName()); }

    // Sets attributes and relationships from the dictionary's pairs; nothing
    // when the value does not exist.
    void update(const foundation::Value& dictionary) { activerecord::update(self(), dictionary); }

    // Writes every pending change of the object's context to the store file.
    // True without a context or without changes (nothing written).
    bool save() { return saveTheContext(); }
    bool saveTheContext() { return activerecord::saveTheContext(self()); }

    // Deletes the object, then saves its context; the outcome is not reported.
    void deleteObject() { activerecord::deleteObject(self()); }

    void setSafeValue(const std::optional<foundation::Value>& value, const std::string& key)
    {
        activerecord::setSafeValue(self(), value, key);
    }
    foundation::Value keyForRemoteKey(const std::string& remoteKey) const
    {
        return activerecord::keyForRemoteKey(static_cast<const T&>(*this).entity(), remoteKey);
    }

protected:
    ActiveRecord() = default;
    ~ActiveRecord() = default;

private:
    store::ManagedObject& self() { return static_cast<T&>(*this); }
};
