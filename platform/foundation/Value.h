#pragma once

#include "platform/foundation/Object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
using Dictionary = std::map<std::string, Value>;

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

// Leading-number parsing of text, 0 on failure ("12abc" -> 12, "abc" -> 0).
std::int64_t parseLeadingInt(std::string_view text);
double parseLeadingDouble(std::string_view text);

} // namespace foundation
