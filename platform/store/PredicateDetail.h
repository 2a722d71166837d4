#pragma once

// What the files of Predicate (the core, comparison, parsing, SQL) share.
// Private to them: nothing else includes it.

#include "platform/foundation/Value.h"
#include "platform/store/ObjectModel.h"
#include "platform/store/Predicate.h"

#include <cstdint>
#include <string>
#include <variant>

namespace store::predicate_detail {

// ---------------------------------------------------------------------------
// Values as the store holds them.
//
// SQLite keeps every value as NULL, INTEGER, REAL or TEXT, converted by the
// column's affinity: numeric columns turn text that reads as a number into
// that number; text columns turn numbers into their text. Evaluation in memory
// converts both sides the same way and then compares as SQLite does, so a
// condition matches the same objects whether the store or memory answers.

enum class Affinity { Numeric, Text, None };

Affinity affinityOf(AttributeType type);

// NULL, INTEGER, REAL, TEXT.
using Stored = std::variant<std::monostate, std::int64_t, double, std::string>;

inline bool isNull(const Stored& s) { return std::holds_alternative<std::monostate>(s); }

inline bool isSqlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// How the store holds a value in a column of that affinity. Values the store
// cannot hold (lists, dictionaries, objects, NaN) are NULL, as SQLite keeps
// a NaN.
Stored storedForm(const foundation::Value& value, Affinity affinity);

// The operator as the text form writes it ("==", "<=").
const char* opText(Predicate::Op op);

// Sets `error` (when there is one) to the message and answers false.
bool fail(std::string* error, std::string message);

} // namespace store::predicate_detail
