#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using foundation::Value;

namespace {

using namespace std::string_literals;

// The document is the whole text: a parser that stops early (at a NUL byte,
// or after the first value) would take a damaged answer for a good one.
TEST(JsonDocumentTest, TheWholeTextIsTheDocument)
{
    struct Case {
        std::string text;
        std::optional<Value> expected;   // nothing = refused as malformed
    };
    const Value pair(foundation::Array{Value(1), Value(2)});
    const Case cases[] = {
        {"[1,2]", pair},
        {" [1,2] \n\t", pair},
        {"[1,2]\0"s, std::nullopt},
        {"[1,2]\0garbage"s, std::nullopt},
        {"[1,2]\0[3]"s, std::nullopt},
        {"\0[1,2]"s, std::nullopt},
        {"{\"a\": \"x\0y\"}"s, std::nullopt},   // raw NUL inside a string
        {"{\"a\": \"x\\u0000y\"}", Value(foundation::Dictionary{{"a", Value("x\0y"s)}})},   // escaped, it is text
        {"[1,2] garbage", std::nullopt},
        {"[1,2][3]", std::nullopt},
        {"{\"id\": 1} {\"id\": 2}", std::nullopt},
        {"", std::nullopt},
        {"\0"s, std::nullopt},
        // Integers beyond 64-bit signed keep their value as unsigned; beyond 64 bits they are doubles.
        {"9223372036854775807", Value(std::int64_t{9223372036854775807})},
        {"9223372036854775808", Value(9223372036854775808ULL)},
        {"18446744073709551615", Value(18446744073709551615ULL)},
        {"18446744073709551616", Value(18446744073709551616.0)},
        {"-9223372036854775808", Value(std::int64_t{INT64_MIN})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::string error;
        auto parsed = foundation::parseJson(c.text, &error);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << (parsed ? parsed->description() : error);
        if (c.expected) {
            EXPECT_EQ(parsed->kind(), c.expected->kind());
            EXPECT_EQ(*parsed, *c.expected);
        } else {
            EXPECT_FALSE(error.empty());
        }
        EXPECT_EQ(foundation::parseTaggedJson(c.text).has_value(), c.expected.has_value());
    }
}

} // namespace
