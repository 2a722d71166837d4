#pragma once

#include "platform/foundation/Value.h"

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

} // namespace foundation
