#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

namespace foundation {

namespace {

using json = nlohmann::json;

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

// Deeper documents are refused: freeing a value recurses.
constexpr int kMaxDepth = 512;

// Builds values straight from the parser's events: no tree of the parser's
// own in between. Containers under construction sit on a stack of frames;
// a finished value goes into the frame below it. The elements of one array
// (the "streamed" one, found by its key path from the root object) can be
// handed out one by one instead of kept.
class ValueBuilder {
public:
    ValueBuilder(bool tagged, const std::vector<std::string>* streamPath, const JsonElementHandler* element)
        : tagged_(tagged), streamPath_(streamPath), element_(element)
    {
    }

    bool null() { return add(Value()); }
    bool boolean(bool v) { return add(Value(v)); }
    bool number_integer(json::number_integer_t v) { return add(Value(static_cast<std::int64_t>(v))); }
    bool number_unsigned(json::number_unsigned_t v) { return add(Value(static_cast<unsigned long long>(v))); }
    bool number_float(json::number_float_t v, const json::string_t&) { return add(Value(v)); }
    bool string(json::string_t& v) { return add(Value(std::move(v))); }
    bool binary(json::binary_t&) { return add(Value()); }   // never in JSON text

    bool start_object(std::size_t) { return push(false); }
    bool key(json::string_t& k)
    {
        frames_.back().key = std::move(k);
        return true;
    }
    bool end_object()
    {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (tagged_ && frame.dictionary.size() == 1) {
            auto it = frame.dictionary.find("$date");
            if (it != frame.dictionary.end() && it->second.isNumber())
                return add(Value(Date{it->second.doubleValue()}));
        }
        return add(Value(std::move(frame.dictionary)));
    }
    bool start_array(std::size_t)
    {
        bool streamed = streamsNextArray();
        if (!push(true))
            return false;
        frames_.back().streamed = streamed;
        return true;
    }
    bool end_array()
    {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        return add(Value(std::move(frame.array)));
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        if (error_.empty())
            error_ = e.what();
        return false;
    }

    std::optional<Value>& result() { return result_; }
    const std::string& error() const { return error_; }

private:
    struct Frame {
        bool isArray = false;
        bool streamed = false;
        Array array;
        Dictionary dictionary;
        std::string key;
    };

    bool push(bool isArray)
    {
        if (frames_.size() >= static_cast<std::size_t>(kMaxDepth)) {
            error_ = "the document is nested too deeply";
            return false;
        }
        frames_.emplace_back();
        frames_.back().isArray = isArray;
        return true;
    }

    bool add(Value value)
    {
        if (frames_.empty()) {
            result_ = std::move(value);
            return true;
        }
        Frame& frame = frames_.back();
        if (frame.isArray) {
            if (frame.streamed) {
                if (!(*element_)(std::move(value))) {
                    error_ = "stopped by the element handler";
                    return false;
                }
                streamedOnce_ = true;
                return true;
            }
            frame.array.push_back(std::move(value));
            return true;
        }
        Dictionary& d = frame.dictionary;
        // Keys mostly come in order (writers keep them sorted): append.
        if (d.empty() || d.rbegin()->first < frame.key)
            d.emplace_hint(d.end(), std::move(frame.key), std::move(value));
        else
            d.insert_or_assign(std::move(frame.key), std::move(value));   // a repeated key: the last one counts
        return true;
    }

    // Whether the array starting now is the one at the key path: every frame
    // so far an object whose current key is the path's next one.
    bool streamsNextArray() const
    {
        if (!streamPath_ || !element_ || streamedOnce_ || frames_.size() != streamPath_->size())
            return false;
        for (std::size_t i = 0; i < frames_.size(); ++i)
            if (frames_[i].isArray || frames_[i].key != (*streamPath_)[i])
                return false;
        return true;
    }

    bool tagged_;
    const std::vector<std::string>* streamPath_;
    const JsonElementHandler* element_;
    bool streamedOnce_ = false;
    std::vector<Frame> frames_;
    std::optional<Value> result_;
    std::string error_;
};

// Checks a document without keeping any of it.
class Validator {
public:
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const json::string_t&) { return true; }
    bool string(json::string_t&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) { return deeper(); }
    bool key(json::string_t&) { return true; }
    bool end_object() { return --depth_, true; }
    bool start_array(std::size_t) { return deeper(); }
    bool end_array() { return --depth_, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        if (error_.empty())
            error_ = e.what();
        return false;
    }
    const std::string& error() const { return error_; }

private:
    bool deeper()
    {
        if (++depth_ > kMaxDepth) {
            error_ = "the document is nested too deeply";
            return false;
        }
        return true;
    }
    int depth_ = 0;
    std::string error_;
};

// The parser takes a NUL byte for the end of the input and would answer the
// document before it. A NUL is never valid JSON text (inside a string it must
// be escaped), so the whole length is held to that.
bool hasNul(std::string_view text, std::string* error)
{
    auto nul = text.find('\0');
    if (nul == std::string_view::npos)
        return false;
    if (error)
        *error = "a NUL byte at offset " + std::to_string(nul);
    return true;
}

template <class Handler>
bool run(std::string_view text, Handler& handler, std::string* error)
{
    bool ok = false;
    try {
        ok = json::sax_parse(text.begin(), text.end(), &handler);
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
    if (!ok && error)
        *error = handler.error().empty() ? std::string("malformed JSON") : handler.error();
    return ok;
}

std::optional<Value> parse(std::string_view text, std::string* error, bool tagged,
                           const std::vector<std::string>* streamPath = nullptr,
                           const JsonElementHandler* element = nullptr)
{
    if (hasNul(text, error))
        return std::nullopt;
    ValueBuilder builder(tagged, streamPath, element);
    if (!run(text, builder, error) || !builder.result()) {
        if (error && error->empty())
            *error = "malformed JSON";
        return std::nullopt;
    }
    return std::move(builder.result());
}

std::vector<std::string> splitKeyPath(const std::string& keyPath)
{
    std::vector<std::string> keys;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = keyPath.find('.', start);
        keys.push_back(keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return keys;
        start = dot + 1;
    }
}

} // namespace

std::optional<Value> parseJson(std::string_view text, std::string* error) { return parse(text, error, false); }
std::optional<Value> parseTaggedJson(std::string_view text, std::string* error) { return parse(text, error, true); }

bool isValidJson(std::string_view text, std::string* error)
{
    if (hasNul(text, error))
        return false;
    Validator validator;
    return run(text, validator, error);
}

std::optional<Value> parseJsonStreaming(std::string_view text, const std::string& arrayKeyPath,
                                        const JsonElementHandler& element, std::string* error)
{
    if (arrayKeyPath.empty())
        return parse(text, error, false);
    const std::vector<std::string> path = splitKeyPath(arrayKeyPath);
    return parse(text, error, false, &path, &element);
}

std::string toJson(const Value& value, bool pretty, bool tagged)
{
    // Invalid UTF-8 in a text is replaced rather than thrown about.
    return toJsonValue(value, tagged).dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

} // namespace foundation
