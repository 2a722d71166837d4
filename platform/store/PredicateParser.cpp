/*
 * Turns the text form of a condition into a Predicate tree, or into an error message that gives
 * the offset of the fault. Predicate::parse first runs the Lexer over the whole text, which yields
 * a token vector that always ends in an End token. It then hands that vector and the caller's
 * arguments to the Parser. The Parser descends by precedence: OR over AND, AND over NOT and
 * parentheses, and those over single comparisons. It fills each %-placeholder with the next
 * argument in order, and a parse succeeds only when every token and every argument is used and the
 * tree stays within the nesting limit.
 */
#include "platform/store/Predicate.h"

#include "platform/foundation/Format.h"
#include "platform/store/PredicateDetail.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text form: a lexer and a recursive-descent parser over its tokens.

namespace store {

using foundation::Value;
using predicate_detail::fail;
using predicate_detail::isSqlSpace;

namespace {

// Mirrors an ordering so that a comparison written value-first can be stored key-first: "3 <
// count" becomes count > 3. Equal and NotEqual read the same both ways and pass through unchanged.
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

enum class Tok { Name, Literal, Placeholder, Op, And, Or, Not, Open, Close, End };

// One lexed token. offset is where it starts in the text and feeds every error message; op means
// something only for Tok::Op and value only for Tok::Literal. A Placeholder token carries no
// value: the Parser takes one from the arguments.
struct Token {
    Tok type = Tok::End;
    std::size_t offset = 0;
    std::string text;           // as written (for messages); the name of a Name
    Value value;                // Literal
    Predicate::Op op = Predicate::Op::Equal;
};

// Compares ASCII letters without regard to case, so keywords match as "and", "And" or "AND"; any
// byte outside a-z is compared as it is.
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

    // Skips whitespace before each token and records where the token starts. At the end of the
    // text it appends an End token whose offset is the text's length and stops, so the vector is
    // never empty and always ends in End. The text kept with each token is the span read, quotes
    // and escapes included, for messages.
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
        // d is the character after c, or '\0' at the end, so two-character operators are
        // recognised with one character of lookahead.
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
        // Accepts "=" and "==" as Equal, and "=<" and "=>" as reversed spellings of "<=" and ">=".
        case '=':
            if (d == '=')
                return op(Predicate::Op::Equal, 2);
            if (d == '<')
                return op(Predicate::Op::LessOrEqual, 2);
            if (d == '>')
                return op(Predicate::Op::GreaterOrEqual, 2);
            return op(Predicate::Op::Equal, 1);
        // "!" followed by "=" is NotEqual; alone it is the same NOT as the keyword.
        case '!':
            if (d == '=')
                return op(Predicate::Op::NotEqual, 2);
            return simple(Tok::Not, 1);
        case '<':
            if (d == '=')
                return op(Predicate::Op::LessOrEqual, 2);
            // "<>" is the SQL spelling of NotEqual.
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
        // A number starts with a digit, with a sign or point followed by a digit, or with a sign
        // followed by a point. So "-5", ".5" and "-.5" are read as numbers, while ".." and "+x"
        // fall through to the checks below.
        if (isDigit(c) || ((c == '-' || c == '+' || c == '.') && (isDigit(d) || (d == '.' && c != '.'))))
            return number(token, error);
        // Names run over letters, digits and underscores. The reserved words, matched without
        // case, become operators or literals instead of keys, so no key can be spelled AND, OR,
        // NOT, YES, TRUE, NO, FALSE, NIL or NULL.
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
        // Control bytes and non-ASCII bytes are shown as \xNN so that the message stays printable.
        std::string shown = (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                                ? foundation::format("\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)))
                                : std::string(1, c);
        return fail(error, "unexpected character '" + shown + "' at offset " + std::to_string(pos_));
    }

    // Reads up to the next quote of the same kind, so 'a"b' holds a double quote unescaped. A
    // backslash takes the next character: \n, \t, \r and \0 become control characters, and any
    // other character stands for itself. A backslash as the last character, or a missing closing
    // quote, fails with the offset of the opening quote.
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

    // Reads up to two 'l' letters and then one more character as the directive: "%lld" gives
    // "lld", "%@" gives "@", and a lone "%" at the end gives an empty directive, which is unknown.
    // Only a listed directive makes a Placeholder token; the directive itself is not kept.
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

    // Counts digits on both sides of the point, so "5", "5." and ".5" are accepted but "-." fails.
    // An exponent is taken only when digits follow the "e" and its optional sign. Otherwise the
    // "e" is left in place, and the name-character check below rejects the whole number, as it
    // does "12abc" or "1.2.3".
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
        // Integers go through from_chars, which refuses a leading '+', hence its removal. A value
        // beyond int64, such as 9223372036854775808, fails there and is kept as a double instead,
        // as is anything with a point or an exponent.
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
        // The nesting limit is checked on the finished tree once the parse has succeeded, unlike
        // kMaxDepth, which stops the recursion while parsing.
        if (nesting(*result) > kMaxNesting)
            return failed(error, "conditions nested more than " + std::to_string(kMaxNesting) + " deep");
        // Unused arguments are an error: "x == %@" with two arguments fails with "2 arguments for
        // 1 placeholders".
        if (nextArgument_ < arguments_.size())
            return failed(error, std::to_string(arguments_.size()) + " arguments for "
                                         + std::to_string(nextArgument_) + " placeholders");
        return result;
    }

private:
    // Bounds the recursion on absurd input ("((((((...").
    static constexpr int kMaxDepth = 256;
    // How deeply NOT, AND and OR may nest in a condition: SQLite refuses
    // the SQL of some conditions nested about thirty deep (its parser's
    // stack), and a condition accepted here must not fail when fetched.
    static constexpr int kMaxNesting = 24;

    // The number of operand levels below p: 0 for a node without operands, otherwise 1 plus the
    // deepest operand.
    static int nesting(const Predicate& p)
    {
        int deepest = 0;
        for (const auto& operand : p.operands())
            deepest = std::max(deepest, 1 + nesting(*operand));
        return deepest;
    }

    const Token& peek() const { return tokens_[position_]; }
    // Stops at the last token, the End that the Lexer always appends, so repeated takes at the end
    // keep returning End instead of running past the vector.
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

    // OR binds loosest and groups from the left: "a OR b OR c" is either(either(a, b), c). A
    // failed operand ends the whole parse with nullptr, and its message is already in error.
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

    // AND binds tighter than OR, so "a OR b AND c" is either(a, both(b, c)).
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

    // Each NOT, each parenthesised group and each comparison enters here one level deeper. The
    // level is given back on every way out, failure included. Past kMaxDepth the parse fails
    // instead of recursing further.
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
            // The '(' token is kept so that a missing ')' can be reported against its offset.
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

    // One side of a comparison: either a key, or a value from a literal or an argument.
    struct Operand {
        bool isKey = false;
        std::string key;
        Value value;
    };

    // Consumes the token only on success. A placeholder takes the next unused argument, so
    // arguments are used in the order their placeholders appear in the text.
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
        // A name where the operator should be, as in "title LIKE 'x'", is reported as an
        // unsupported operator rather than a missing one.
        if (t.type != Tok::Op) {
            if (t.type == Tok::Name)
                return failed(error, "unsupported operator " + shown(t));
            return failed(error, "expected a comparison operator before " + shown(t));
        }
        Predicate::Op op = take().op;
        if (!operand(right, error))
            return nullptr;
        // Exactly one side must be a key, so "a == b" and "1 == 1" both fail. A value on the left
        // is moved to the right with the operator mirrored.
        if (left.isKey && right.isKey)
            return failed(error, "comparing two keys ('" + left.key + "', '" + right.key + "') is not supported");
        if (!left.isKey && !right.isKey)
            return failed(error, "a comparison needs a key on one side, near offset " + std::to_string(t.offset));
        if (left.isKey)
            return Predicate::compare(left.key, op, right.value);
        return Predicate::compare(right.key, flipped(op), left.value);
    }

    // These refer to the caller's vectors, which Predicate::parse keeps alive for the Parser's
    // whole life.
    const std::vector<Token>& tokens_;
    const std::vector<Value>& arguments_;
    std::size_t position_ = 0;
    std::size_t nextArgument_ = 0;
    int depth_ = 0;
};

} // namespace

// Failures in characters, quotes, placeholders and numbers are reported by the Lexer; only a fully
// lexed text reaches the Parser.
std::shared_ptr<const Predicate> Predicate::parse(std::string_view text, const std::vector<Value>& arguments,
                                                  std::string* error)
{
    std::vector<Token> tokens;
    if (!Lexer(text).run(tokens, error))
        return nullptr;
    return Parser(tokens, arguments).run(error);
}

} // namespace store
