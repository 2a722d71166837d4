#pragma once

#include "platform/foundation/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// JSON text <-> Value. Numbers keep their kind (integer, unsigned, double).
// Parsing never throws: malformed text answers nothing and sets `error`.
// The whole text is the document: trailing bytes, a NUL byte included,
// make it malformed.
std::optional<Value> parseJson(std::string_view text, std::string* error = nullptr);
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
                                        bool* superseded = nullptr);

} // namespace foundation
