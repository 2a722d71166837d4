/*
 * Implements the conversions, lookups and comparisons of Value, a tagged variant, and of the
 * sorted-vector Dictionary it nests. Typed reads convert between numeric, Boolean and text kinds
 * and answer the caller's fallback for any other kind; text goes through the leading-number
 * parsers, which read as far as they can and saturate on overflow. Arrays and dictionaries are
 * held by shared pointer and are copied only when a mutable accessor finds them shared. Dictionary
 * keeps its pairs sorted by key, so lookups binary-search and equality compares the vectors
 * directly.
 */
#include "platform/foundation/Value.h"

#include <algorithm>
#include <stdexcept>

#include "platform/foundation/Format.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace foundation {

namespace {
// Only space, tab, newline and carriage return count as white space here.
std::string_view skipSpace(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
        t.remove_prefix(1);
    return t;
}
} // namespace

// Reads an optional sign and the digits after it, stopping at the first other character: "
// -12abc" answers -12, and text without digits answers 0.
std::int64_t parseLeadingInt(std::string_view text)
{
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        int digit = c - '0';
        // Checked before multiplying so the value never overflows: with value 922337203685477580,
        // digit 7 still fits (giving the maximum) but digit 8 saturates, which makes
        // "-9223372036854775808" come out as exactly the minimum.
        if (value > (kMax - digit) / 10)
            return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

double parseLeadingDouble(std::string_view text)
{
    std::string s(skipSpace(text));
    // strtod follows the locale; the numbers we read always use a point.
    return parseDoubleC(s);
}

bool Value::boolValue(bool fallback) const
{
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_);
    case Kind::Int: return std::get<std::int64_t>(v_) != 0;
    case Kind::UInt: return std::get<std::uint64_t>(v_) != 0;
    case Kind::Double: return std::get<double>(v_) != 0;
    case Kind::String: {
        // Like the platform's boolValue: Y, y, T, t or a non-zero digit first.
        std::string_view t = skipSpace(std::get<std::string>(v_));
        if (!t.empty() && (t.front() == '+' || t.front() == '-'))
            t.remove_prefix(1);
        // Stripping zeros turns "0" and "000" into empty text, hence false, while "-007" reaches 7
        // and is true.
        while (!t.empty() && t.front() == '0')
            t.remove_prefix(1);
        if (t.empty())
            return false;
        char c = t.front();
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    // Null, dates, arrays, dictionaries and objects answer the fallback.
    default: return fallback;
    }
}

std::int64_t Value::intValue(std::int64_t fallback) const
{
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Kind::Int: return std::get<std::int64_t>(v_);
    case Kind::UInt: {
        std::uint64_t u = std::get<std::uint64_t>(v_);
        // Unsigned values above INT64_MAX saturate instead of wrapping.
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    // NaN answers 0; the ±9.2e18 bounds keep the cast inside the int64 range, and the cast
    // truncates toward zero, so -2.9 answers -2.
    case Kind::Double: {
        double d = std::get<double>(v_);
        if (std::isnan(d))
            return 0;
        if (d >= 9.2e18)
            return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    case Kind::String: return parseLeadingInt(std::get<std::string>(v_));
    default: return fallback;
    }
}

std::uint64_t Value::uintValue(std::uint64_t fallback) const
{
    switch (kind()) {
    case Kind::UInt: return std::get<std::uint64_t>(v_);
    case Kind::Double: {
        double d = std::get<double>(v_);
        // Negatives and NaN answer 0; anything at or above 1.8e19 answers the maximum.
        return (std::isnan(d) || d <= 0) ? 0 : d >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                                                           : static_cast<std::uint64_t>(d);
    }
    // These go through intValue and are then cast, so a negative value wraps: -1 answers
    // 18446744073709551615.
    case Kind::Bool:
    case Kind::Int:
    case Kind::String: return static_cast<std::uint64_t>(intValue());
    default: return fallback;
    }
}

double Value::doubleValue(double fallback) const
{
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Kind::Int: return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::UInt: return static_cast<double>(std::get<std::uint64_t>(v_));
    case Kind::Double: return std::get<double>(v_);
    case Kind::String: return parseLeadingDouble(std::get<std::string>(v_));
    default: return fallback;
    }
}

std::string Value::stringValue(const std::string& fallback) const
{
    switch (kind()) {
    case Kind::String: return std::get<std::string>(v_);
    case Kind::Bool:
    case Kind::Int:
    case Kind::UInt:
    // Numbers become their description, so true gives "1".
    case Kind::Double: return description();
    default: return fallback;
    }
}

// Unlike stringValue this converts nothing: a number answers nullopt.
std::optional<std::string> Value::string() const
{
    if (auto* s = std::get_if<std::string>(&v_))
        return *s;
    return std::nullopt;
}

const std::string* Value::stringPointer() const { return std::get_if<std::string>(&v_); }

std::optional<Date> Value::date() const
{
    if (auto* d = std::get_if<Date>(&v_))
        return *d;
    return std::nullopt;
}

const Array* Value::array() const
{
    auto* p = std::get_if<std::shared_ptr<Array>>(&v_);
    return p ? p->get() : nullptr;
}

// Mutable access: a container shared with another Value is cloned first, so edits through the
// returned pointer never show in copies; the const overload never clones.
Array* Value::array()
{
    auto* p = std::get_if<std::shared_ptr<Array>>(&v_);
    if (!p)
        return nullptr;
    if (p->use_count() > 1)   // copy on write: other copies keep their contents
        *p = std::make_shared<Array>(**p);
    return p->get();
}

const Dictionary* Value::dictionary() const
{
    auto* p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
    return p ? p->get() : nullptr;
}

Dictionary* Value::dictionary()
{
    auto* p = std::get_if<std::shared_ptr<Dictionary>>(&v_);
    if (!p)
        return nullptr;
    // Same copy on write as array(): a shared dictionary is cloned before it is handed out for
    // editing.
    if (p->use_count() > 1)
        *p = std::make_shared<Dictionary>(**p);
    return p->get();
}

std::shared_ptr<Object> Value::object() const
{
    auto* p = std::get_if<std::shared_ptr<Object>>(&v_);
    return p ? *p : nullptr;
}

const Value* Value::find(const std::string& key) const
{
    const Dictionary* d = dictionary();
    if (!d)
        return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

// Walks dot-separated keys through nested dictionaries: for "a.b" it looks up "a", then "b" inside
// that value. A missing key or a step that is not a dictionary answers nullptr, and "a..b" looks
// up the empty key in the middle.
const Value* Value::findPath(const std::string& keyPath) const
{
    // A key without a dot skips the loop and its substring copies.
    if (keyPath.find('.') == std::string::npos)
        return find(keyPath);
    const Value* current = this;
    std::size_t start = 0;
    while (current) {
        std::size_t dot = keyPath.find('.', start);
        current = current->find(keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return current;
        start = dot + 1;
    }
    return nullptr;
}

std::string Value::description() const
{
    switch (kind()) {
    case Kind::Null: return "<null>";
    case Kind::Bool: return std::get<bool>(v_) ? "1" : "0";
    case Kind::Int: return std::to_string(std::get<std::int64_t>(v_));
    case Kind::UInt: return std::to_string(std::get<std::uint64_t>(v_));
    case Kind::Double: return formatNumber(std::get<double>(v_));
    case Kind::String: return std::get<std::string>(v_);
    case Kind::Date: return formatDateUTC(std::get<Date>(v_));
    // Prints recursively: arrays as (1, 2) and dictionaries as {a = 1; b = 2} in key order.
    case Kind::Array: {
        std::string out = "(";
        bool first = true;
        for (const Value& v : *array()) {
            out += first ? "" : ", ";
            out += v.description();
            first = false;
        }
        return out + ")";
    }
    case Kind::Dictionary: {
        std::string out = "{";
        bool first = true;
        for (const auto& [k, v] : *dictionary()) {
            out += first ? "" : "; ";
            out += k + " = " + v.description();
            first = false;
        }
        return out + "}";
    }
    // A null object reference prints "(null)", unlike the Null kind's "<null>".
    case Kind::Object: return object() ? "<object>" : "(null)";
    }
    return {};
}

Dictionary::Dictionary(std::initializer_list<value_type> items) { insert(items.begin(), items.end()); }

// Builds a dictionary from pairs in any order; when a key repeats, the value that came last is
// kept.
Dictionary Dictionary::fromPairs(Items pairs)
{
    Dictionary result;
    auto before = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    // Writers mostly keep keys sorted: then the pairs are the dictionary.
    if (std::adjacent_find(pairs.begin(), pairs.end(), [](const value_type& a, const value_type& b) {
            return !(a.first < b.first);
        }) == pairs.end()) {
        result.items_ = std::move(pairs);
        return result;
    }
    // Stable: among equal keys the order of arrival stays, and the last wins.
    std::stable_sort(pairs.begin(), pairs.end(), before);
    result.items_.reserve(pairs.size());
    // Keys a, b, a sort to a, a, b; this loop folds the second a into the first, so the later
    // value replaces the earlier one.
    for (auto& pair : pairs) {
        if (!result.items_.empty() && result.items_.back().first == pair.first)
            result.items_.back().second = std::move(pair.second);
        else
            result.items_.push_back(std::move(pair));
    }
    return result;
}

// Every lookup relies on items_ staying sorted by key; comparing through string_view avoids
// building a std::string for each probe.
Dictionary::iterator Dictionary::lower_bound(std::string_view key)
{
    return std::lower_bound(items_.begin(), items_.end(), key,
                            [](const value_type& item, std::string_view k) { return std::string_view(item.first) < k; });
}

Dictionary::const_iterator Dictionary::lower_bound(std::string_view key) const
{
    return std::lower_bound(items_.begin(), items_.end(), key,
                            [](const value_type& item, std::string_view k) { return std::string_view(item.first) < k; });
}

Dictionary::iterator Dictionary::find(std::string_view key)
{
    auto at = lower_bound(key);
    return at != items_.end() && at->first == key ? at : items_.end();
}

Dictionary::const_iterator Dictionary::find(std::string_view key) const
{
    auto at = lower_bound(key);
    return at != items_.end() && at->first == key ? at : items_.end();
}

bool Dictionary::contains(std::string_view key) const { return find(key) != items_.end(); }

Value& Dictionary::operator[](std::string_view key) { return try_emplace(key).first->second; }

// Throws std::out_of_range naming the key when the key is absent.
Value& Dictionary::at(std::string_view key)
{
    auto found = find(key);
    if (found == items_.end())
        throw std::out_of_range("no value for the key " + std::string(key));
    return found->second;
}

const Value& Dictionary::at(std::string_view key) const
{
    auto found = find(key);
    if (found == items_.end())
        throw std::out_of_range("no value for the key " + std::string(key));
    return found->second;
}

// An existing key is left untouched and answers its position with false; otherwise the pair goes
// in at its sorted place, shifting the later items.
std::pair<Dictionary::iterator, bool> Dictionary::insert(value_type item)
{
    auto at = lower_bound(item.first);
    if (at != items_.end() && at->first == item.first)
        return {at, false};
    return {items_.insert(at, std::move(item)), true};
}

// Answers 1 when the key was there, else 0.
Dictionary::size_type Dictionary::erase(std::string_view key)
{
    auto found = find(key);
    if (found == items_.end())
        return 0;
    items_.erase(found);
    return 1;
}

// Both vectors are sorted, so equal dictionaries hold the same keys in the same order, and their
// values compare with Value's own equality.
bool Dictionary::operator==(const Dictionary& other) const { return items_ == other.items_; }

bool Value::operator==(const Value& other) const
{
    // Numbers compare across kinds: with a double on either side both become doubles, so Int 1
    // equals Double 1.0.
    if (isNumber() && other.isNumber()) {
        if (kind() == Kind::Double || other.kind() == Kind::Double)
            return doubleValue() == other.doubleValue();
        if (kind() == Kind::UInt || other.kind() == Kind::UInt) {
            // A negative integer never equals an unsigned one.
            if ((kind() == Kind::Int && intValue() < 0) || (other.kind() == Kind::Int && other.intValue() < 0))
                return false;
            // Both sides are non-negative here, so converting to unsigned is exact: Int 5 equals
            // UInt 5.
            return uintValue() == other.uintValue();
        }
        return intValue() == other.intValue();
    }
    // Outside numbers, values of different kinds are never equal.
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::Array: return *array() == *other.array();
    case Kind::Dictionary: return *dictionary() == *other.dictionary();
    // Strings and dates compare by value; object references are equal only when they point at the
    // same object.
    default: return v_ == other.v_;
    }
}

} // namespace foundation
