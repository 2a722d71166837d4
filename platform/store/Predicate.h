#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

class EntityDescription;
class ManagedObject;

// A condition on an entity's attributes, as a tree: comparisons of a key with
// a value, joined by AND / OR, negated by NOT. Values are always bound, never
// pasted into text, so a quote in a value is just a character.
//
// Text forms: "classId == 12", "classId = 5", "ptClass == 1 && totalTime > 900",
// "name == 'Abs' AND k == 'v'", "a != nil", "NOT (x < 3) OR y >= 2.5".
// Operators ==, =, !=, <>, <, <=, =<, >, >=, =>; connectors &&, AND, ||, OR,
// NOT, !; parentheses; values: integers, decimals, 'quoted' or "quoted" text
// (backslash escapes), YES/NO/TRUE/FALSE, nil/NULL, and the placeholders %@,
// %d, %i, %ld, %lld, %u, %lu, %f, %lf, %g that take the next bound argument.
// Keywords are case-insensitive; keys are names ([A-Za-z_][A-Za-z0-9_]*).
class Predicate {
public:
    enum class Kind { Comparison, And, Or, Not, True };
    enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

    // Parses text with arguments for its placeholders. Nothing (and `error`
    // set) when the text is malformed or the arguments do not fit.
    static std::shared_ptr<const Predicate> parse(std::string_view text,
                                                  const std::vector<foundation::Value>& arguments = {},
                                                  std::string* error = nullptr);

    // Typed builder. A Null value compares with nil.
    static std::shared_ptr<const Predicate> compare(std::string key, Op op, foundation::Value value);
    static std::shared_ptr<const Predicate> both(std::shared_ptr<const Predicate> a, std::shared_ptr<const Predicate> b);
    static std::shared_ptr<const Predicate> either(std::shared_ptr<const Predicate> a, std::shared_ptr<const Predicate> b);
    static std::shared_ptr<const Predicate> negate(std::shared_ptr<const Predicate> a);
    static std::shared_ptr<const Predicate> always();

    Kind kind() const { return kind_; }
    Op op() const { return op_; }
    const std::string& key() const { return key_; }
    const foundation::Value& value() const { return value_; }
    const std::vector<std::shared_ptr<const Predicate>>& operands() const { return operands_; }

    // Every key names an attribute of the entity; else false with `error`.
    bool validate(const EntityDescription& entity, std::string* error = nullptr) const;

    // Evaluates against an object's current values. Comparison follows the
    // store's rules so that evaluation and the SQL agree: the value is first
    // converted to the attribute's kind (text that is a well-formed number
    // compares as a number with numeric attributes; numbers compare as text
    // with text attributes); nil equals only nil and is neither less nor
    // greater than anything.
    bool evaluate(const ManagedObject& object) const;

    // A SQL condition over the entity's table columns (each attribute is a
    // column named "Z" + upper-case name), with its bound values in order.
    // False with `error` for an unknown key.
    bool toSql(const EntityDescription& entity, std::string& sql, std::vector<foundation::Value>& binds,
               std::string* error = nullptr) const;

    // Readable form for logs: values shown as "?" (they may be private).
    std::string description() const;

    // Implementation detail of the factories.
    Predicate(Kind kind) : kind_(kind) {}

private:
    Kind kind_;
    Op op_ = Op::Equal;
    std::string key_;
    foundation::Value value_;
    std::vector<std::shared_ptr<const Predicate>> operands_;
};

// Column name of an attribute in its entity's table: "Z" + upper-case name.
std::string columnName(const std::string& attribute);

} // namespace store
