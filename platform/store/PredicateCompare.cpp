/*
 * Evaluates a predicate tree in memory against one object, using the ordering the store applies.
 * Each attribute type maps to an affinity. storedForm turns both the object's current value and
 * the predicate's value into a Stored form: text, a 64-bit integer, a double or nothing. Text
 * becomes a number under numeric affinity, and numbers become text under text affinity.
 * compareStored orders two non-null forms, and holds turns that order into the operator's answer.
 */
#include "platform/store/Predicate.h"

#include "platform/foundation/Format.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectModel.h"
#include "platform/store/PredicateDetail.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Evaluation in memory, comparing values as the store holds them.

namespace store {

using foundation::Value;
using namespace predicate_detail;

namespace {

// The number a text stands for under numeric affinity, following SQLite's
// rule: optional surrounding white space, an optional sign, digits with at
// most one point (at least one digit), an optional exponent with digits.
// Nothing for any other text ("12abc", "0x10", "inf", "", "1e").
std::optional<Stored> numberInText(std::string_view text)
{
    // Trims white space on both sides before anything else is checked.
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSqlSpace(text[begin]))
        ++begin;
    while (end > begin && isSqlSpace(text[end - 1]))
        --end;
    std::string_view t = text.substr(begin, end - begin);

    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    std::size_t digitsStart = i;
    int digits = 0;
    bool integral = true;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        integral = false;
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++digits;
    }
    // A lone sign or "." has no digits and is rejected, while ".5" and "5." pass.
    if (digits == 0)
        return std::nullopt;
    // An exponent makes the number real: "1e3" becomes 1000.0.
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        integral = false;
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return std::nullopt;
    }
    // Trailing characters such as "12abc" make the whole text non-numeric.
    if (i != t.size())
        return std::nullopt;

    // " -42 " is trimmed to "-42"; the digits after the sign are rejoined with "-" and parse to
    // the integer -42.
    if (integral) {
        // from_chars takes a leading minus but no plus.
        std::string_view number = t.substr(digitsStart);
        std::string signedNumber = negative ? "-" + std::string(number) : std::string(number);
        std::int64_t value = 0;
        // "9223372036854775808" overflows int64, so from_chars fails and the text falls through to
        // a double.
        auto [ptr, ec] = std::from_chars(signedNumber.data(), signedNumber.data() + signedNumber.size(), value);
        if (ec == std::errc() && ptr == signedNumber.data() + signedNumber.size())
            return Stored(value);
        // Too large for 64 bits: a real, as SQLite keeps it.
    }
    return Stored(foundation::parseDoubleC(std::string(t)));
}

// An integer against a real, exactly (no rounding of the integer to a double).
int compareIntegerReal(std::int64_t i, double r)
{
    // -2^63 is exact as a double. A real below it is less than every int64, and a real at or above
    // 2^63 is greater than every int64.
    if (r < -9223372036854775808.0)
        return 1;
    if (r >= 9223372036854775808.0)
        return -1;
    // Within those bounds the truncated value fits int64. With i=3 and r=3.5, the whole parts
    // match and r > whole, so -1. With i=-3 and r=-3.5, r < whole, so 1.
    double whole = std::trunc(r);
    auto y = static_cast<std::int64_t>(whole);
    if (i != y)
        return i < y ? -1 : 1;
    if (r != whole)
        return r > whole ? -1 : 1;
    return 0;
}

// SQLite's order of two non-NULL values: every number before every text;
// numbers by value; texts by their bytes (binary collation).
int compareStored(const Stored& a, const Stored& b)
{
    auto* ta = std::get_if<std::string>(&a);
    auto* tb = std::get_if<std::string>(&b);
    // Any text sorts after any number.
    if (ta || tb) {
        if (!ta)
            return -1;
        if (!tb)
            return 1;
        int c = ta->compare(*tb);   // char_traits<char> compares as unsigned bytes
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    auto* ia = std::get_if<std::int64_t>(&a);
    auto* ib = std::get_if<std::int64_t>(&b);
    if (ia && ib)
        return *ia < *ib ? -1 : *ia > *ib ? 1 : 0;
    if (ia)
        return compareIntegerReal(*ia, std::get<double>(b));
    // The sign is flipped because the integer is on the right.
    if (ib)
        return -compareIntegerReal(*ib, std::get<double>(a));
    double da = std::get<double>(a), db = std::get<double>(b);
    return da < db ? -1 : da > db ? 1 : 0;
}

bool holds(Predicate::Op op, int order)
{
    switch (op) {
    case Predicate::Op::Equal: return order == 0;
    case Predicate::Op::NotEqual: return order != 0;
    case Predicate::Op::Less: return order < 0;
    case Predicate::Op::LessOrEqual: return order <= 0;
    case Predicate::Op::Greater: return order > 0;
    case Predicate::Op::GreaterOrEqual: return order >= 0;
    }
    return false;
}

} // namespace

namespace predicate_detail {

// Date counts as numeric, and Boolean does through isNumericType. Any other type gets None, so
// values stay as they are.
Affinity affinityOf(AttributeType type)
{
    if (isNumericType(type) || type == AttributeType::Date)
        return Affinity::Numeric;
    if (type == AttributeType::String)
        return Affinity::Text;
    return Affinity::None;
}

Stored storedForm(const Value& value, Affinity affinity)
{
    Stored s;
    switch (value.kind()) {
    case Value::Kind::Bool: s = std::int64_t(value.boolValue() ? 1 : 0); break;
    case Value::Kind::Int: s = value.intValue(); break;
    // Values beyond int64 become doubles, which are inexact above 2^53.
    case Value::Kind::UInt: s = static_cast<double>(value.uintValue()); break;   // beyond 64-bit signed
    case Value::Kind::Double:
        // NaN stays null, so every comparison with it except "== nil" fails.
        if (!std::isnan(value.doubleValue()))
            s = value.doubleValue();
        break;
    case Value::Kind::String: s = *value.string(); break;
    case Value::Kind::Date:
        if (!std::isnan(value.date()->seconds))
            s = value.date()->seconds;
        break;
    // Null and any other kind stay null.
    default: break;
    }

    if (affinity == Affinity::Numeric) {
        // "12" against a numeric attribute becomes 12; "12abc" stays text and so sorts after every
        // number.
        if (auto* text = std::get_if<std::string>(&s))
            if (auto number = numberInText(*text))
                return *number;
    } else if (affinity == Affinity::Text) {
        // Under text affinity, 5 becomes "5" and a double is formatted by formatNumber.
        if (auto* i = std::get_if<std::int64_t>(&s))
            return std::to_string(*i);
        if (auto* d = std::get_if<double>(&s))
            return foundation::formatNumber(*d);
    }
    return s;
}

} // namespace predicate_detail

bool Predicate::evaluate(const ManagedObject& object) const
{
    switch (kind_) {
    case Kind::True: return true;
    // negate always gives NOT exactly one operand.
    case Kind::Not: return !operands_.front()->evaluate(object);
    case Kind::And:
        for (const auto& operand : operands_)
            if (!operand->evaluate(object))
                return false;
        return true;
    case Kind::Or:
        for (const auto& operand : operands_)
            if (operand->evaluate(object))
                return true;
        return false;
    case Kind::Comparison: break;
    }

    // An unknown key or a relationship name makes the comparison false, and so true under NOT.
    const AttributeDescription* attribute = object.entity().attributeNamed(key_);
    if (!attribute)
        return false;
    Affinity affinity = affinityOf(attribute->type);
    // A missing value counts as nil.
    std::optional<Value> current = object.valueForKey(key_);
    Stored held = current ? storedForm(*current, affinity) : Stored();
    // Against nil, only == and != have an answer; ordering operators are false.
    if (value_.isNull()) {
        if (op_ == Op::Equal)
            return isNull(held);
        if (op_ == Op::NotEqual)
            return !isNull(held);
        return false;
    }
    Stored wanted = storedForm(value_, affinity);
    // A nil on either side fails every other test, so a nil attribute fails even "!= 5".
    if (isNull(held) || isNull(wanted))
        return false;
    return holds(op_, compareStored(held, wanted));
}

} // namespace store
