/*
 * Converts loosely typed values into the single representation each attribute type stores, and
 * derives a comparison key from a stored value. `normalizeForAttribute` decides what each type
 * accepts, and `wholeNumber` is its parser for numeric text. `isNormalForAttribute` answers
 * whether a value is already in stored form. `indexKey` maps a normalized value to an integer or
 * tagged text, so equal values get equal keys in the context's in-memory indexes.
 */
#include "platform/store/AttributeValues.h"

#include "platform/foundation/Format.h"

#include <cmath>
#include <cctype>
#include <cstdlib>

namespace store {

std::optional<double> wholeNumber(const std::string& text)
{
    // Text made only of whitespace, or empty text, is no number.
    std::size_t begin = text.find_first_not_of(" \t\n\r");
    if (begin == std::string::npos)
        return std::nullopt;
    std::size_t end = text.find_last_not_of(" \t\n\r");
    std::string trimmed = text.substr(begin, end - begin + 1);
    // Only plain decimal forms: no hex, no inf or nan words.
    for (char c : trimmed)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    // strtod must consume the whole trimmed text, so "1.2.3" or "1e" stop early and are refused,
    // and a NaN result is refused. For example, " 1e3 " is trimmed to "1e3" and passes.
    char* stop = nullptr;
    double v = std::strtod(trimmed.c_str(), &stop);
    if (stop != trimmed.c_str() + trimmed.size() || std::isnan(v))
        return std::nullopt;
    // The checks above only decide whether the text is one number; the returned value comes from
    // `parseDoubleC` on the same trimmed text.
    return foundation::parseDoubleC(trimmed);
}

// Answers true only when the value's kind is exactly the stored one. An integer for a Double
// attribute, for example, answers false and must be converted.
bool isNormalForAttribute(AttributeType type, const foundation::Value& value)
{
    using K = foundation::Value::Kind;
    switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: return value.kind() == K::Int;
    case AttributeType::Boolean: return value.kind() == K::Bool;
    case AttributeType::Decimal:
    case AttributeType::Double:
    case AttributeType::Float: return value.kind() == K::Double;
    case AttributeType::String: return value.kind() == K::String;
    // A date with infinite or NaN seconds is not stored as is.
    case AttributeType::Date: return value.isDate() && std::isfinite(value.date()->seconds);
    // Always false, so an Undefined attribute's value always goes through `normalizeForAttribute`.
    case AttributeType::Undefined: return false;
    }
    return false;
}

std::optional<foundation::Value> normalizeForAttribute(AttributeType type, const foundation::Value& value)
{
    using K = foundation::Value::Kind;
    switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        // Unsigned values above INT64_MAX have no signed 64-bit form and are refused instead of
        // wrapping.
        if (value.kind() == foundation::Value::Kind::UInt && value.uintValue() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;   // does not fit a signed 64-bit integer
        // The 9.2e18 bound sits just under INT64_MAX, about 9.22e18, so `intValue` is only asked
        // to convert doubles that fit. Infinity and NaN are refused.
        if (value.kind() == foundation::Value::Kind::Double
            && !(std::isfinite(value.doubleValue()) && std::fabs(value.doubleValue()) < 9.2e18))
            return std::nullopt;
        // Booleans become 0 or 1. How a fractional double is made whole is left to `intValue`.
        if (value.isNumber() || value.isBool())
            return foundation::Value(value.intValue());
        if (value.isString()) {
            // Integer text must be exactly whole: "12" gives 12, while "3.5" is refused here even
            // though a Double attribute would take it.
            auto n = wholeNumber(*value.string());
            // Only whole numbers that fit; anything else is not an integer.
            if (n && std::floor(*n) == *n && *n >= -9.2e18 && *n <= 9.2e18)
                return foundation::Value(static_cast<std::int64_t>(*n));
        }
        return std::nullopt;
    case AttributeType::Boolean:
        if (value.isNumber() || value.isBool())
            return foundation::Value(value.boolValue());
        if (value.isString()) {
            // Numeric text gives false only when it is zero: "0" is false, and "2" or "-1" are
            // true. Words such as "true" fail `wholeNumber` and are refused.
            if (auto n = wholeNumber(*value.string()))
                return foundation::Value(*n != 0);
        }
        return std::nullopt;
    case AttributeType::Decimal:
    case AttributeType::Double:
    case AttributeType::Float:
        // Integers and booleans widen to double; numeric text keeps its fractional part, so "-3.5"
        // gives -3.5.
        if (value.isNumber() || value.isBool())
            return foundation::Value(value.doubleValue());
        if (value.isString()) {
            if (auto n = wholeNumber(*value.string()))
                return foundation::Value(*n);
        }
        return std::nullopt;
    case AttributeType::String:
        if (value.isString())
            return value;
        // Numbers and booleans are turned into text with `stringValue`; dates and other kinds are
        // refused.
        if (value.isNumber() || value.isBool())
            return foundation::Value(value.stringValue());
        return std::nullopt;
    case AttributeType::Date:
        if (value.isDate() && std::isfinite(value.date()->seconds))
            return value;
        // A finite number is read as seconds and wrapped as a date; text is never parsed as a
        // date.
        if (value.isNumber() && std::isfinite(value.doubleValue()))
            return foundation::Value(foundation::Date{value.doubleValue()});
        return std::nullopt;
    case AttributeType::Undefined:
        // Anything but an Object passes unchanged.
        return value.kind() == K::Object ? std::nullopt : std::optional<foundation::Value>(value);
    }
    return std::nullopt;
}

// Integer keys and text keys never compare equal. Each text form starts with a one-letter tag, so
// a string value such as "d1" becomes "sd1" and cannot match a double's "d..." key.
IndexKey indexKey(const foundation::Value& v)
{
    switch (v.kind()) {
    case foundation::Value::Kind::Bool:
    // A Bool takes its integer value, so true and the integer 1 share one key.
    case foundation::Value::Kind::Int: return v.intValue();
    case foundation::Value::Kind::UInt: return "u" + v.description();
    case foundation::Value::Kind::Double: {
        double d = v.doubleValue();
        // A whole double below 9e15 in magnitude becomes an integer key, so 3.0 and the integer 3
        // meet. At that size the double-to-integer conversion is exact.
        if (std::floor(d) == d && std::fabs(d) < 9e15)
            return static_cast<std::int64_t>(d);
        // Any other double is kept as 17 significant digits, enough to tell doubles apart. For
        // example, 3.5 gives "d3.5".
        return "d" + foundation::format("%.17g", d);
    }
    case foundation::Value::Kind::Date: return "t" + foundation::format("%.17g", v.date()->seconds);
    // Text is compared as is: no case or whitespace folding.
    case foundation::Value::Kind::String: return "s" + *v.string();
    default: return "?" + v.description();
    }
}

} // namespace store
