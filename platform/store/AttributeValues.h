#pragma once

#include "platform/foundation/Value.h"
#include "platform/store/ObjectModel.h"

#include <optional>
#include <cstdint>
#include <string>
#include <variant>

namespace store {

// The value as the attribute keeps it: integers as Int, Booleans as Bool,
// decimal/double/float as Double, text as String, dates as Date. Numbers
// become text for text attributes; text that is a whole number becomes a
// number for numeric attributes; a number of seconds becomes a date. Nothing
// when the value cannot be kept by the attribute.
// Whether normalizeForAttribute would answer the value itself (a text for a
// text attribute, an integer for an integer one, ...): no need to copy it.
bool isNormalForAttribute(AttributeType type, const foundation::Value& value);
std::optional<foundation::Value> normalizeForAttribute(AttributeType type, const foundation::Value& value);

// A key that is equal for equal values of an attribute (for in-memory
// indexes): whole numbers as themselves, anything else as tagged text.
using IndexKey = std::variant<std::int64_t, std::string>;
IndexKey indexKey(const foundation::Value& normalized);

// Text that is a whole number ("12", " -3.5 ", "1e3"): its value.
std::optional<double> wholeNumber(const std::string& text);

} // namespace store
