/*
 * Exercises the text condition language of Predicate from parse to fetch. It checks the tree each
 * text parses into, how placeholders bind their arguments, the reasons given for bad input, the
 * limit on nesting, the description that hides values, validation against an entity and the SQL
 * and binds it produces. The last group requires that in-memory evaluation and store fetches pick
 * the same rows. Parsed trees are turned back into one string by the render helpers. The
 * alternating, nots and mixed helpers build deeply nested texts for both the nesting-cap test and
 * the deep fetch test. Store tests open a Context on a file under the sandbox root() from
 * SandboxTest.
 */
#include "platform/foundation/Format.h"
#include "platform/store/Context.h"
#include "platform/store/ObjectModel.h"
#include "platform/store/Predicate.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using foundation::Date;
using foundation::Value;
using store::Predicate;

namespace {

// One entity with one attribute per column type the SQL and evaluation tests cover. It also has a
// to-one relationship, used to show that validate accepts only attributes as keys.
const char* kModel = R"({"entities": [
  {"name": "Row", "attributes": [{"name": "n", "type": "integer64"}, {"name": "d", "type": "double"},
                                 {"name": "flag", "type": "boolean"}, {"name": "when", "type": "date"},
                                 {"name": "name", "type": "string"}, {"name": "dec", "type": "decimal"}],
   "relationships": [{"name": "parent", "destination": "Row"}]}
]})";

std::shared_ptr<store::ObjectModel> rowModel()
{
    std::string error;
    // Callers dereference entity("Row") straight away, so a failed parse first shows up here as an
    // expectation carrying the parser's message.
    auto model = store::ObjectModel::fromJson(kModel, &error);
    EXPECT_TRUE(model) << error;
    return model;
}

// The tree with its values, so that a parse can be checked in one string.
std::string render(const Value& v)
{
    // Nulls print as nil and booleans as YES/NO. Strings are quoted with single quotes and nothing
    // escaped, so O'Brien renders as 'O'Brien'. Integers and other kinds fall through to
    // description().
    switch (v.kind()) {
    case Value::Kind::Null: return "nil";
    case Value::Kind::Bool: return v.boolValue() ? "YES" : "NO";
    case Value::Kind::Double: {
        double d = v.doubleValue();
        // A whole double gets ".0" so it can be told from an integer in the expected trees. For
        // example, 1e3 renders as "1000.0", while an integer 1000 would render through
        // description().
        return foundation::formatNumber(d) + (d == std::floor(d) ? ".0" : "");
    }
    case Value::Kind::String: return "'" + *v.string() + "'";
    default: return v.description();
    }
}

std::string render(const Predicate& p)
{
    // Indexed by the numeric value of Predicate::Op, so this table's order must follow the enum's
    // declaration order, starting with Equal.
    static const char* kOps[] = {"==", "!=", "<", "<=", ">", ">="};
    switch (p.kind()) {
    case Predicate::Kind::Comparison:
        return p.key() + " " + kOps[static_cast<int>(p.op())] + " " + render(p.value());
    // NOT gets no parentheses of its own, so "NOT (x < 3)" renders as "NOT x < 3". Grouping is
    // visible only through the parentheses of AND and OR.
    case Predicate::Kind::Not: return "NOT " + render(*p.operands().front());
    case Predicate::Kind::True: return "TRUE";
    // And and Or join all their operands with one connective inside one pair of parentheses. A
    // flat chain such as "a AND b AND c" therefore shows as a single group, and nesting shows as
    // nested groups.
    default: {
        std::string out = "(";
        for (std::size_t i = 0; i < p.operands().size(); ++i)
            out += (i ? (p.kind() == Predicate::Kind::And ? " AND " : " OR ") : "") + render(*p.operands()[i]);
        return out + ")";
    }
    }
}

// Returns either the rendered tree or "error: " plus the message, so a test can compare success
// and failure with one EXPECT_EQ.
std::string parsed(std::string_view text, const std::vector<Value>& arguments = {})
{
    std::string error;
    auto p = Predicate::parse(text, arguments, &error);
    return p ? render(*p) : "error: " + error;
}

} // namespace

// The cases cover both spellings of each operator ("=" and "==", "<>" and "!=", "=<" and "<=") and
// AND/OR/NOT in any case next to && || !. They also cover nil and NULL, YES/TRUE/true, quotes
// escaped with backslashes and redundant parentheses, which are dropped. A number written with an
// exponent or a fraction, such as 1e3 or .5, parses as a double.
TEST(Predicate, ParsesTheTextFormsInUse)
{
    struct Case {
        const char* text;
        const char* tree;
    } cases[] = {
        {"classId == 12", "classId == 12"},
        {"classId = 5", "classId == 5"},
        {"userId == 7", "userId == 7"},
        {"ptClass == 1 && totalTime > 900 && totalTime <= 1800",
         "(ptClass == 1 AND totalTime > 900 AND totalTime <= 1800)"},
        {"name == 'Abs' AND k == 'v'", "(name == 'Abs' AND k == 'v')"},
        {R"(name == 'O\'Brien')", "name == 'O'Brien'"},
        {R"(name == "say \"hi\"\\")", R"(name == 'say "hi"\')"},
        {"name == '%@ and %d'", "name == '%@ and %d'"},
        {"a != nil", "a != nil"},
        {"a <> NULL", "a != nil"},
        {"NOT (x < 3) OR y >= 2.5", "(NOT x < 3 OR y >= 2.5)"},
        {"x =< -2 and y => 1e3 or z != .5", "((x <= -2 AND y >= 1000.0) OR z != 0.5)"},
        {"flag == YES || flag = false || flag != True", "(flag == YES OR flag == NO OR flag != YES)"},
        // Value on the left: the operator turns round.
        {"5 < x", "x > 5"},
        {"-1.5 >= x", "x <= -1.5"},
        {"nil == a", "a == nil"},
        // NOT binds tighter than AND, AND tighter than OR.
        {"a == 1 || b == 2 && c == 3", "(a == 1 OR (b == 2 AND c == 3))"},
        {"(a == 1 || b == 2) && c == 3", "((a == 1 OR b == 2) AND c == 3)"},
        {"!a == 1 AND b == 2", "(NOT a == 1 AND b == 2)"},
        {"not not a==1", "NOT NOT a == 1"},
        {"  ( ( a==1 ) )  ", "a == 1"},
        {"_k9 >= 0", "_k9 >= 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text), c.tree) << c.text;
}

// Each placeholder takes the next argument, left to right, and the argument becomes the compared
// value just as a literal would.
TEST(Predicate, PlaceholdersTakeTheArgumentsInOrder)
{
    EXPECT_EQ(parsed("userId == %d", {7}), parsed("userId == 7"));
    EXPECT_EQ(parsed("name == %@", {"O'Brien"}), "name == 'O'Brien'");
    // Three placeholders are bound in order. The first sits on the left of its operator, so "%@ <
    // a" with "x" flips to a > 'x', and the null Value becomes nil.
    EXPECT_EQ(parsed("%@ < a AND b == %d OR c == %@", {"x", 2, Value()}), "((a > 'x' AND b == 2) OR c == nil)");
    // A directive inside quotes is literal text, so it consumes no argument. The single argument
    // goes to b.
    EXPECT_EQ(parsed("a == '%@' AND b == %@", {1}), "(a == '%@' AND b == 1)");
    // Arguments are bound as they are: no conversion by the directive.
    EXPECT_EQ(parsed("a == %d", {"7"}), "a == '7'");
    // Every directive listed here is accepted and binds the argument unchanged, so an integer 3
    // comes out as 3 even for %f or %g.
    for (const char* directive : {"%@", "%d", "%i", "%ld", "%lld", "%u", "%lu", "%f", "%lf", "%g"})
        EXPECT_EQ(parsed(std::string("k == ") + directive, {3}), "k == 3") << directive;
}

// Each case must give a null result and an error message that contains the reason as a substring.
// Note that surplus arguments are an error too, with both counts in the message, and that dotted
// key paths and %K are refused.
TEST(Predicate, MalformedTextOrArgumentsGiveNothingAndAReason)
{
    struct Case {
        const char* text;
        std::vector<Value> arguments;
        const char* reason;   // part of the message
    } cases[] = {
        {"", {}, "empty"},
        {"   ", {}, "empty"},
        {"classId ==", {}, "missing operand"},
        {"== 5", {}, "missing operand"},
        {"classId 5", {}, "operator"},
        {"classId", {}, "operator"},
        {"classId == 'abc", {}, "unterminated"},
        {"classId == 'abc\\'", {}, "unterminated"},
        {"classId == 5 extra", {}, "unexpected"},
        {"classId == 5)", {}, "unexpected"},
        {"(classId == 5", {}, "missing ')'"},
        {"classId LIKE 'a'", {}, "unsupported operator"},
        {"classId ~ 5", {}, "unexpected character"},
        {"classId === 5", {}, "missing operand"},
        {"a & b", {}, "&"},
        {"a == 1 | b == 2", {}, "|"},
        {"a == b", {}, "two keys"},
        {"1 == 2", {}, "key"},
        {"a == 1 AND", {}, "missing operand"},
        {"AND a == 1", {}, "missing operand"},
        {"a == 1 OR OR b == 2", {}, "missing operand"},
        {"NOT", {}, "missing operand"},
        {"()", {}, "missing operand"},
        {"a == 12abc", {}, "malformed number"},
        {"a == 1.2.3", {}, "malformed number"},
        {"a == 1e", {}, "malformed number"},
        {"a == -", {}, "unexpected character"},
        {"a == 'x' 'y'", {}, "unexpected"},
        {"a.b == 1", {}, "unexpected character"},
        {"%K == 1", {"a"}, "%K"},
        {"a == %s", {"x"}, "placeholder"},
        {"a == %", {}, "placeholder"},
        {"a == %d", {}, "no argument"},
        {"a == %d AND b == %d", {1}, "no argument"},
        {"a == 1", {1}, "1 arguments for 0 placeholders"},
        {"a == %@", {1, 2}, "2 arguments for 1 placeholders"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(Predicate::parse(c.text, c.arguments, &error), nullptr) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
    // No error pointer: still just nothing.
    EXPECT_EQ(Predicate::parse("a =="), nullptr);
}

// Parentheses and NOT prefixes, each 100000 deep, must both come back as null with a message
// rather than exhaust the stack. Fifty parentheses around one comparison still parse, since
// parentheses alone add no nesting.
TEST(Predicate, DeepNestingFailsInsteadOfOverflowingTheStack)
{
    std::string deep = std::string(100000, '(') + "a == 1" + std::string(100000, ')');
    std::string error;
    EXPECT_EQ(Predicate::parse(deep, {}, &error), nullptr);
    EXPECT_FALSE(error.empty());
    std::string nots;
    for (int i = 0; i < 100000; ++i)
        nots += "NOT ";
    EXPECT_EQ(Predicate::parse(nots + "a == 1", {}, &error), nullptr);
    // Reasonable nesting is fine.
    EXPECT_EQ(parsed(std::string(50, '(') + "a == 1" + std::string(50, ')')), "a == 1");
}

namespace {

// Conditions nested `levels` deep: AND and OR in turns (which do not
// flatten), NOT and the two mixed.
std::string alternating(int levels, const std::string& key = "a")
{
    // Each pass wraps the text so far as the right operand of a new condition. OR is used on even
    // passes and AND on odd ones, so neighbouring levels never flatten together. For example,
    // alternating(2) gives "(a == 2 AND (a == 1 OR a == 0))".
    std::string text = key + " == 0";
    for (int i = 0; i < levels; ++i)
        text = "(" + key + " == " + std::to_string(i + 1) + (i % 2 ? " AND " : " OR ") + text + ")";
    return text;
}

// Levels of NOT prefixes in front of one comparison. For example, nots(2) gives "NOT NOT a == 1".
std::string nots(int levels, const std::string& key = "a")
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "NOT ";
    return text + key + " == 1";
}

std::string mixed(int levels, const std::string& key = "a")
{
    std::string text = key + " == 0";
    for (int i = 0; i < levels; ++i)
        text = i % 3 == 0 ? "NOT (" + text + ")" : "(" + key + " == 2" + (i % 2 ? " AND " : " OR ") + text + ")";
    return text;
}

} // namespace

// Conditions nest only as deep as the store's SQL takes them: what parses
// also fetches (PredicateStoreTest), and deeper nesting is refused up front.
TEST(Predicate, NestingIsCappedWhereTheSqlStillParses)
{
    // Twenty-four levels of any of the three shapes are accepted and twenty-five are refused. Two
    // hundred bare parentheses and a 301-term flat AND chain are both accepted, since neither adds
    // nesting.
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {alternating(24), true},  {alternating(25), false}, {alternating(30), false},
        {nots(24), true},         {nots(25), false},        {nots(45), false},
        {mixed(24), true},        {mixed(25), false},
        // Parentheses alone and long flat chains add no nesting.
        {std::string(200, '(') + "a == 1" + std::string(200, ')'), true},
        {"a == 1" + [] { std::string s; for (int i = 0; i < 300; ++i) s += " AND a == 2"; return s; }(), true},
    };
    for (const Case& c : cases) {
        std::string error;
        // Only the first 60 characters of the text are printed, to keep failure output short.
        EXPECT_EQ(Predicate::parse(c.text, {}, &error) != nullptr, c.accepted) << c.text.substr(0, 60) << error;
    }
}

TEST(Predicate, DescriptionHidesValues)
{
    // The placeholder's argument and the literal string are both hidden behind "?".
    auto p = Predicate::parse("classId == %@ AND name == 'secret'", {12});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->description(), "classId == ? AND name == ?");
    // Comparisons with nil keep "nil" visible. The outermost group has no parentheses, while an OR
    // inside AND and the groups under NOT keep theirs.
    EXPECT_EQ(Predicate::parse("(a < 1 OR b != nil) AND NOT (c >= 2 AND d == 3)")->description(),
              "(a < ? OR b != nil) AND NOT (c >= ? AND d == ?)");
    // Trees built by either, both, compare and always describe the same way. An AND inside an OR
    // needs no parentheses because AND binds tighter.
    EXPECT_EQ(Predicate::either(Predicate::compare("a", Predicate::Op::Equal, 1),
                                Predicate::both(Predicate::compare("b", Predicate::Op::Less, 2), Predicate::always()))
                  ->description(),
              "a == ? OR b < ? AND TRUE");
}

TEST(Predicate, ValidateNamesTheUnknownKey)
{
    auto model = rowModel();
    const store::EntityDescription& row = *model->entity("Row");
    // Validation walks the whole tree, including the keys under OR and NOT.
    EXPECT_TRUE(Predicate::parse("n == 1 AND (name != nil OR NOT (flag == YES))")->validate(row));
    struct Case {
        const char* text;
        const char* key;
    } cases[] = {{"n == 1 AND nope == 2", "nope"},
                 {"NOT (n == 1 OR N == 2)", "N"},   // keys are case-sensitive
                 {"parent == nil", "parent"}};      // a relationship is no attribute
    // Each text has one key that is not an attribute of Row, and the message must name it in
    // single quotes.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Predicate::parse(c.text)->validate(row, &error)) << c.text;
        EXPECT_NE(error.find(std::string("'") + c.key + "'"), std::string::npos) << error;
    }
}

TEST(Predicate, SqlConditionAndBinds)
{
    auto model = rowModel();
    const store::EntityDescription& row = *model->entity("Row");
    // The column name is "Z" plus the key in upper case. It works for any key, not just one of
    // Row's.
    EXPECT_EQ(store::columnName("classId"), "ZCLASSID");

    // Each comparison is guarded by "IS NOT NULL" so a null column never matches; "== nil" becomes
    // IS NULL and "!= nil" becomes IS NOT NULL. A comparison that can never hold becomes "0" with
    // no binds: ordering against nil, an array or NaN. Values are converted to what the column
    // holds. On the integer column, '12' binds 12 and ' 2.5 ' binds 2.5, while 'abc' and '0x10'
    // stay text. 2^63 does not fit an int64, so it binds as a double. Booleans bind 1 and 0, and
    // dates bind their seconds. On the string column, numbers and true bind as their text.
    struct Case {
        const char* text;
        std::vector<Value> arguments;
        const char* sql;
        std::vector<Value> binds;
    } cases[] = {
        {"n == 12 AND name == 'Abs'",
         {},
         R"((("ZN" IS NOT NULL AND "ZN" = ?) AND ("ZNAME" IS NOT NULL AND "ZNAME" = ?)))",
         {12, "Abs"}},
        {"n == nil OR NOT (d != nil) OR dec <> 2",
         {},
         R"(("ZN" IS NULL OR NOT ("ZD" IS NOT NULL) OR ("ZDEC" IS NOT NULL AND "ZDEC" <> ?)))",
         {2}},
        {"n < nil", {}, "0", {}},
        {"n >= %@", {Value(foundation::Array{})}, "0", {}},
        {"n > %@", {std::nan("")}, "0", {}},
        // Values turn into what the column holds, as SQLite would compare them.
        {"n <= '12'", {}, R"(("ZN" IS NOT NULL AND "ZN" <= ?))", {12}},
        {"n == ' 2.5 '", {}, R"(("ZN" IS NOT NULL AND "ZN" = ?))", {2.5}},
        {"n == 'abc'", {}, R"(("ZN" IS NOT NULL AND "ZN" = ?))", {"abc"}},
        {"n == '0x10'", {}, R"(("ZN" IS NOT NULL AND "ZN" = ?))", {"0x10"}},
        {"n != 9223372036854775808", {}, R"(("ZN" IS NOT NULL AND "ZN" <> ?))", {9223372036854775808.0}},
        {"flag == YES AND flag != %@", {false}, R"((("ZFLAG" IS NOT NULL AND "ZFLAG" = ?) AND ("ZFLAG" IS NOT NULL AND "ZFLAG" <> ?)))", {1, 0}},
        {"when > %@", {Date{1000.5}}, R"(("ZWHEN" IS NOT NULL AND "ZWHEN" > ?))", {1000.5}},
        {"name == 7 OR name == 2.5 OR name == %@ OR name == '8'",
         {true},
         R"((("ZNAME" IS NOT NULL AND "ZNAME" = ?) OR ("ZNAME" IS NOT NULL AND "ZNAME" = ?) OR ("ZNAME" IS NOT NULL AND "ZNAME" = ?) OR ("ZNAME" IS NOT NULL AND "ZNAME" = ?)))",
         {"7", "2.5", "1", "8"}},
    };
    for (const auto& c : cases) {
        auto p = Predicate::parse(c.text, c.arguments);
        ASSERT_TRUE(p) << c.text;
        std::string sql, error;
        std::vector<Value> binds;
        ASSERT_TRUE(p->toSql(row, sql, binds, &error)) << c.text << ": " << error;
        EXPECT_EQ(sql, c.sql) << c.text;
        ASSERT_EQ(binds.size(), c.binds.size()) << c.text;
        for (std::size_t i = 0; i < binds.size(); ++i) {
            // Kinds are compared as well as values, so an integer 12 where 12.0 is expected still
            // fails.
            EXPECT_EQ(binds[i].kind(), c.binds[i].kind()) << c.text << " #" << i;
            EXPECT_EQ(binds[i], c.binds[i]) << c.text << " #" << i;
        }
    }

    // Appends to what the caller has; an unknown key leaves both untouched.
    std::string sql = "x";
    std::vector<Value> binds{0};
    EXPECT_TRUE(Predicate::parse("n == 1")->toSql(row, sql, binds));
    EXPECT_EQ(sql, R"(x("ZN" IS NOT NULL AND "ZN" = ?))");
    EXPECT_EQ(binds.size(), 2u);
    std::string error;
    sql = "x";
    binds = {0};
    // On an unknown key, both the SQL text and the binds must stay exactly as they were, not just
    // the return value be false.
    EXPECT_FALSE(Predicate::parse("n == 1 AND nope == 2")->toSql(row, sql, binds, &error));
    EXPECT_EQ(sql, "x");
    EXPECT_EQ(binds.size(), 1u);
    EXPECT_NE(error.find("nope"), std::string::npos);
}

// Memory and the store must answer alike: a fetch answers from SQL for saved
// rows and by evaluation for pending ones.
class PredicateStoreTest : public testsupport::SandboxTest {};

// The rows include C with every value null and D with the text "12" in the integer column. D must
// match n == 12 as the store would. E holds " 7 " and F holds the largest int64. G and H hold a
// non-ASCII name and an empty one, the latter with a date before zero.
TEST_F(PredicateStoreTest, EvaluationAgreesWithTheStore)
{
    auto model = rowModel();
    std::string path = root() + "/t.sqlite", error;
    auto context = store::Context::open(model, path, &error);
    ASSERT_TRUE(context) << error;

    struct Row {
        const char* label;
        std::map<std::string, Value> values;
    } rows[] = {
        {"A", {{"n", 5}, {"d", 2.5}, {"flag", true}, {"when", Date{1000}}, {"name", "Abs"}, {"dec", 0.5}}},
        {"B", {{"n", 12}, {"d", -1}, {"flag", false}, {"name", "O'Brien"}}},
        {"C", {}},
        {"D", {{"n", "12"}, {"name", "10"}}},
        {"E", {{"n", " 7 "}, {"name", "9"}}},
        {"F", {{"n", INT64_MAX}, {"d", 1e300}, {"name", 7}}},
        {"G", {{"n", -5}, {"name", "Zo\xc3\xab"}}},
        {"H", {{"name", ""}, {"d", 0.1}, {"when", Date{-1.5}}}},
    };
    std::vector<std::shared_ptr<store::ManagedObject>> objects;
    std::map<std::int64_t, std::string> labels;
    for (const auto& r : rows) {
        auto o = context->insert("Row");
        ASSERT_TRUE(o);
        for (const auto& [key, value] : r.values)
            o->setValueForKey(key, value);
        objects.push_back(o);
        // Labels are keyed by primary key, so objects fetched from any context can be mapped back
        // to their row, including the reopened one.
        labels[o->objectID().primaryKey] = r.label;
    }

    struct Case {
        const char* text;
        std::vector<Value> arguments;
        const char* matches;
    } cases[] = {
        {"n == 12", {}, "BD"},
        {"n = '12'", {}, "BD"},
        {"n == ' 7 '", {}, "E"},
        {"n == %@", {12.0}, "BD"},
        {"n > 6", {}, "BDEF"},
        {"6 < n", {}, "BDEF"},
        {"n < 100", {}, "ABDEG"},
        {"n < -4.5", {}, "G"},
        {"n == 9223372036854775807", {}, "F"},
        {"n < 9223372036854775808", {}, "ABDEFG"},   // 2^63 as a real: above every integer
        {"n >= 9223372036854775808", {}, ""},
        // Every number sorts below every text.
        {"n < 'abc'", {}, "ABDEFG"},
        {"n == 'abc'", {}, ""},
        {"n != 'abc'", {}, "ABDEFG"},
        {"n > 'abc'", {}, ""},
        {"n == nil", {}, "CH"},
        {"n != nil", {}, "ABDEFG"},
        {"n < nil", {}, ""},
        {"NOT (n < nil)", {}, "ABCDEFGH"},
        {"NOT (n > 6)", {}, "ACGH"},
        {"NOT (n == nil)", {}, "ABDEFG"},
        {"d > 2", {}, "AF"},
        {"d <= 2.5", {}, "ABH"},
        {"d == -1", {}, "B"},
        {"d == 0.1", {}, "H"},
        {"flag == YES", {}, "A"},
        {"flag != NO", {}, "A"},
        {"flag == TRUE", {}, "A"},
        {"flag == 0", {}, "B"},
        {"flag == 'YES'", {}, ""},
        {"when > 500", {}, "A"},
        {"when == %@", {Date{1000}}, "A"},
        {"when < %@", {Date{0}}, "H"},
        {"when <= -1.5", {}, "H"},
        {"dec == 0.5", {}, "A"},
        {"dec > %@", {"0.25"}, "A"},
        {R"(name == 'O\'Brien')", {}, "B"},
        {"name == %@", {"O'Brien"}, "B"},
        {"name == ''", {}, "H"},
        // Text compares by its bytes; numbers compare as their text.
        {"name < '9'", {}, "DFH"},
        {"name > 7", {}, "ABEG"},
        {"name == 7", {}, "F"},
        {"name == 7.0", {}, "F"},
        {"name == 10", {}, "D"},
        {"name < 'Zoe'", {}, "ABDEFH"},
        {"name > 'Zoz'", {}, "G"},
        {"name != nil AND NOT (name >= 'A')", {}, "DEFH"},
        {"n == 12 || name == 'Abs' && flag == NO", {}, "BD"},
        {"(n == 12 || name == 'Abs') && flag == NO", {}, "B"},
        {"NOT (name == 'Abs') AND n != nil", {}, "BDEFG"},
        {"n == nil OR d == nil", {}, "CDEGH"},
    };

    // A set sorts the labels and drops duplicates, so the order of fetch results does not matter.
    // For example, D then B gives "BD".
    auto labelsOf = [&](const std::vector<std::shared_ptr<store::ManagedObject>>& found) {
        std::set<std::string> out;
        for (const auto& o : found)
            out.insert(labels.at(o->objectID().primaryKey));
        std::string joined;
        for (const auto& l : out)
            joined += l;
        return joined;
    };
    // A failed fetch is recorded and yields "fetch failed", which never equals an expected label
    // string.
    auto fetched = [&](store::Context& c, const Predicate& p) {
        std::string why;
        auto found = c.fetch("Row", &p, &why);
        EXPECT_TRUE(found) << why;
        return found ? labelsOf(*found) : "fetch failed";
    };

    // Each text is parsed once, and the same predicates are used in all four phases below.
    std::vector<std::shared_ptr<const Predicate>> predicates;
    for (const auto& c : cases) {
        std::string why;
        predicates.push_back(Predicate::parse(c.text, c.arguments, &why));
        ASSERT_TRUE(predicates.back()) << c.text << ": " << why;
    }

    // Nothing saved yet: the context can only evaluate.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Rows are first checked one by one with evaluate, then through a fetch on the unsaved
        // context. Both must equal the expected labels.
        std::vector<std::shared_ptr<store::ManagedObject>> evaluated;
        for (const auto& o : objects)
            if (predicates[i]->evaluate(*o))
                evaluated.push_back(o);
        EXPECT_EQ(labelsOf(evaluated), cases[i].matches) << cases[i].text << " (evaluate)";
        EXPECT_EQ(fetched(*context, *predicates[i]), cases[i].matches) << cases[i].text << " (pending)";
    }

    // Once saved, the same context answers from SQL. A reopened context on the file has only the
    // SQL to go by.
    ASSERT_TRUE(context->save(&error)) << error;
    auto reopened = store::Context::open(model, path, &error);
    ASSERT_TRUE(reopened) << error;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(fetched(*context, *predicates[i]), cases[i].matches) << cases[i].text << " (saved)";
        EXPECT_EQ(fetched(*reopened, *predicates[i]), cases[i].matches) << cases[i].text << " (reopened)";
    }
}

// The deepest conditions the parser takes fetch from a saved store as they
// evaluate in memory.
TEST_F(PredicateStoreTest, TheDeepestAcceptedConditionsFetch)
{
    auto model = rowModel();
    std::string error;
    auto context = store::Context::open(model, root() + "/deep.sqlite", &error);
    ASSERT_TRUE(context) << error;
    // Four saved rows, n = 0 to 3, so the fetches below run through the SQL condition.
    for (int n : {0, 1, 2, 3}) {
        auto o = context->insert("Row");
        o->setValueForKey("n", n);
    }
    ASSERT_TRUE(context->save(&error)) << error;
    // Each of the three deepest shapes the parser accepts (24 levels) is tried with the key n.
    for (const std::string& text : {alternating(24, "n"), nots(24, "n"), mixed(24, "n")}) {
        auto p = Predicate::parse(text, {}, &error);
        ASSERT_TRUE(p) << error;
        auto all = context->fetch("Row");
        auto found = context->fetch("Row", p.get(), &error);
        ASSERT_TRUE(all && found) << error;
        std::size_t evaluated = 0;
        for (const auto& o : *all)
            evaluated += p->evaluate(*o) ? 1 : 0;
        // Only the counts are compared: the rows matched by fetch and those counted by evaluating
        // every row.
        EXPECT_EQ(found->size(), evaluated) << text;
    }
}
