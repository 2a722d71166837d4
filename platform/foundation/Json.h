#pragma once

#include "platform/foundation/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// What a cleaning read (for what a server sends: one bad value must not
// cost the whole document) changed instead of refusing the document: a
// number beyond a double's range became null; in a text, an escaped
// surrogate without its pair, or bytes that are no UTF-8, became U+FFFD.
struct JsonCleaning {
    std::size_t numbers = 0;
    std::size_t texts = 0;

    bool any() const { return numbers + texts > 0; }
    // "1 number out of range, 2 texts with invalid characters", for a log.
    std::string description() const;
};

// JSON text <-> Value. Numbers keep their kind (integer, unsigned, double).
// Parsing never throws: malformed text answers nothing and sets `error`.
// The whole text is the document: trailing bytes, a NUL byte included,
// make it malformed. Given `cleaning`, the values above are cleaned and
// counted there rather than refused (the count adds up over reads).
std::optional<Value> parseJson(std::string_view text, std::string* error = nullptr,
                               JsonCleaning* cleaning = nullptr);
// Dates become their seconds since 1970 and objects null, unless `tagged`,
// which writes {"$date": seconds} so `parseJson(..., tagged)` can bring dates back.
std::string toJson(const Value& value, bool pretty = false, bool tagged = false);
std::optional<Value> parseTaggedJson(std::string_view text, std::string* error = nullptr);

// Whether the text is one whole JSON document (the same rules as parseJson),
// without building anything.
bool isValidJson(std::string_view text, std::string* error = nullptr);

// Parses like parseJson, but hands each element of the array at
// `arrayKeyPath` (dotted keys from the root object: "class") to `element` as
// soon as the element is whole, instead of keeping it: the document answered
// holds that array empty. Nothing else changes (a value at the key path that
// is not an array is kept as usual). `element` answering false stops the
// parse, which then answers nothing. Elements already handed out stay handed
// out when the text turns out malformed later: check it first with
// isValidJson where that matters.
// Of a repeated key the last one counts, as in parseJson: when a later member
// on the key path replaces the array handed out, `superseded` is set, the
// elements handed out no longer count, and the document answered holds what
// parseJson would answer, the later member's array included.
using JsonElementHandler = std::function<bool(Value&& element)>;
std::optional<Value> parseJsonStreaming(std::string_view text, const std::string& arrayKeyPath,
                                        const JsonElementHandler& element, std::string* error = nullptr,
                                        bool* superseded = nullptr, JsonCleaning* cleaning = nullptr);

} // namespace foundation
