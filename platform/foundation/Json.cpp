#include "platform/foundation/Json.h"

#include "platform/foundation/Format.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>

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

// A decoded object from its pairs in the order they came: sorted once, a
// repeated key's last value counting; with tagged dates, {"$date": seconds}
// is a date.
Value objectValue(Dictionary::Items pairs, bool tagged)
{
    Dictionary dictionary = Dictionary::fromPairs(std::move(pairs));
    if (tagged && dictionary.size() == 1) {
        auto it = dictionary.find("$date");
        if (it != dictionary.end() && it->second.isNumber())
            return Value(Date{it->second.doubleValue()});
    }
    return Value(std::move(dictionary));
}

// Builds values straight from the parser's events: no tree of the parser's
// own in between. Containers under construction sit on a stack of frames;
// a finished value goes into the frame below it. The elements of one array
// (the "streamed" one, found by its key path from the root object) can be
// handed out one by one instead of kept.
class ValueBuilder {
public:
    // `skip`: how many of the streamed elements were handed out already.
    ValueBuilder(bool tagged, const std::vector<std::string>* streamPath, const JsonElementHandler* element,
                 std::size_t skip = 0)
        : tagged_(tagged), streamPath_(streamPath), element_(element), skip_(skip)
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
        if (streamStarted_ && onStreamPath(k))
            superseded_ = true;
        frames_.back().key = std::move(k);
        return true;
    }
    bool end_object()
    {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        return add(objectValue(std::move(frame.pairs), tagged_));
    }
    bool start_array(std::size_t)
    {
        bool streamed = streamsNextArray();
        if (!push(true))
            return false;
        frames_.back().streamed = streamed;
        streamStarted_ = streamStarted_ || streamed;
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
    bool superseded() const { return superseded_; }

private:
    struct Frame {
        bool isArray = false;
        bool streamed = false;
        Array array;
        Dictionary::Items pairs;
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
                if (skip_ > 0) {
                    --skip_;
                    return true;
                }
                if (!(*element_)(std::move(value))) {
                    error_ = "stopped by the element handler";
                    return false;
                }
                return true;
            }
            frame.array.push_back(std::move(value));
            return true;
        }
        frame.pairs.emplace_back(std::move(frame.key), std::move(value));
        return true;
    }

    // Whether the array starting now is the one at the key path: every frame
    // so far an object whose current key is the path's next one.
    bool streamsNextArray() const
    {
        if (!streamPath_ || !element_ || streamStarted_ || frames_.size() != streamPath_->size())
            return false;
        for (std::size_t i = 0; i < frames_.size(); ++i)
            if (frames_[i].isArray || frames_[i].key != (*streamPath_)[i])
                return false;
        return true;
    }

    // Whether `key`, coming now in the innermost object, is on the key path.
    bool onStreamPath(const std::string& key) const
    {
        if (!streamPath_ || frames_.empty() || frames_.size() > streamPath_->size())
            return false;
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i)
            if (frames_[i].isArray || frames_[i].key != (*streamPath_)[i])
                return false;
        return !frames_.back().isArray && key == (*streamPath_)[frames_.size() - 1];
    }

    bool tagged_;
    const std::vector<std::string>* streamPath_;
    const JsonElementHandler* element_;
    std::size_t skip_;
    bool streamStarted_ = false;   // the array at the key path has begun
    bool superseded_ = false;      // and a later member on the path replaced it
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

// The quick way: one pass of our own over the text, straight into values.
// It takes only what is plainly well formed; whatever it does not take (a
// malformed text, or a rare form such as a number out of a double's range) is
// left to the library's parser, whose verdict and message count. Streamed
// elements are counted so that a second pass does not hand them out again.
class QuickParser {
public:
    enum class Outcome { Done, Unsure, Stopped };

    QuickParser(std::string_view text, bool tagged, const std::vector<std::string>* streamPath,
                const JsonElementHandler* element, JsonCleaning* cleaning)
        : p_(text.data()), end_(text.data() + text.size()), tagged_(tagged), streamPath_(streamPath),
          element_(element), cleaning_(cleaning)
    {
    }

    Outcome parse(Value& out)
    {
        skipSpace();
        if (!value(out, 0, streamPath_ && element_))
            return stopped_ ? Outcome::Stopped : Outcome::Unsure;
        skipSpace();
        return p_ == end_ ? Outcome::Done : Outcome::Unsure;
    }

    std::size_t handedOut() const { return handedOut_; }
    bool superseded() const { return superseded_; }

private:
    void skipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool literal(const char* word, std::size_t length)
    {
        if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0)
            return false;
        p_ += length;
        return true;
    }

    // `onPath`: every key so far is the stream path's next one.
    bool value(Value& out, std::size_t level, bool onPath)
    {
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{': return object(out, level, onPath);
        case '[': return array(out, level, false);
        case '"': {
            std::string text;
            if (!string(text))
                return false;
            out = Value(std::move(text));
            return true;
        }
        case 't': return literal("true", 4) && (out = Value(true), true);
        case 'f': return literal("false", 5) && (out = Value(false), true);
        case 'n': return literal("null", 4) && (out = Value(), true);
        default: return number(out);
        }
    }

    bool object(Value& out, std::size_t level, bool onPath)
    {
        if (level >= static_cast<std::size_t>(kMaxDepth))
            return false;
        ++p_;
        Dictionary::Items pairs;
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            out = Value(Dictionary());
            return true;
        }
        for (;;) {
            skipSpace();
            std::string key;
            if (p_ == end_ || *p_ != '"' || !string(key))
                return false;
            skipSpace();
            if (p_ == end_ || *p_ != ':')
                return false;
            ++p_;
            skipSpace();
            const bool childOnPath = onPath && level < streamPath_->size() && key == (*streamPath_)[level];
            // A later member on the path replaces the array handed out.
            superseded_ = superseded_ || (childOnPath && streamed_);
            Value child;
            if (childOnPath && level + 1 == streamPath_->size() && !streamed_ && p_ < end_ && *p_ == '[') {
                streamed_ = true;
                if (!array(child, level + 1, true))
                    return false;
            } else if (!value(child, level + 1, childOnPath)) {
                return false;
            }
            pairs.emplace_back(std::move(key), std::move(child));
            const Next next = afterMember('}');
            if (next == Next::Malformed)
                return false;
            if (next == Next::Closed)
                break;
        }
        out = objectValue(std::move(pairs), tagged_);
        return true;
    }

    enum class Next { More, Closed, Malformed };

    // After a member of an object or an element of an array: a comma (more
    // to come) or the container's `closer`, each taken.
    Next afterMember(char closer)
    {
        skipSpace();
        if (p_ == end_)
            return Next::Malformed;
        if (*p_ == ',') {
            ++p_;
            return Next::More;
        }
        if (*p_ != closer)
            return Next::Malformed;
        ++p_;
        return Next::Closed;
    }

    bool array(Value& out, std::size_t level, bool streamed)
    {
        if (level >= static_cast<std::size_t>(kMaxDepth))
            return false;
        ++p_;
        Array a;
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            out = Value(std::move(a));
            return true;
        }
        for (;;) {
            skipSpace();
            Value element;
            if (!value(element, level + 1, false))
                return false;
            if (streamed) {
                ++handedOut_;
                if (!(*element_)(std::move(element))) {
                    stopped_ = true;
                    return false;
                }
            } else {
                a.push_back(std::move(element));
            }
            const Next next = afterMember(']');
            if (next == Next::Malformed)
                return false;
            if (next == Next::Closed)
                break;
        }
        out = Value(std::move(a));
        return true;
    }

    bool hex4(unsigned& code)
    {
        if (end_ - p_ < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = hexDigitValue(p_[i]);
            if (digit < 0)
                return false;
            code = code * 16 + static_cast<unsigned>(digit);
        }
        p_ += 4;
        return true;
    }

    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, nothing
    // past U+10FFFF) starting at p_, copied.
    bool utf8(std::string& out)
    {
        const auto byte = [this](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const unsigned char lead = byte(0);
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;   // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (end_ - p_ < length || byte(1) < low || byte(1) > high)
            return false;
        for (int i = 2; i < length; ++i)
            if (byte(i) < 0x80 || byte(i) > 0xBF)
                return false;
        out.append(p_, static_cast<std::size_t>(length));
        p_ += length;
        return true;
    }

    // U+FFFD in place of what a cleaning read does not refuse.
    void replacement(std::string& out, bool& cleaned)
    {
        out += "\xEF\xBF\xBD";
        cleaned = true;
    }

    bool string(std::string& out)
    {
        bool cleaned = false;
        const bool ok = stringBody(out, cleaning_ != nullptr, cleaned);
        if (ok && cleaned)
            ++cleaning_->texts;
        return ok;
    }

    bool stringBody(std::string& out, bool clean, bool& cleaned)
    {
        ++p_;   // the opening quote
        for (;;) {
            const char* run = p_;
            // Eight bytes at a time up to the first that is not plain text:
            // a quote, a backslash, a control character or a non-ASCII byte.
            constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
            const auto zeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
            while (end_ - p_ >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p_, 8);
                const std::uint64_t special = zeroByte(w ^ (kOnes * '"')) | zeroByte(w ^ (kOnes * '\\'))
                                              | ((w - kOnes * 0x20) & ~w & kHigh) | (w & kHigh);
                if (special) {
                    p_ += std::countr_zero(special) / 8;
                    break;
                }
                p_ += 8;
            }
            while (p_ < end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++p_;
            }
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_)
                return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20)
                return false;   // a control character must be escaped
            if (c >= 0x80) {
                if (!utf8(out)) {
                    if (!clean)
                        return false;
                    replacement(out, cleaned);   // one for each byte that starts no sequence
                    ++p_;
                }
                continue;
            }
            // An escape.
            if (++p_ == end_)
                return false;
            const char e = *p_++;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = 0;
                if (!hex4(code))
                    return false;
                if (code >= 0xDC00 && code <= 0xDFFF) {
                    if (!clean)
                        return false;   // a low surrogate alone
                    replacement(out, cleaned);
                    break;
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    unsigned low = 0;
                    const char* next = p_;
                    const bool paired = end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u' && (p_ += 2, hex4(low))
                                        && low >= 0xDC00 && low <= 0xDFFF;
                    if (!paired) {
                        if (!clean)
                            return false;
                        p_ = next;   // whatever follows is read as it stands
                        replacement(out, cleaned);
                        break;
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, code);
                break;
            }
            default: return false;
            }
        }
    }

    // Whether a well-formed number out of a double's range is too large
    // (rather than too small): its first significant digit stands before
    // the decimal point.
    static bool overflows(const char* p, const char* end)
    {
        if (p < end && *p == '-')
            ++p;
        long long position = 0;   // of the first significant digit, relative to the point
        bool found = false, beforePoint = true;
        for (; p < end && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                beforePoint = false;
            } else if (found) {
                position += beforePoint ? 1 : 0;
            } else if (*p != '0') {
                found = true;
                position = beforePoint ? 1 : position;
            } else if (!beforePoint) {
                --position;
            }
        }
        if (!found)
            return false;
        long long exponent = 0;
        bool negativeExponent = false;
        if (p < end) {
            ++p;
            negativeExponent = p < end && *p == '-';
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            for (; p < end; ++p)
                exponent = std::min(exponent * 10 + (*p - '0'), 1000000000LL);
        }
        return position + (negativeExponent ? -exponent : exponent) > 0;
    }

    bool number(Value& out)
    {
        const char* start = p_;
        const bool negative = p_ < end_ && *p_ == '-';
        if (negative)
            ++p_;
        if (p_ == end_)
            return false;
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        } else {
            return false;
        }
        bool integer = true;
        if (p_ < end_ && *p_ == '.') {
            integer = false;
            ++p_;
            const char* digits = p_;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
            if (p_ == digits)
                return false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            const char* digits = p_;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
            if (p_ == digits)
                return false;
        }
        if (integer) {
            if (negative) {
                std::int64_t v = 0;
                auto [ptr, ec] = std::from_chars(start, p_, v);
                if (ec == std::errc() && ptr == p_) {
                    out = Value(v);
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                auto [ptr, ec] = std::from_chars(start, p_, v);
                if (ec == std::errc() && ptr == p_) {
                    out = Value(static_cast<unsigned long long>(v));
                    return true;
                }
            }
            // Beyond 64 bits: a double, as the library reads it.
        }
        double v = 0;
        auto [ptr, ec] = std::from_chars(start, p_, v);
        if (ec == std::errc::result_out_of_range && ptr == p_ && cleaning_) {
            // Too small is zero, as the library reads it; too large is no number.
            if (overflows(start, p_)) {
                out = Value();
                ++cleaning_->numbers;
            } else {
                out = Value(negative ? -0.0 : 0.0);
            }
            return true;
        }
        if (ec != std::errc() || ptr != p_ || !std::isfinite(v))
            return false;   // out of range: the library's way
        out = Value(v);
        return true;
    }

    const char* p_;
    const char* end_;
    const bool tagged_;
    const std::vector<std::string>* streamPath_;
    const JsonElementHandler* element_;
    JsonCleaning* cleaning_;
    bool streamed_ = false;
    bool superseded_ = false;
    bool stopped_ = false;
    std::size_t handedOut_ = 0;
};

std::optional<Value> parse(std::string_view text, std::string* error, bool tagged,
                           const std::vector<std::string>* streamPath = nullptr,
                           const JsonElementHandler* element = nullptr, bool* superseded = nullptr,
                           JsonCleaning* cleaning = nullptr)
{
    if (hasNul(text, error))
        return std::nullopt;
    QuickParser quick(text, tagged, streamPath, element, cleaning);
    Value quickValue;
    switch (quick.parse(quickValue)) {
    case QuickParser::Outcome::Done:
        if (superseded)
            *superseded = quick.superseded();
        return quickValue;
    case QuickParser::Outcome::Stopped:
        if (error)
            *error = "stopped by the element handler";
        return std::nullopt;
    case QuickParser::Outcome::Unsure: break;
    }
    // The library decides, and streamed elements already handed out are not
    // handed out again.
    ValueBuilder builder(tagged, streamPath, element, quick.handedOut());
    if (!run(text, builder, error) || !builder.result()) {
        if (error && error->empty())
            *error = "malformed JSON";
        return std::nullopt;
    }
    if (superseded)
        *superseded = builder.superseded();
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

std::string JsonCleaning::description() const
{
    std::string text;
    if (numbers)
        text = std::to_string(numbers) + (numbers == 1 ? " number" : " numbers") + " out of range";
    if (texts)
        text += (text.empty() ? "" : ", ") + std::to_string(texts) + (texts == 1 ? " text" : " texts")
                + " with invalid characters";
    return text;
}

std::optional<Value> parseJson(std::string_view text, std::string* error, JsonCleaning* cleaning)
{
    return parse(text, error, false, nullptr, nullptr, nullptr, cleaning);
}
std::optional<Value> parseTaggedJson(std::string_view text, std::string* error) { return parse(text, error, true); }

bool isValidJson(std::string_view text, std::string* error)
{
    if (hasNul(text, error))
        return false;
    Validator validator;
    return run(text, validator, error);
}

std::optional<Value> parseJsonStreaming(std::string_view text, const std::string& arrayKeyPath,
                                        const JsonElementHandler& element, std::string* error, bool* superseded,
                                        JsonCleaning* cleaning)
{
    if (superseded)
        *superseded = false;
    if (arrayKeyPath.empty())
        return parse(text, error, false, nullptr, nullptr, nullptr, cleaning);
    const std::vector<std::string> path = splitKeyPath(arrayKeyPath);
    return parse(text, error, false, &path, &element, superseded, cleaning);
}

std::string toJson(const Value& value, bool pretty, bool tagged)
{
    // Invalid UTF-8 in a text is replaced rather than thrown about.
    return toJsonValue(value, tagged).dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

} // namespace foundation
