#include "platform/store/Predicate.h"

#include "platform/foundation/Format.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectModel.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace store {

using foundation::Value;

namespace {

// ---------------------------------------------------------------------------
// Values as the store holds them.
//
// SQLite keeps every value as NULL, INTEGER, REAL or TEXT, converted by the
// column's affinity: numeric columns turn text that reads as a number into
// that number; text columns turn numbers into their text. Evaluation in memory
// converts both sides the same way and then compares as SQLite does, so a
// condition matches the same objects whether the store or memory answers.

enum class Affinity { Numeric, Text, None };

Affinity affinityOf(AttributeType type)
{
    if (isNumericType(type) || type == AttributeType::Date)
        return Affinity::Numeric;
    if (type == AttributeType::String)
        return Affinity::Text;
    return Affinity::None;
}

// NULL, INTEGER, REAL, TEXT.
using Stored = std::variant<std::monostate, std::int64_t, double, std::string>;

bool isNull(const Stored& s) { return std::holds_alternative<std::monostate>(s); }

bool isSqlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The number a text stands for under numeric affinity, following SQLite's
// rule: optional surrounding white space, an optional sign, digits with at
// most one point (at least one digit), an optional exponent with digits.
// Nothing for any other text ("12abc", "0x10", "inf", "", "1e").
std::optional<Stored> numberInText(std::string_view text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSqlSpace(text[begin]))
        ++begin;
    while (end > begin && isSqlSpace(text[end - 1]))
        --end;
    std::string_view t = text.substr(begin, end - begin);

    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    std::size_t digitsStart = i;
    int digits = 0;
    bool integral = true;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        integral = false;
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        integral = false;
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;

    if (integral) {
        // from_chars takes a leading minus but no plus.
        std::string_view number = t.substr(digitsStart);
        std::string signedNumber = negative ? "-" + std::string(number) : std::string(number);
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(signedNumber.data(), signedNumber.data() + signedNumber.size(), value);
        if (ec == std::errc() && ptr == signedNumber.data() + signedNumber.size())
            return Stored(value);
        // Too large for 64 bits: a real, as SQLite keeps it.
    }
    return Stored(foundation::parseDoubleC(std::string(t)));
}

// How the store holds a value in a column of that affinity. Values the store
// cannot hold (lists, dictionaries, objects, NaN) are NULL, as SQLite keeps
// a NaN.
Stored storedForm(const Value& value, Affinity affinity)
{
    Stored s;
    switch (value.kind()) {
    case Value::Kind::Bool: s = std::int64_t(value.boolValue() ? 1 : 0); break;
    case Value::Kind::Int: s = value.intValue(); break;
    case Value::Kind::UInt: s = static_cast<double>(value.uintValue()); break;   // beyond 64-bit signed
    case Value::Kind::Double:
        if (!std::isnan(value.doubleValue()))
            s = value.doubleValue();
        break;
    case Value::Kind::String: s = *value.string(); break;
    case Value::Kind::Date:
        if (!std::isnan(value.date()->seconds))
            s = value.date()->seconds;
        break;
    default: break;
    }

    if (affinity == Affinity::Numeric) {
        if (auto* text = std::get_if<std::string>(&s))
            if (auto number = numberInText(*text))
                return *number;
    } else if (affinity == Affinity::Text) {
        if (auto* i = std::get_if<std::int64_t>(&s))
            return std::to_string(*i);
        if (auto* d = std::get_if<double>(&s))
            return foundation::formatNumber(*d);
    }
    return s;
}

// An integer against a real, exactly (no rounding of the integer to a double).
int compareIntegerReal(std::int64_t i, double r)
{
    if (r < -9223372036854775808.0)
        return 1;
    if (r >= 9223372036854775808.0)
        return -1;
    double whole = std::trunc(r);
    auto y = static_cast<std::int64_t>(whole);
    if (i != y)
        return i < y ? -1 : 1;
    if (r != whole)
        return r > whole ? -1 : 1;
    return 0;
}

// SQLite's order of two non-NULL values: every number before every text;
// numbers by value; texts by their bytes (binary collation).
int compareStored(const Stored& a, const Stored& b)
{
    auto* ta = std::get_if<std::string>(&a);
    auto* tb = std::get_if<std::string>(&b);
    if (ta || tb) {
        if (!ta)
            return -1;
        if (!tb)
            return 1;
        int c = ta->compare(*tb);   // char_traits<char> compares as unsigned bytes
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    auto* ia = std::get_if<std::int64_t>(&a);
    auto* ib = std::get_if<std::int64_t>(&b);
    if (ia && ib)
        return *ia < *ib ? -1 : *ia > *ib ? 1 : 0;
    if (ia)
        return compareIntegerReal(*ia, std::get<double>(b));
    if (ib)
        return -compareIntegerReal(*ib, std::get<double>(a));
    double da = std::get<double>(a), db = std::get<double>(b);
    return da < db ? -1 : da > db ? 1 : 0;
}

bool holds(Predicate::Op op, int order)
{
    switch (op) {
    case Predicate::Op::Equal: return order == 0;
    case Predicate::Op::NotEqual: return order != 0;
    case Predicate::Op::Less: return order < 0;
    case Predicate::Op::LessOrEqual: return order <= 0;
    case Predicate::Op::Greater: return order > 0;
    case Predicate::Op::GreaterOrEqual: return order >= 0;
    }
    return false;
}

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

const char* sqlOpText(Predicate::Op op)
{
    return op == Predicate::Op::Equal ? "=" : op == Predicate::Op::NotEqual ? "<>" : opText(op);
}

Predicate::Op flipped(Predicate::Op op)
{
    switch (op) {
    case Predicate::Op::Less: return Predicate::Op::Greater;
    case Predicate::Op::LessOrEqual: return Predicate::Op::GreaterOrEqual;
    case Predicate::Op::Greater: return Predicate::Op::Less;
    case Predicate::Op::GreaterOrEqual: return Predicate::Op::LessOrEqual;
    default: return op;
    }
}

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

bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

// ---------------------------------------------------------------------------
// Parsing.

enum class Tok { Name, Literal, Placeholder, Op, And, Or, Not, Open, Close, End };

struct Token {
    Tok type = Tok::End;
    std::size_t offset = 0;
    std::string text;           // as written (for messages); the name of a Name
    Value value;                // Literal
    Predicate::Op op = Predicate::Op::Equal;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    bool run(std::vector<Token>& tokens, std::string* error)
    {
        while (true) {
            while (pos_ < text_.size() && isSqlSpace(text_[pos_]))
                ++pos_;
            Token token;
            token.offset = pos_;
            if (pos_ == text_.size()) {
                tokens.push_back(token);
                return true;
            }
            if (!next(token, error))
                return false;
            token.text = std::string(text_.substr(token.offset, pos_ - token.offset));
            tokens.push_back(std::move(token));
        }
    }

private:
    bool next(Token& token, std::string* error)
    {
        char c = text_[pos_];
        char d = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
        auto op = [&](Predicate::Op o, std::size_t length) {
            token.type = Tok::Op;
            token.op = o;
            pos_ += length;
            return true;
        };
        auto simple = [&](Tok t, std::size_t length) {
            token.type = t;
            pos_ += length;
            return true;
        };
        switch (c) {
        case '(': return simple(Tok::Open, 1);
        case ')': return simple(Tok::Close, 1);
        case '=':
            if (d == '=')
                return op(Predicate::Op::Equal, 2);
            if (d == '<')
                return op(Predicate::Op::LessOrEqual, 2);
            if (d == '>')
                return op(Predicate::Op::GreaterOrEqual, 2);
            return op(Predicate::Op::Equal, 1);
        case '!':
            if (d == '=')
                return op(Predicate::Op::NotEqual, 2);
            return simple(Tok::Not, 1);
        case '<':
            if (d == '=')
                return op(Predicate::Op::LessOrEqual, 2);
            if (d == '>')
                return op(Predicate::Op::NotEqual, 2);
            return op(Predicate::Op::Less, 1);
        case '>':
            if (d == '=')
                return op(Predicate::Op::GreaterOrEqual, 2);
            return op(Predicate::Op::Greater, 1);
        case '&':
            if (d == '&')
                return simple(Tok::And, 2);
            return fail(error, "a single '&' at offset " + std::to_string(pos_) + " (AND is && or AND)");
        case '|':
            if (d == '|')
                return simple(Tok::Or, 2);
            return fail(error, "a single '|' at offset " + std::to_string(pos_) + " (OR is || or OR)");
        case '\'':
        case '"': return quoted(token, error);
        case '%': return placeholder(token, error);
        default: break;
        }
        if (isDigit(c) || ((c == '-' || c == '+' || c == '.') && (isDigit(d) || (d == '.' && c != '.'))))
            return number(token, error);
        if (isNameStart(c)) {
            while (pos_ < text_.size() && isNameChar(text_[pos_]))
                ++pos_;
            std::string_view word = text_.substr(token.offset, pos_ - token.offset);
            token.type = Tok::Name;
            auto is = [&](std::string_view keyword) { return equalsIgnoringCase(word, keyword); };
            if (is("AND")) {
                token.type = Tok::And;
            } else if (is("OR")) {
                token.type = Tok::Or;
            } else if (is("NOT")) {
                token.type = Tok::Not;
            } else if (is("YES") || is("TRUE") || is("NO") || is("FALSE")) {
                token.type = Tok::Literal;
                token.value = is("YES") || is("TRUE");
            } else if (is("NIL") || is("NULL")) {
                token.type = Tok::Literal;
                token.value = Value();
            }
            return true;
        }
        std::string shown = (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                                ? foundation::format("\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)))
                                : std::string(1, c);
        return fail(error, "unexpected character '" + shown + "' at offset " + std::to_string(pos_));
    }

    bool quoted(Token& token, std::string* error)
    {
        char quote = text_[pos_++];
        std::string out;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == quote) {
                token.type = Tok::Literal;
                token.value = std::move(out);
                return true;
            }
            if (c == '\\') {
                if (pos_ == text_.size())
                    break;
                char e = text_[pos_++];
                switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case '0': out += '\0'; break;
                default: out += e; break;   // \' \" \\ and any other character stand for themselves
                }
                continue;
            }
            out += c;
        }
        return fail(error, "unterminated quoted text starting at offset " + std::to_string(token.offset));
    }

    bool placeholder(Token& token, std::string* error)
    {
        std::size_t start = pos_++;
        std::size_t length = 0;
        while (pos_ + length < text_.size() && length < 2 && text_[pos_ + length] == 'l')
            ++length;
        if (pos_ + length < text_.size())
            ++length;
        std::string_view directive = text_.substr(pos_, length);
        static constexpr std::string_view kSupported[] = {"@", "d", "i", "ld", "lld", "u", "lu", "f", "lf", "g"};
        for (std::string_view s : kSupported) {
            if (directive == s) {
                pos_ += length;
                token.type = Tok::Placeholder;
                return true;
            }
        }
        if (directive == "K")
            return fail(error, "%K at offset " + std::to_string(start) + " is not supported: write the key in the text");
        return fail(error, "unknown placeholder '%" + std::string(directive) + "' at offset " + std::to_string(start));
    }

    bool number(Token& token, std::string* error)
    {
        std::size_t start = pos_;
        if (text_[pos_] == '-' || text_[pos_] == '+')
            ++pos_;
        bool integral = true;
        int digits = 0;
        while (pos_ < text_.size() && isDigit(text_[pos_]))
            ++pos_, ++digits;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            integral = false;
            ++pos_;
            while (pos_ < text_.size() && isDigit(text_[pos_]))
                ++pos_, ++digits;
        }
        if (digits == 0)
            return fail(error, "malformed number at offset " + std::to_string(start));
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            std::size_t e = pos_ + 1;
            if (e < text_.size() && (text_[e] == '+' || text_[e] == '-'))
                ++e;
            if (e < text_.size() && isDigit(text_[e])) {
                integral = false;
                pos_ = e;
                while (pos_ < text_.size() && isDigit(text_[pos_]))
                    ++pos_;
            }
        }
        if (pos_ < text_.size() && (isNameChar(text_[pos_]) || text_[pos_] == '.'))
            return fail(error, "malformed number at offset " + std::to_string(start));
        std::string written(text_.substr(start, pos_ - start));
        token.type = Tok::Literal;
        if (integral) {
            std::string digits = written[0] == '+' ? written.substr(1) : written;
            std::int64_t value = 0;
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (ec == std::errc() && ptr == digits.data() + digits.size()) {
                token.value = value;
                return true;
            }
        }
        token.value = foundation::parseDoubleC(written);
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

class Parser {
public:
    Parser(const std::vector<Token>& tokens, const std::vector<Value>& arguments)
        : tokens_(tokens), arguments_(arguments)
    {
    }

    std::shared_ptr<const Predicate> run(std::string* error)
    {
        if (peek().type == Tok::End)
            return failed(error, "empty predicate");
        auto result = disjunction(error);
        if (!result)
            return nullptr;
        if (peek().type != Tok::End)
            return failed(error, "unexpected " + shown(peek()) + " after a complete condition");
        if (nextArgument_ < arguments_.size())
            return failed(error, std::to_string(arguments_.size()) + " arguments for "
                                         + std::to_string(nextArgument_) + " placeholders");
        return result;
    }

private:
    // Bounds the recursion on absurd input ("((((((...").
    static constexpr int kMaxDepth = 256;

    const Token& peek() const { return tokens_[position_]; }
    const Token& take() { return tokens_[position_ < tokens_.size() - 1 ? position_++ : position_]; }

    static std::shared_ptr<const Predicate> failed(std::string* error, std::string message)
    {
        fail(error, std::move(message));
        return nullptr;
    }

    static std::string shown(const Token& t)
    {
        if (t.type == Tok::End)
            return "end of text";
        return "'" + t.text + "' at offset " + std::to_string(t.offset);
    }

    std::shared_ptr<const Predicate> disjunction(std::string* error)
    {
        auto result = conjunction(error);
        while (result && peek().type == Tok::Or) {
            take();
            auto next = conjunction(error);
            if (!next)
                return nullptr;
            result = Predicate::either(result, next);
        }
        return result;
    }

    std::shared_ptr<const Predicate> conjunction(std::string* error)
    {
        auto result = negation(error);
        while (result && peek().type == Tok::And) {
            take();
            auto next = negation(error);
            if (!next)
                return nullptr;
            result = Predicate::both(result, next);
        }
        return result;
    }

    std::shared_ptr<const Predicate> negation(std::string* error)
    {
        if (++depth_ > kMaxDepth)
            return failed(error, "conditions nested too deeply");
        std::shared_ptr<const Predicate> result;
        if (peek().type == Tok::Not) {
            take();
            if (auto inner = negation(error))
                result = Predicate::negate(inner);
        } else if (peek().type == Tok::Open) {
            const Token& open = take();
            result = disjunction(error);
            if (result && peek().type != Tok::Close)
                result = failed(error, "missing ')' for the '(' at offset " + std::to_string(open.offset) + ", found "
                                           + shown(peek()));
            else if (result)
                take();
        } else {
            result = comparison(error);
        }
        --depth_;
        return result;
    }

    struct Operand {
        bool isKey = false;
        std::string key;
        Value value;
    };

    bool operand(Operand& out, std::string* error)
    {
        const Token& t = peek();
        switch (t.type) {
        case Tok::Name:
            out.isKey = true;
            out.key = t.text;
            break;
        case Tok::Literal: out.value = t.value; break;
        case Tok::Placeholder:
            if (nextArgument_ >= arguments_.size())
                return fail(error, "no argument for the placeholder " + shown(t));
            out.value = arguments_[nextArgument_++];
            break;
        default: return fail(error, "missing operand before " + shown(t));
        }
        take();
        return true;
    }

    std::shared_ptr<const Predicate> comparison(std::string* error)
    {
        Operand left, right;
        if (!operand(left, error))
            return nullptr;
        const Token& t = peek();
        if (t.type != Tok::Op) {
            if (t.type == Tok::Name)
                return failed(error, "unsupported operator " + shown(t));
            return failed(error, "expected a comparison operator before " + shown(t));
        }
        Predicate::Op op = take().op;
        if (!operand(right, error))
            return nullptr;
        if (left.isKey && right.isKey)
            return failed(error, "comparing two keys ('" + left.key + "', '" + right.key + "') is not supported");
        if (!left.isKey && !right.isKey)
            return failed(error, "a comparison needs a key on one side, near offset " + std::to_string(t.offset));
        if (left.isKey)
            return Predicate::compare(left.key, op, right.value);
        return Predicate::compare(right.key, flipped(op), left.value);
    }

    const std::vector<Token>& tokens_;
    const std::vector<Value>& arguments_;
    std::size_t position_ = 0;
    std::size_t nextArgument_ = 0;
    int depth_ = 0;
};

// Operands of a joint (AND / OR) node, flattening joints of the same kind.
void appendOperands(std::vector<std::shared_ptr<const Predicate>>& out, const std::shared_ptr<const Predicate>& p,
                    Predicate::Kind kind)
{
    if (p->kind() == kind)
        out.insert(out.end(), p->operands().begin(), p->operands().end());
    else
        out.push_back(p);
}

int precedence(Predicate::Kind kind)
{
    switch (kind) {
    case Predicate::Kind::Or: return 1;
    case Predicate::Kind::And: return 2;
    default: return 3;
    }
}

} // namespace

std::string columnName(const std::string& attribute)
{
    std::string out = "Z";
    out.reserve(attribute.size() + 1);
    for (char c : attribute)
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
}

std::shared_ptr<const Predicate> Predicate::parse(std::string_view text, const std::vector<Value>& arguments,
                                                  std::string* error)
{
    std::vector<Token> tokens;
    if (!Lexer(text).run(tokens, error))
        return nullptr;
    return Parser(tokens, arguments).run(error);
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
    p->operands_.push_back(a ? std::move(a) : always());
    return p;
}

std::shared_ptr<const Predicate> Predicate::always()
{
    return std::make_shared<Predicate>(Kind::True);
}

bool Predicate::validate(const EntityDescription& entity, std::string* error) const
{
    if (kind_ == Kind::Comparison) {
        if (entity.attributeNamed(key_))
            return true;
        return fail(error, entity.name() + " has no attribute '" + key_ + "'");
    }
    for (const auto& operand : operands_)
        if (!operand->validate(entity, error))
            return false;
    return true;
}

bool Predicate::evaluate(const ManagedObject& object) const
{
    switch (kind_) {
    case Kind::True: return true;
    case Kind::Not: return !operands_.front()->evaluate(object);
    case Kind::And:
        for (const auto& operand : operands_)
            if (!operand->evaluate(object))
                return false;
        return true;
    case Kind::Or:
        for (const auto& operand : operands_)
            if (operand->evaluate(object))
                return true;
        return false;
    case Kind::Comparison: break;
    }

    const AttributeDescription* attribute = object.entity().attributeNamed(key_);
    if (!attribute)
        return false;
    Affinity affinity = affinityOf(attribute->type);
    std::optional<Value> current = object.valueForKey(key_);
    Stored held = current ? storedForm(*current, affinity) : Stored();
    if (value_.isNull()) {
        if (op_ == Op::Equal)
            return isNull(held);
        if (op_ == Op::NotEqual)
            return !isNull(held);
        return false;
    }
    Stored wanted = storedForm(value_, affinity);
    if (isNull(held) || isNull(wanted))
        return false;
    return holds(op_, compareStored(held, wanted));
}

namespace {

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
    if (p.value().isNull()) {
        if (p.op() == Predicate::Op::Equal)
            sql += column + " IS NULL";
        else if (p.op() == Predicate::Op::NotEqual)
            sql += column + " IS NOT NULL";
        else
            sql += "0";   // nil is neither less nor greater than anything
        return true;
    }
    Stored wanted = storedForm(p.value(), affinityOf(attribute->type));
    if (isNull(wanted)) {
        sql += "0";   // a value the store cannot hold matches nothing
        return true;
    }
    // The NULL test keeps the condition true or false, never NULL, so that NOT
    // of it agrees with evaluation in memory.
    sql += "(" + column + " IS NOT NULL AND " + column + " " + sqlOpText(p.op()) + " ?)";
    std::visit(
        [&](const auto& v) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                binds.emplace_back(v);
        },
        wanted);
    return true;
}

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
        appendDescription(*p.operands().front(), 0, out);
        out += ")";
        return;
    case Kind::And:
    case Kind::Or: {
        int own = precedence(p.kind());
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

bool Predicate::toSql(const EntityDescription& entity, std::string& sql, std::vector<Value>& binds,
                      std::string* error) const
{
    std::string condition;
    std::vector<Value> values;
    if (!appendSql(*this, entity, condition, values, error))
        return false;
    sql += condition;
    binds.insert(binds.end(), values.begin(), values.end());
    return true;
}

std::string Predicate::description() const
{
    std::string out;
    appendDescription(*this, 0, out);
    return out;
}

} // namespace store
