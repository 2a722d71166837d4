#pragma once

#include "platform/foundation/Object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace foundation {

// A point in time: seconds since 1970-01-01T00:00:00Z.
struct Date {
    double seconds = 0;
    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
};

class Value;
using Array = std::vector<Value>;

// Text keys to values, in key order like a sorted map, kept in one flat
// vector: a decoded record's keys and values sit together in memory, a
// lookup is a binary search over them, and building one allocates once
// rather than once per key. Unlike a node-based map, inserting or erasing
// moves the entries: a reference or iterator into a dictionary is good only
// until it next changes.
class Dictionary {
public:
    using key_type = std::string;
    using mapped_type = Value;
    using value_type = std::pair<std::string, Value>;
    using size_type = std::size_t;
    using Items = std::vector<value_type>;
    using iterator = Items::iterator;
    using const_iterator = Items::const_iterator;
    using reverse_iterator = Items::reverse_iterator;
    using const_reverse_iterator = Items::const_reverse_iterator;

    Dictionary() = default;
    // Of repeated keys the first one counts, as in a sorted map.
    Dictionary(std::initializer_list<value_type> items);
    template <class It>
    Dictionary(It first, It last)
    {
        insert(first, last);
    }
    // Pairs in any order, sorted once; of repeated keys the last one counts
    // (a decoded object's later key overrides an earlier one).
    static Dictionary fromPairs(Items pairs);

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    const_iterator cbegin() const;
    const_iterator cend() const;
    reverse_iterator rbegin();
    reverse_iterator rend();
    const_reverse_iterator rbegin() const;
    const_reverse_iterator rend() const;

    bool empty() const;
    size_type size() const;
    void clear();
    void reserve(size_type count);

    iterator lower_bound(std::string_view key);
    const_iterator lower_bound(std::string_view key) const;
    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }
    bool contains(std::string_view key) const;

    // The value at the key, a null one inserted first when absent.
    Value& operator[](std::string_view key);
    // Throws std::out_of_range when absent.
    Value& at(std::string_view key);
    const Value& at(std::string_view key) const;

    template <class K, class... Args>
    std::pair<iterator, bool> try_emplace(K&& key, Args&&... args);
    template <class K, class... Args>
    std::pair<iterator, bool> emplace(K&& key, Args&&... args)
    {
        return try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
    }
    std::pair<iterator, bool> emplace(value_type item);
    template <class K, class... Args>
    iterator emplace_hint(const_iterator, K&& key, Args&&... args)
    {
        return try_emplace(std::forward<K>(key), std::forward<Args>(args)...).first;
    }
    std::pair<iterator, bool> insert(value_type item);
    template <class It>
    void insert(It first, It last)
    {
        for (; first != last; ++first)
            try_emplace(first->first, first->second);
    }
    void insert(std::initializer_list<value_type> items);
    template <class K, class V>
    std::pair<iterator, bool> insert_or_assign(K&& key, V&& value);

    size_type erase(std::string_view key);
    iterator erase(const_iterator position);
    iterator erase(iterator position);

    bool operator==(const Dictionary& other) const;

private:
    Items items_;
};

// The one value type of user info, property lists, defaults and decoded JSON.
// `Null` is the explicit placeholder; an absent value is no Value at all
// (a missing key, a null pointer from `find`, an empty optional).
class Value {
public:
    enum class Kind { Null, Bool, Int, UInt, Double, String, Date, Array, Dictionary, Object };

    Value() = default;   // Null
    Value(std::nullptr_t) {}
    Value(bool v) : v_(v) {}
    Value(int v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(unsigned v) : v_(static_cast<std::int64_t>(v)) {}
    // Unsigned numbers that fit stay plain integers; only larger ones are UInt.
    Value(unsigned long v) : Value(static_cast<unsigned long long>(v)) {}
    Value(unsigned long long v)
    {
        if (v <= static_cast<unsigned long long>(INT64_MAX))
            v_ = static_cast<std::int64_t>(v);
        else
            v_ = static_cast<std::uint64_t>(v);
    }
    Value(double v) : v_(v) {}
    Value(float v) : v_(static_cast<double>(v)) {}
    Value(const char* v) : v_(std::string(v ? v : "")) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(Date v) : v_(v) {}
    Value(Array v) : v_(std::make_shared<Array>(std::move(v))) {}
    Value(Dictionary v) : v_(std::make_shared<Dictionary>(std::move(v))) {}
    Value(std::shared_ptr<Object> v) : v_(std::move(v)) {}
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(std::shared_ptr<T> v) : v_(std::static_pointer_cast<Object>(std::move(v))) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isNumber() const { return kind() == Kind::Int || kind() == Kind::UInt || kind() == Kind::Double; }
    bool isString() const { return kind() == Kind::String; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isObject() const { return kind() == Kind::Object; }

    // Typed reads. Numbers and Booleans convert among themselves; text reads
    // its leading number like the platform's intValue / doubleValue; anything
    // else gives the fallback.
    bool boolValue(bool fallback = false) const;
    std::int64_t intValue(std::int64_t fallback = 0) const;
    std::uint64_t uintValue(std::uint64_t fallback = 0) const;
    double doubleValue(double fallback = 0) const;
    // The text of a String; numbers as their description ("7", "7.5"); else fallback.
    std::string stringValue(const std::string& fallback = {}) const;
    std::optional<std::string> string() const;   // only a String
    const std::string* stringPointer() const;     // the same without a copy (null unless a String)
    std::optional<Date> date() const;
    const Array* array() const;
    Array* array();
    const Dictionary* dictionary() const;
    Dictionary* dictionary();
    std::shared_ptr<Object> object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const { return std::dynamic_pointer_cast<T>(object()); }

    // Dictionary lookup: nullptr when this is not a dictionary or lacks the key.
    const Value* find(const std::string& key) const;
    // Walks a dotted key path ("endpoints.mobile_api") through dictionaries.
    const Value* findPath(const std::string& keyPath) const;

    // A readable description, as "%@" prints it.
    std::string description() const;

    bool operator==(const Value& other) const;

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Date,
                 std::shared_ptr<Array>, std::shared_ptr<Dictionary>, std::shared_ptr<Object>>
        v_;
};

inline void Dictionary::insert(std::initializer_list<value_type> items) { insert(items.begin(), items.end()); }
inline std::pair<Dictionary::iterator, bool> Dictionary::emplace(value_type item) { return insert(std::move(item)); }
// The members that touch the entries are defined here, where Value is
// complete: not every compiler instantiates a vector of an incomplete type.
inline Dictionary::iterator Dictionary::begin() { return items_.begin(); }
inline Dictionary::iterator Dictionary::end() { return items_.end(); }
inline Dictionary::const_iterator Dictionary::begin() const { return items_.begin(); }
inline Dictionary::const_iterator Dictionary::end() const { return items_.end(); }
inline Dictionary::const_iterator Dictionary::cbegin() const { return items_.cbegin(); }
inline Dictionary::const_iterator Dictionary::cend() const { return items_.cend(); }
inline bool Dictionary::empty() const { return items_.empty(); }
inline Dictionary::size_type Dictionary::size() const { return items_.size(); }
inline void Dictionary::clear() { items_.clear(); }
inline void Dictionary::reserve(size_type count) { items_.reserve(count); }
inline Dictionary::iterator Dictionary::erase(const_iterator position) { return items_.erase(position); }
inline Dictionary::iterator Dictionary::erase(iterator position) { return items_.erase(position); }
inline Dictionary::reverse_iterator Dictionary::rbegin() { return items_.rbegin(); }
inline Dictionary::reverse_iterator Dictionary::rend() { return items_.rend(); }
inline Dictionary::const_reverse_iterator Dictionary::rbegin() const { return items_.rbegin(); }
inline Dictionary::const_reverse_iterator Dictionary::rend() const { return items_.rend(); }

template <class K, class... Args>
std::pair<Dictionary::iterator, bool> Dictionary::try_emplace(K&& key, Args&&... args)
{
    const std::string_view view(key);
    auto at = lower_bound(view);
    if (at != items_.end() && at->first == view)
        return {at, false};
    at = items_.emplace(at, std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    return {at, true};
}

template <class K, class V>
std::pair<Dictionary::iterator, bool> Dictionary::insert_or_assign(K&& key, V&& value)
{
    auto [at, inserted] = try_emplace(std::forward<K>(key), std::forward<V>(value));
    if (!inserted)
        at->second = std::forward<V>(value);
    return {at, inserted};
}

// Leading-number parsing of text, 0 on failure ("12abc" -> 12, "abc" -> 0).
std::int64_t parseLeadingInt(std::string_view text);
double parseLeadingDouble(std::string_view text);

} // namespace foundation
