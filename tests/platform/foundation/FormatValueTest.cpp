/*
 * Tests the printf-style format with its %@ object placeholder, together with the Value and JSON
 * behaviour that shares its number handling. One test builds a decimal-comma locale with
 * localedef, to show that formatting and number parsing ignore LC_NUMERIC. The rest cover
 * leading-number parsing, null entries and key paths, sorted dictionaries, copies, JSON round
 * trips with tagged dates, deep nesting and out-of-range numbers.
 */
#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Value.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so localedef runs with this process's environment.
extern char** environ;

using foundation::format;
using foundation::Value;

TEST(Format, DirectivesAndObjectPlaceholder)
{
    // An empty optional and nullptr both print as (null). Missing arguments print as 0 for %d and
    // (null) for %@. Value(7.0) prints without a fraction, unlike %.1f.
    std::optional<std::string> none;
    struct Case {
        std::string got, want;
    } cases[] = {
        {format("config_%@", "release"), "config_release"},
        {format("track_%d", 42), "track_42"},
        {format("%@ == '%@'", none, std::string("x")), "(null) == 'x'"},
        {format("%@", nullptr), "(null)"},
        {format("%.1f", 7.0), "7.0"},
        {format("%s [Line %d] ", "fn", 12), "fn [Line 12] "},
        {format("%d_%@", 3, "abc"), "3_abc"},
        {format("%ld/%lu %%", -5L, 7UL), "-5/7 %"},
        {format("%@", Value(12.5)), "12.5"},
        {format("%@", Value(7.0)), "7"},
        {format("%05.2f|%-4d|%x", 3.14159, 7, 255), "03.14|7   |ff"},
        {format("%d and %@"), "0 and (null)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

namespace {

// A locale that writes numbers with a decimal comma, built from a few lines
// of locale source into `folder` (glibc's localedef needs no installed
// locales for that). Answers its name, or nothing when it cannot be built.
std::optional<std::string> buildCommaLocale(const std::string& folder)
{
    const std::string source = folder + "/comma.src";
    // The source defines only LC_NUMERIC, with a comma as the decimal point and a dot as the
    // thousands separator.
    std::ofstream(source) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
    const std::string output = folder + "/comma";
    // -c: the other categories are left out on purpose.
    const char* argv[] = {"localedef", "-c", "-i", source.c_str(), output.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams go to /dev/null, so localedef's messages do not mix into the test log.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "localedef", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // When localedef cannot be started, for example because it is not on PATH, the caller skips
    // the test.
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    // The exit status is not consulted; whether the LC_NUMERIC file was written decides success.
    waitpid(pid, &status, 0);
    if (!std::filesystem::exists(output + "/LC_NUMERIC"))
        return std::nullopt;
    // The name is relative. setlocale finds it only after the caller points LOCPATH at this
    // folder.
    return "comma";
}

} // namespace

TEST(Format, NumbersIgnoreTheProcessLocale)
{
    const std::string folder = testsupport::makeTempDir("zelvo-locale");
    const char* oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    // The current name is copied before any change, because a later setlocale call may overwrite
    // the string it returned.
    const std::string savedNumeric = oldNumeric ? oldNumeric : "C";
    const char* oldPath = std::getenv("LOCPATH");
    const std::optional<std::string> savedPath = oldPath ? std::optional<std::string>(oldPath) : std::nullopt;
    // The destructor runs on every exit, including GTEST_SKIP and failed ASSERTs, both of which
    // return early. It puts back the locale and LOCPATH and deletes the folder.
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    } restore{[&] {
        std::setlocale(LC_NUMERIC, savedNumeric.c_str());
        if (savedPath)
            setenv("LOCPATH", savedPath->c_str(), 1);
        else
            unsetenv("LOCPATH");
        testsupport::removeTree(folder);
    }};

    auto name = buildCommaLocale(folder);
    if (!name)
        GTEST_SKIP() << "localedef could not build a decimal-comma locale here";
    setenv("LOCPATH", folder.c_str(), 1);
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, name->c_str()));
    char plain[16];
    std::snprintf(plain, sizeof plain, "%.1f", 7.0);
    // This control check proves the comma locale is really active, so the checks below mean
    // something.
    ASSERT_STREQ(plain, "7,0") << "the process locale is not in effect";

    EXPECT_EQ(format("%.1f", 7.0), "7.0");
    EXPECT_EQ(format("%@", Value(12.5)), "12.5");
    EXPECT_EQ(foundation::formatNumber(0.1), "0.1");
    EXPECT_DOUBLE_EQ(foundation::parseLeadingDouble("2.5kg"), 2.5);
    EXPECT_DOUBLE_EQ(Value("  -7.9").doubleValue(), -7.9);
}

TEST(ValueTest, LeadingNumberParsingLikeThePlatform)
{
    struct Case {
        const char* text;
        long long i;
        double d;
    } cases[] = {{"12abc", 12, 12}, {"abc", 0, 0}, {"  -7.9", -7, -7.9}, {"", 0, 0}, {"3.5e2x", 3, 350}};
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.text).intValue(), c.i) << c.text;
        EXPECT_DOUBLE_EQ(Value(c.text).doubleValue(), c.d) << c.text;
    }
    // "YES" reads as true and "0" as false; a nonzero number is true.
    EXPECT_TRUE(Value("YES").boolValue());
    EXPECT_FALSE(Value("0").boolValue());
    EXPECT_TRUE(Value(1).boolValue());
}

TEST(ValueTest, NullPlaceholderIsNotAbsentAndKeyPathsWalk)
{
    auto v = foundation::parseJson(R"({"a": null, "endpoints": {"mobile_api": "h:1", "secure": true}})");
    ASSERT_TRUE(v);
    // A JSON null is a present entry; only a key that is absent gives nullptr.
    ASSERT_NE(v->find("a"), nullptr);
    EXPECT_TRUE(v->find("a")->isNull());
    EXPECT_EQ(v->find("b"), nullptr);
    EXPECT_EQ(v->findPath("endpoints.mobile_api")->stringValue(), "h:1");
    EXPECT_TRUE(v->findPath("endpoints.secure")->boolValue());
    EXPECT_EQ(v->findPath("endpoints.nothing.deeper"), nullptr);
    // A path through the null at "a" finds nothing rather than descending into it.
    EXPECT_EQ(v->findPath("a.b"), nullptr);
}

// A dictionary behaves as a sorted map: keys in order whatever order they
// came in; insertion keeps the first value of a key unless it assigns; a
// decoded object's repeated key keeps the last value, also in an object
// whose keys all come out of order.
TEST(ValueTest, DictionariesKeepKeysInOrderWithMapRules)
{
    using foundation::Dictionary;
    // The duplicate "b" keeps its first value, 1, as checked just below.
    Dictionary d{{"b", 1}, {"a", 2}, {"b", 3}, {"c", 4}};
    std::string keys;
    for (const auto& [key, value] : d)
        keys += key;
    EXPECT_EQ(keys, "abc");
    EXPECT_EQ(d.at("b"), Value(1));
    EXPECT_FALSE(d.emplace("a", 9).second);
    EXPECT_EQ(d["a"], Value(2));
    EXPECT_TRUE(d.insert_or_assign("a", 9).second == false && d.at("a") == Value(9));
    // Indexing a missing key inserts a null, which brings the size to four: a, b, c and d.
    EXPECT_TRUE(d["d"].isNull());
    EXPECT_EQ(d.size(), 4u);
    EXPECT_EQ(d.erase("c"), 1u);
    EXPECT_EQ(d.erase("c"), 0u);
    EXPECT_FALSE(d.contains("c"));
    EXPECT_THROW(d.at("c"), std::out_of_range);
    EXPECT_EQ(d.rbegin()->first, "d");

    // fromPairs keeps the last value of a repeated key, unlike the initializer list.
    auto fromPairs = Dictionary::fromPairs({{"z", 1}, {"y", 2}, {"z", 3}, {"x", 4}, {"y", 5}});
    EXPECT_EQ(fromPairs, (Dictionary{{"x", 4}, {"y", 5}, {"z", 3}}));

    std::string text = "{";
    const int count = 20000;
    for (int i = count - 1; i >= 0; --i)
        text += format("\"k%05d\": %d%@", i, i, i ? "," : "");
    text += ", \"k00007\": -1}";
    auto decoded = foundation::parseJson(text);
    ASSERT_TRUE(decoded && decoded->isDictionary());
    const Dictionary& object = *decoded->dictionary();
    ASSERT_EQ(object.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(object.begin()->first, "k00000");
    EXPECT_EQ(object.at("k00007"), Value(-1));
    EXPECT_EQ(object.at("k19999"), Value(19999));
}

TEST(ValueTest, CopiesDoNotShareMutations)
{
    Value a(foundation::Array{1, 2});
    // The copy is deep: appending to b's array leaves a's array at two elements.
    Value b = a;
    b.array()->push_back(3);
    EXPECT_EQ(a.array()->size(), 2u);
    EXPECT_EQ(b.array()->size(), 3u);
}

TEST(JsonTest, RoundTripKeepsNumberKindsAndTaggedDates)
{
    foundation::Dictionary d{{"i", -3}, {"u", 18446744073709551615ULL}, {"f", 2.5}, {"s", "x\"y"},
                             {"when", foundation::Date{1234.5}}, {"list", foundation::Array{true, nullptr}}};
    // parseTaggedJson brings back the Date entry, and the kinds show that integers do not collapse
    // into doubles. UINT64 max stays UInt.
    auto back = foundation::parseTaggedJson(foundation::toJson(Value(d), false, true));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->find("i")->kind(), Value::Kind::Int);
    EXPECT_EQ(back->find("u")->kind(), Value::Kind::UInt);
    EXPECT_EQ(back->find("f")->kind(), Value::Kind::Double);
    EXPECT_EQ(*back, Value(d));
    std::string error;
    // Truncated text is refused, and an error message is filled in.
    EXPECT_FALSE(foundation::parseJson("{\"a\":", &error));
    EXPECT_FALSE(error.empty());
}

TEST(JsonTest, HostileNestingIsRefusedNotACrash)
{
    // A nesting depth of 100000 must be refused with an error rather than exhausting the stack.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string error;
    EXPECT_FALSE(foundation::parseJson(deep, &error));
    EXPECT_FALSE(error.empty());
    // Brackets inside text do not count as nesting.
    std::string text = "[\"" + std::string(1000, '[') + "\"]";
    EXPECT_TRUE(foundation::parseJson(text));
}

TEST(FormatTest, OutOfRangeNumbersAndDatesDoNotMisbehave)
{
    // Values out of range are clamped: 1e20 through %d and UINT64 max through intValue both become
    // INT64_MAX. A Date of 1e300 describes itself as invalid.
    EXPECT_EQ(format("%d", 1e20), "9223372036854775807");
    EXPECT_EQ(Value(foundation::Date{1e300}).description(), "(invalid date)");
    EXPECT_EQ(Value(18446744073709551615ULL).intValue(), INT64_MAX);
}
