// JSON decoding: the quick reader against the JSON library. Both must accept
// or refuse the same text and decode the same value; the streamed reading of
// an array must hand out what the whole-document reading holds there.
#include "fuzz/FuzzTargets.h"

#include "platform/foundation/Json.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace fuzz {

namespace {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

// The decoders refuse deeper documents.
constexpr int kMaxDepth = 512;

// The deepest nesting of brackets outside strings.
int bracketDepth(std::string_view text)
{
    int depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The library's value as ours, by the same rules: the last of a repeated key
// counts, and numbers keep their kind.
Value fromLibrary(const nlohmann::json& j)
{
    switch (j.type()) {
    case nlohmann::json::value_t::null: return Value();
    case nlohmann::json::value_t::boolean: return Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return Value(static_cast<long long>(j.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned: return Value(static_cast<unsigned long long>(j.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float: return Value(j.get<double>());
    case nlohmann::json::value_t::string: return Value(j.get<std::string>());
    case nlohmann::json::value_t::array: {
        Array array;
        for (const auto& element : j)
            array.push_back(fromLibrary(element));
        return Value(std::move(array));
    }
    case nlohmann::json::value_t::object: {
        Dictionary::Items pairs;
        for (const auto& [key, element] : j.items())
            pairs.emplace_back(key, fromLibrary(element));
        return Value(Dictionary::fromPairs(std::move(pairs)));
    }
    default: return Value();
    }
}

} // namespace

void jsonTarget(std::string_view input)
{
    std::string error;
    const std::optional<Value> ours = foundation::parseJson(input, &error);
    check(foundation::isValidJson(input) == ours.has_value(), "isValidJson and parseJson disagree");
    check(ours || !error.empty(), "a refused document without a message");

    if (input.find('\0') != std::string_view::npos) {
        check(!ours, "a NUL byte accepted");
        return;
    }
    // A cleaning read (what a server sends) changes nothing the strict one
    // takes, and what it cleans reads back as itself: valid UTF-8, no
    // number out of range.
    foundation::JsonCleaning cleaning;
    const std::optional<Value> cleaned = foundation::parseJson(input, nullptr, &cleaning);
    if (ours)
        check(cleaned && *cleaned == *ours && !cleaning.any(), "a cleaning read changed a valid document");
    if (cleaned) {
        const std::optional<Value> back = foundation::parseJson(foundation::toJson(*cleaned));
        check(back && *back == *cleaned, "a cleaned document does not read back as itself");
    }

    if (bracketDepth(input) > kMaxDepth) {
        // Deeper than allowed (or brackets inside malformed strings): only
        // the library's verdict on a shallow document is compared.
        check(!ours || bracketDepth(input) <= kMaxDepth, "a document deeper than the limit accepted");
        return;
    }

    nlohmann::json library = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
    const bool libraryAccepts = !library.is_discarded();
    check(libraryAccepts == ours.has_value(),
          ours ? "accepted text the library refuses" : "refused text the library accepts: " + error);
    if (!ours)
        return;
    check(*ours == fromLibrary(library), "decoded a value other than the library's");

    // Written out and read back: the same value.
    const std::optional<Value> again = foundation::parseJson(foundation::toJson(*ours));
    check(again && *again == *ours, "toJson does not read back as the same value");

    // Streaming the array at "class" hands out its elements; the document
    // keeps the rest. A later "class" replacing the streamed one is said.
    Array handedOut;
    bool superseded = false;
    const std::optional<Value> streamed = foundation::parseJsonStreaming(
        input, "class",
        [&](Value&& element) {
            handedOut.push_back(std::move(element));
            return true;
        },
        nullptr, &superseded);
    check(streamed.has_value(), "the streamed reading refused what the whole reading took");
    if (superseded) {
        check(*streamed == *ours, "after a repeated key, the document is not the whole reading's");
        return;
    }
    const Value* records = ours->find("class");
    if (records && records->isArray()) {
        check(handedOut == *records->array(), "the elements handed out are not the array's");
        Value whole = *ours;
        (*whole.dictionary())["class"] = Value(Array());
        check(*streamed == whole, "the streamed document differs beyond the array handed out");
    } else {
        check(handedOut.empty(), "elements handed out from no array at the key");
        check(*streamed == *ours, "the streamed document differs without an array to stream");
    }
}

} // namespace fuzz
