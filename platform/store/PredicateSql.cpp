/*
 * Writes a Predicate as an SQL condition over an entity's columns, with its values as separate
 * binds. appendSql walks the tree depth-first and pushes one bind for each "?" it writes, in the
 * same order. Predicate::toSql hands the result to the caller only when the whole tree converts.
 */
#include "platform/store/Predicate.h"

#include "platform/store/ObjectModel.h"
#include "platform/store/PredicateDetail.h"

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

// The SQL form of a predicate, over the entity's table columns.

namespace store {

using foundation::Value;
using namespace predicate_detail;

namespace {

const char* sqlOpText(Predicate::Op op)
{
    return op == Predicate::Op::Equal ? "=" : op == Predicate::Op::NotEqual ? "<>" : opText(op);
}

// Doubles any double quote inside the name, so a"b becomes "a""b".
std::string quotedIdentifier(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

bool appendSql(const Predicate& p, const EntityDescription& entity, std::string& sql, std::vector<Value>& binds,
               std::string* error)
{
    using Kind = Predicate::Kind;
    switch (p.kind()) {
    case Kind::True: sql += "1"; return true;
    case Kind::Not:
        sql += "NOT (";
        if (!appendSql(*p.operands().front(), entity, sql, binds, error))
            return false;
        sql += ")";
        return true;
    case Kind::And:
    case Kind::Or: {
        sql += "(";
        bool first = true;
        for (const auto& operand : p.operands()) {
            if (!first)
                sql += p.kind() == Kind::And ? " AND " : " OR ";
            first = false;
            if (!appendSql(*operand, entity, sql, binds, error))
                return false;
        }
        sql += ")";
        return true;
    }
    case Kind::Comparison: break;
    }

    const AttributeDescription* attribute = entity.attributeNamed(p.key());
    if (!attribute)
        return fail(error, entity.name() + " has no attribute '" + p.key() + "'");
    std::string column = quotedIdentifier(columnName(attribute->name));
    // nil compares only by equality: == nil and != nil become IS NULL and IS NOT NULL, and any
    // ordering against nil matches nothing.
    if (p.value().isNull()) {
        if (p.op() == Predicate::Op::Equal)
            sql += column + " IS NULL";
        else if (p.op() == Predicate::Op::NotEqual)
            sql += column + " IS NOT NULL";
        else
            sql += "0";   // nil is neither less nor greater than anything
        return true;
    }
    // The value is converted as the column's affinity would convert it, so the bind compares like
    // the stored values do; on a numeric column, for example, text that reads as a number is bound
    // as that number.
    Stored wanted = storedForm(p.value(), affinityOf(attribute->type));
    if (isNull(wanted)) {
        sql += "0";   // a value the store cannot hold matches nothing
        return true;
    }
    // The NULL test keeps the condition true or false, never NULL, so that NOT
    // of it agrees with evaluation in memory.
    sql += "(" + column + " IS NOT NULL AND " + column + " " + sqlOpText(p.op()) + " ?)";
    // Only a non-NULL stored form reaches this point, so each "?" written above gets exactly one
    // bind.
    std::visit(
        [&](const auto& v) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                binds.emplace_back(v);
        },
        wanted);
    return true;
}

} // namespace

bool Predicate::toSql(const EntityDescription& entity, std::string& sql, std::vector<Value>& binds,
                      std::string* error) const
{
    // Works in its own buffers so that on failure the caller's sql and binds are left unchanged.
    std::string condition;
    std::vector<Value> values;
    if (!appendSql(*this, entity, condition, values, error))
        return false;
    sql += condition;
    binds.insert(binds.end(), values.begin(), values.end());
    return true;
}

} // namespace store
