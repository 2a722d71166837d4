#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

namespace foundation {

namespace {

using json = nlohmann::json;

Value fromJson(const json& j, bool tagged)
{
    switch (j.type()) {
    case json::value_t::null: return Value();
    case json::value_t::boolean: return Value(j.get<bool>());
    case json::value_t::number_integer: return Value(j.get<std::int64_t>());
    case json::value_t::number_unsigned: {
        auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX))
            return Value(static_cast<std::int64_t>(u));
        return Value(static_cast<unsigned long long>(u));
    }
    case json::value_t::number_float: return Value(j.get<double>());
    case json::value_t::string: return Value(j.get<std::string>());
    case json::value_t::array: {
        Array a;
        a.reserve(j.size());
        for (const auto& e : j)
            a.push_back(fromJson(e, tagged));
        return Value(std::move(a));
    }
    case json::value_t::object: {
        if (tagged && j.size() == 1 && j.contains("$date") && j["$date"].is_number())
            return Value(Date{j["$date"].get<double>()});
        Dictionary d;
        for (auto it = j.begin(); it != j.end(); ++it)
            d.emplace(it.key(), fromJson(it.value(), tagged));
        return Value(std::move(d));
    }
    default: return Value();
    }
}

json toJsonValue(const Value& v, bool tagged)
{
    switch (v.kind()) {
    case Value::Kind::Null: return nullptr;
    case Value::Kind::Bool: return v.boolValue();
    case Value::Kind::Int: return v.intValue();
    case Value::Kind::UInt: return v.uintValue();
    case Value::Kind::Double: return v.doubleValue();
    case Value::Kind::String: return *v.string();
    case Value::Kind::Date:
        if (tagged)
            return json{{"$date", v.date()->seconds}};
        return v.date()->seconds;
    case Value::Kind::Array: {
        json a = json::array();
        for (const Value& e : *v.array())
            a.push_back(toJsonValue(e, tagged));
        return a;
    }
    case Value::Kind::Dictionary: {
        json o = json::object();
        for (const auto& [k, e] : *v.dictionary())
            o[k] = toJsonValue(e, tagged);
        return o;
    }
    case Value::Kind::Object: return nullptr;
    }
    return nullptr;
}

// Deeper documents are refused: both parsing and freeing values recurse.
constexpr int kMaxDepth = 512;

bool tooDeep(std::string_view text)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::optional<Value> parse(std::string_view text, std::string* error, bool tagged)
{
    // The parser takes a NUL byte for the end of the input and would answer
    // the document before it. A NUL is never valid JSON text (inside a
    // string it must be escaped), so the whole length is held to that.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        if (error)
            *error = "a NUL byte at offset " + std::to_string(nul);
        return std::nullopt;
    }
    if (tooDeep(text)) {
        if (error)
            *error = "the document is nested too deeply";
        return std::nullopt;
    }
    try {
        return fromJson(json::parse(text.begin(), text.end()), tagged);
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

} // namespace

std::optional<Value> parseJson(std::string_view text, std::string* error) { return parse(text, error, false); }
std::optional<Value> parseTaggedJson(std::string_view text, std::string* error) { return parse(text, error, true); }

std::string toJson(const Value& value, bool pretty, bool tagged)
{
    // Invalid UTF-8 in a text is replaced rather than thrown about.
    return toJsonValue(value, tagged).dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

} // namespace foundation
