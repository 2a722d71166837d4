#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <clocale>

using foundation::format;
using foundation::Value;

TEST(Format, DirectivesAndObjectPlaceholder)
{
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

TEST(Format, NumbersIgnoreTheProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale on this machine";
    EXPECT_EQ(format("%.1f", 7.0), "7.0");
    EXPECT_DOUBLE_EQ(foundation::parseLeadingDouble("2.5kg"), 2.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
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
    EXPECT_TRUE(Value("YES").boolValue());
    EXPECT_FALSE(Value("0").boolValue());
    EXPECT_TRUE(Value(1).boolValue());
}

TEST(ValueTest, NullPlaceholderIsNotAbsentAndKeyPathsWalk)
{
    auto v = foundation::parseJson(R"({"a": null, "endpoints": {"mobile_api": "h:1", "secure": true}})");
    ASSERT_TRUE(v);
    ASSERT_NE(v->find("a"), nullptr);
    EXPECT_TRUE(v->find("a")->isNull());
    EXPECT_EQ(v->find("b"), nullptr);
    EXPECT_EQ(v->findPath("endpoints.mobile_api")->stringValue(), "h:1");
    EXPECT_TRUE(v->findPath("endpoints.secure")->boolValue());
    EXPECT_EQ(v->findPath("endpoints.nothing.deeper"), nullptr);
    EXPECT_EQ(v->findPath("a.b"), nullptr);
}

TEST(ValueTest, CopiesDoNotShareMutations)
{
    Value a(foundation::Array{1, 2});
    Value b = a;
    b.array()->push_back(3);
    EXPECT_EQ(a.array()->size(), 2u);
    EXPECT_EQ(b.array()->size(), 3u);
}

TEST(JsonTest, RoundTripKeepsNumberKindsAndTaggedDates)
{
    foundation::Dictionary d{{"i", -3}, {"u", 18446744073709551615ULL}, {"f", 2.5}, {"s", "x\"y"},
                             {"when", foundation::Date{1234.5}}, {"list", foundation::Array{true, nullptr}}};
    auto back = foundation::parseTaggedJson(foundation::toJson(Value(d), false, true));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->find("i")->kind(), Value::Kind::Int);
    EXPECT_EQ(back->find("u")->kind(), Value::Kind::UInt);
    EXPECT_EQ(back->find("f")->kind(), Value::Kind::Double);
    EXPECT_EQ(*back, Value(d));
    std::string error;
    EXPECT_FALSE(foundation::parseJson("{\"a\":", &error));
    EXPECT_FALSE(error.empty());
}

TEST(JsonTest, HostileNestingIsRefusedNotACrash)
{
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
    EXPECT_EQ(format("%d", 1e20), "9223372036854775807");
    EXPECT_EQ(Value(foundation::Date{1e300}).description(), "(invalid date)");
    EXPECT_EQ(Value(18446744073709551615ULL).intValue(), INT64_MAX);
}
