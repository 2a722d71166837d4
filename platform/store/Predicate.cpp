/*
 * Builds and inspects predicate trees. The factories create comparison leaves, AND and OR joints
 * flattened by kind, NOT nodes and TRUE. validate walks the tree to check each comparison key
 * against an entity's attributes, and description renders the tree for logs with values hidden.
 * Nodes are shared as const after creation, so one subtree can sit inside several predicates.
 * columnName maps an attribute to its table column, and ObjectModel uses it to catch colliding
 * columns.
 */
#include "platform/store/Predicate.h"

#include "platform/store/ObjectModel.h"
#include "platform/store/PredicateDetail.h"

#include <memory>
#include <string>
#include <vector>

// The tree and its factories, validation and description. Evaluation is in
// PredicateCompare.cpp, the text form in PredicateParser.cpp, the SQL form
// in PredicateSql.cpp.

namespace store {

using foundation::Value;

namespace predicate_detail {

// "?" covers a value outside the listed operators.
const char* opText(Predicate::Op op)
{
    switch (op) {
    case Predicate::Op::Equal: return "==";
    case Predicate::Op::NotEqual: return "!=";
    case Predicate::Op::Less: return "<";
    case Predicate::Op::LessOrEqual: return "<=";
    case Predicate::Op::Greater: return ">";
    case Predicate::Op::GreaterOrEqual: return ">=";
    }
    return "?";
}

bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

} // namespace predicate_detail

using predicate_detail::fail;
using predicate_detail::opText;

namespace {

// Operands of a joint (AND / OR) node, flattening joints of the same kind.
void appendOperands(std::vector<std::shared_ptr<const Predicate>>& out, const std::shared_ptr<const Predicate>& p,
                    Predicate::Kind kind)
{
    // Flattening one level is enough because the factories flatten as they build: both(both(a, b),
    // c) yields one AND with operands a, b and c, not a nested AND.
    if (p->kind() == kind)
        out.insert(out.end(), p->operands().begin(), p->operands().end());
    else
        out.push_back(p);
}

// Higher binds tighter: OR 1, AND 2, and every other kind 3.
int precedence(Predicate::Kind kind)
{
    switch (kind) {
    case Predicate::Kind::Or: return 1;
    case Predicate::Kind::And: return 2;
    default: return 3;
    }
}

// `outer` is the precedence of the enclosing joint. For AND[x, OR[y, z]], the OR is rendered
// inside parentheses: "x == ? AND (y == ? OR z == ?)". A nil value prints as "nil" and any other
// value prints as "?".
void appendDescription(const Predicate& p, int outer, std::string& out)
{
    using Kind = Predicate::Kind;
    switch (p.kind()) {
    case Kind::True: out += "TRUE"; return;
    case Kind::Comparison:
        out += p.key() + " " + opText(p.op()) + " " + (p.value().isNull() ? "nil" : "?");
        return;
    case Kind::Not:
        out += "NOT (";
        // NOT supplies its own parentheses, so its operand starts again from precedence 0.
        appendDescription(*p.operands().front(), 0, out);
        out += ")";
        return;
    case Kind::And:
    case Kind::Or: {
        int own = precedence(p.kind());
        // Equal precedence needs no parentheses, and same-kind joints are already flattened.
        bool parenthesize = own < outer;
        if (parenthesize)
            out += "(";
        bool first = true;
        for (const auto& operand : p.operands()) {
            if (!first)
                out += p.kind() == Kind::And ? " AND " : " OR ";
            first = false;
            appendDescription(*operand, own, out);
        }
        if (parenthesize)
            out += ")";
        return;
    }
    }
}

} // namespace

std::string columnName(const std::string& attribute)
{
    std::string out = "Z";
    out.reserve(attribute.size() + 1);
    // Only ASCII a to z are raised and other bytes stay as they are: "totalTime" becomes
    // "ZTOTALTIME".
    for (char c : attribute)
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
}

std::shared_ptr<const Predicate> Predicate::compare(std::string key, Op op, Value value)
{
    auto p = std::make_shared<Predicate>(Kind::Comparison);
    p->key_ = std::move(key);
    p->op_ = op;
    p->value_ = std::move(value);
    return p;
}

// A missing operand stands for "always", as a fetch without a predicate
// matches every object.
std::shared_ptr<const Predicate> Predicate::both(std::shared_ptr<const Predicate> a, std::shared_ptr<const Predicate> b)
{
    // both(nullptr, nullptr) yields always().
    if (!a)
        return b ? b : always();
    if (!b)
        return a;
    auto p = std::make_shared<Predicate>(Kind::And);
    appendOperands(p->operands_, a, Kind::And);
    appendOperands(p->operands_, b, Kind::And);
    return p;
}

std::shared_ptr<const Predicate> Predicate::either(std::shared_ptr<const Predicate> a,
                                                   std::shared_ptr<const Predicate> b)
{
    // A missing side stands for TRUE, and TRUE OR x always holds, so the result is always().
    if (!a || !b)
        return always();
    auto p = std::make_shared<Predicate>(Kind::Or);
    appendOperands(p->operands_, a, Kind::Or);
    appendOperands(p->operands_, b, Kind::Or);
    return p;
}

std::shared_ptr<const Predicate> Predicate::negate(std::shared_ptr<const Predicate> a)
{
    auto p = std::make_shared<Predicate>(Kind::Not);
    // negate(nullptr) gives NOT TRUE, which matches no object.
    p->operands_.push_back(a ? std::move(a) : always());
    return p;
}

std::shared_ptr<const Predicate> Predicate::always()
{
    return std::make_shared<Predicate>(Kind::True);
}

bool Predicate::validate(const EntityDescription& entity, std::string* error) const
{
    // Only comparisons carry keys. A relationship name fails because attributeNamed looks only at
    // attributes.
    if (kind_ == Kind::Comparison) {
        if (entity.attributeNamed(key_))
            return true;
        return fail(error, entity.name() + " has no attribute '" + key_ + "'");
    }
    // Stops at the first bad key, so `error` names only that one; TRUE has no operands and passes.
    for (const auto& operand : operands_)
        if (!operand->validate(entity, error))
            return false;
    return true;
}

std::string Predicate::description() const
{
    std::string out;
    appendDescription(*this, 0, out);
    return out;
}

} // namespace store
